#pragma once

#include "core/api/api_result.h"
#include "core/api/cancel_token.h"

#include <QHash>
#include <QString>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>

class ApiClient;
class Connectivity;
class OfflineDb;

// The bank download service. So far it holds the user-data mirror of a downloaded bank, which the question service
// and the block setup run.
// TODO(bank download issue): the three-phase download with its per-bank state, pause, resume and cancel.
class DownloadService {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    DownloadService(ApiClient &api, std::function<OfflineDb *()> db, Connectivity &connectivity, Clock now);
    // Created on first use with empty state; creating it starts nothing and cannot fail.
    static DownloadService &instance();

    // Copies the bank's blocks, answers, favourites, notes, highlights and reflections from the service into the
    // local tables as "synced" rows. Answers and reflections still pending locally are kept; a block keeps the larger
    // of the two elapsed times. A failed request, a bad body or a failed local write is the error.
    QCoro::Task<ApiResult<void>> mirrorUserData(QString stepKey, QString userId,
                                                std::optional<CancelToken> cancel = std::nullopt);
    // Runs the mirror for a downloaded bank when online and the bank's last mirror of this run is missing or at least
    // 300 s old. Every failure is ignored.
    QCoro::Task<> maybeMirrorForBank(QString stepKey);

    // The local_blocks row of one block of a user-data answer: local and server id are both the service's id.
    static nlohmann::ordered_json _blockRow(const nlohmann::ordered_json &block, const QString &id,
                                            const QString &stepKey, const QString &userId, qint64 elapsed);

private:
    ApiClient &m_api;
    std::function<OfflineDb *()> m_db;
    Connectivity &m_connectivity;
    Clock m_now;
    QHash<QString, std::chrono::steady_clock::time_point> m_lastMirror;
};
