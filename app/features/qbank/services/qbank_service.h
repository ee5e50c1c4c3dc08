#pragma once

#include "core/api/api_result.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/models/qbank_category.h"

#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class ApiClient;
class JsonObjectFile;
class OfflineDb;

// One subject of a bank with its number of questions.
struct MetaSubject {
    qint64 id = 0;
    QString name;
    qint64 count = 0;

    // Nothing when "id" is absent or does not read as a whole number, or a value has the wrong kind: the whole
    // metadata it stands in is then unreadable.
    static std::optional<MetaSubject> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const MetaSubject &) const = default;
};

// One organ system of a bank with its number of questions; read as MetaSubject is.
struct MetaSystem {
    qint64 id = 0;
    QString name;
    qint64 count = 0;

    static std::optional<MetaSystem> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const MetaSystem &) const = default;
};

// Systems gathered under one display title ("Cardiology" for "Cardiology (Adult)" and "Cardiology (Pediatric)").
struct MetaSystemGroup {
    QString group;
    QList<MetaSystem> items;
    qint64 total = 0;

    static std::optional<MetaSystemGroup> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const MetaSystemGroup &) const = default;
};

// What one bank holds: its number of questions, its subjects and systems with their counts, and the systems in
// their display groups.
struct QBankMeta {
    qint64 total = 0;
    QList<MetaSubject> subjects;
    QList<MetaSystem> systems;
    QList<MetaSystemGroup> systemGroups;

    // The service's form (keys total, subjects, systems, system_groups); nothing when any part is unreadable.
    static std::optional<QBankMeta> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const QBankMeta &) const = default;
};

// How a reset of the user's progress in one bank ended at the service.
struct QbankReset {
    enum class Outcome {
        done,    // 200 with "ok" true
        refused, // any other answer (a wrong password among them)
        failed,  // no answer: no connection, a time-out, a status of 500 or more
    };
    Outcome outcome = Outcome::failed;
    // The answer's "error" when it is a non-empty text, else empty.
    QString error;
};

// The one place that knows which question banks exist and what each holds: the catalogue (from the service, kept in
// memory for 300 s and in qbank_cats_v1.json so the bank list shows at once and offline), the size of each bank's
// offline package, and a bank's metadata, built from its downloaded questions when it has any (with the subject
// and system lists of bank_meta_<step>.json) and from the service otherwise. It never throws: failures come back as
// an ApiError, an empty map or nothing.
class QBankService {
public:
    using Json = nlohmann::ordered_json;
    // The local wall clock in microseconds since the Unix epoch.
    using WallClock = std::function<qint64()>;

    struct Dependencies {
        ApiClient *api = nullptr;
        std::function<OfflineDb *()> db;
        WallClock now;
        // The receive limit of the metadata request of a downloaded bank without systems.
        std::chrono::milliseconds metaFallbackTimeout = kMetaFallbackTimeout;
    };

    static constexpr qint64 kFreshForMicros = 300'000'000;
    static constexpr std::chrono::milliseconds kMetaFallbackTimeout{15000};
    // The largest distance from the epoch a valid time has, in milliseconds.
    static constexpr qint64 kMaxTimeMillis = 8'640'000'000'000'000;

    explicit QBankService(Dependencies deps);
    ~QBankService();
    QBankService(const QBankService &) = delete;
    QBankService &operator=(const QBankService &) = delete;

    // Over the process-wide client and database and the system clock.
    static QBankService &instance();

    // The memory copy while it is younger than 300 s (a time in the future counts as fresh), unless forced; else
    // GET /api/categories, which replaces the memory copy and the file (the file without waiting).
    QCoro::Task<ApiResult<QList<QBankCategory>>> fetchCategories(bool forceRefresh = false);
    // The memory copy, else the file's list (which then becomes the memory copy with the file's time); no request.
    QCoro::Task<std::optional<QList<QBankCategory>>> loadCachedCategories();
    // Step id -> bytes of its offline package; {} on any failure.
    QCoro::Task<QMap<qint64, qint64>> getOfflineSizes();
    QCoro::Task<ApiResult<QBankMeta>> getMeta(qint64 step);
    // POST /api/account/reset-qbank {qbank_id, password}. The password is sent as given and never logged.
    QCoro::Task<QbankReset> resetQbank(QString bankKey, QString password);

    QString _cacheFile() const;
    QCoro::Task<bool> _saveToDisk(QList<QBankCategory> categories);
    QCoro::Task<std::optional<QList<QBankCategory>>> _loadFromDisk();
    QCoro::Task<std::optional<QBankMeta>> _buildOfflineMeta(qint64 step);
    static QList<MetaSystemGroup> _synthesizeSystemGroups(const QList<MetaSystem> &systems);
    // The object of bank_meta_<step>.json, or nothing (no file, unreadable, not an object).
    QCoro::Task<std::optional<Json>> _loadBankMeta(qint64 step);
    // Replaces bank_meta_<step>.json with the object; false when it could not be written. The bank download writes
    // the file through this too, so that both writers share its queue.
    QCoro::Task<bool> _saveBankMeta(qint64 step, Json map);
    QString _bankMetaFile(qint64 step) const;

    // Writes started without waiting (the catalogue and metadata files); tests wait for none to run.
    int backgroundWork() const { return m_background.running(); }

private:
    OfflineDb *_db() const;
    JsonObjectFile &_metaFile(qint64 step);
    QCoro::Task<ApiResult<QBankMeta>> _serverMeta(qint64 step);
    QCoro::Task<QBankMeta> _withServerLists(qint64 step, QBankMeta local);

    Dependencies m_deps;
    std::optional<QList<QBankCategory>> m_categories;
    qint64 m_categoriesMicros = 0;
    std::unique_ptr<JsonObjectFile> m_cacheFile;
    std::map<qint64, std::unique_ptr<JsonObjectFile>> m_metaFiles;
    DetachedTasks m_background;
};
