#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

class ApiClient;

// Mirrors the reference tables that the study service serves into "<documents>/offline_tables/" so that question
// explanations can show them without a connection, and reads them back by name. Tables that ship with the
// application (listed in the bundled "assets/tables/_index.json") are never downloaded. Manifest names become file
// names only when they are plain names; a table file once written is kept until the manifest drops it.
class TablesSyncService {
public:
    static constexpr char kBundledIndex[] = ":/assets/tables/_index.json";
    static constexpr char kVersionFile[] = "_version.txt";

    // What a manifest answer lists: its version ("" when absent) and its plain table names, in order and once each
    // (names), with every plain name listed (listed).
    struct Manifest {
        QString version;
        QStringList names;
        QSet<QString> listed;
    };

    static TablesSyncService &instance();

    explicit TablesSyncService(ApiClient &api, QString bundledIndexPath = QString::fromLatin1(kBundledIndex),
                               std::chrono::milliseconds receiveTimeout = std::chrono::seconds(20));

    // Never fails to its caller: every failure is logged and swallowed.
    QCoro::Task<> sync();
    // The cached table of the name's last path segment, or none.
    QCoro::Task<std::optional<QString>> readCachedTable(QString name);

    // Non-empty, no "/", "\" or NUL, not "." or "..", no leading ".", not "_version.txt", at most 255 bytes.
    static bool isPlainName(const QString &name);
    static QString cacheDir();
    // Reads the body of a manifest answer; none, with the reason in *why, when the body is no object or its "files" is
    // neither a list nor null. Entries that are empty or no plain name are skipped.
    static std::optional<Manifest> _parseManifest(const nlohmann::ordered_json &body, QString *why = nullptr);

private:
    const QSet<QString> &_bundled();
    // Why the run stopped, or none when it went through.
    QCoro::Task<std::optional<QString>> _run();

    ApiClient &m_api;
    QString m_bundledIndexPath;
    std::chrono::milliseconds m_receiveTimeout;
    std::optional<QSet<QString>> m_bundled;
};
