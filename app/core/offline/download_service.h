#pragma once

#include "core/api/api_result.h"
#include "core/api/cancel_token.h"
#include "core/offline/media/box_media_installer.h"
#include "core/offline/models/download_state.h"
#include "core/state/keyed_states.h"
#include "core/util/async_mutex.h"
#include "core/util/spawn_detached.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class Connectivity;
class HardwareKeyManager;
class OfflineDb;
struct OfflineQuestionRow;

// A failure a download phase finds itself: a short code for the failure report and a message for the user.
struct DownloadFailure {
    QString code;
    QString message;
    QString toString() const { return message; }
};

// How a download run failed, as its error handling tells the kinds apart.
struct DownloadRunError {
    enum class Kind {
        cancelled, // the run's token was cancelled: no report, notDownloaded
        failure,   // a DownloadFailure
        network,   // an error of the HTTP client
        install,   // a BoxInstallException
        other,     // anything else (a malformed answer, a failed local write)
    };
    Kind kind = Kind::other;
    QString code; // failure only
    QString message;

    static DownloadRunError of(DownloadFailure failure);
    // The text the error state carries: the failure's message, the client's message or "Network error",
    // "BoxInstallException: <message>", or the text itself.
    QString stateText() const;
};

// Downloads question banks for offline study in three phases (questions, the user's data, the media archive),
// publishes each bank's BankDownloadState under its key, and pauses, resumes, cancels and deletes downloads.
//
// - One run per bank: a run registers before its first await; a start while the bank has a registered run does
//   nothing; a start waits for a paused run of the bank that is still ending, and a run removes its registration
//   only while it is its own.
// - A pause or a suspended application stops a run at its next check (between question batches, between the user
//   data's sections, at the install's poll) and the run ends paused; a cancel ends it notDownloaded.
// - Everything runs on the UI thread; the JSON of phase 1 is read and converted on a pool thread and the archive is
//   installed in its own worker.
class DownloadService {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using BankMetaWriter = std::function<QCoro::Task<bool>(qint64 stepInt, nlohmann::ordered_json meta)>;

    struct Dependencies {
        ApiClient *api = nullptr;
        std::function<OfflineDb *()> db;
        Connectivity *connectivity = nullptr;
        Clock now;
        // The signed-in user's e-mail, empty when nobody is (the legacy media-key migration).
        std::function<QString()> signedInEmail;
        // The device media key's owner; null: HardwareKeyManager::instance().
        HardwareKeyManager *keys = nullptr;
        // The reference tables' sync after a complete run; the saved-media pull after phase 3. Empty: none.
        std::function<QCoro::Task<>()> syncTables;
        std::function<QCoro::Task<>(qint64 stepInt, QString stepKey)> pullSavedMedia;
        // The keep-display-awake switch; empty: the platform's wake lock.
        std::function<void(bool on)> keepAwake;
        // Writes bank_meta_<step>.json; empty: a queue of the download's own.
        BankMetaWriter saveBankMeta;
        BoxInstallerOptions installer;
        std::chrono::milliseconds pauseSettle{200};
        std::chrono::milliseconds cancelSettle{450};
        std::chrono::milliseconds deleteWaitLimit{30000};
        int questionBatch = 50;
    };

    // The mirror alone (the question service's tests): no phases are run through it.
    DownloadService(ApiClient &api, std::function<OfflineDb *()> db, Connectivity &connectivity, Clock now);
    explicit DownloadService(Dependencies deps);
    virtual ~DownloadService();
    DownloadService(const DownloadService &) = delete;
    DownloadService &operator=(const DownloadService &) = delete;

    // Created on first use with empty state; creating it starts nothing and cannot fail.
    static DownloadService &instance();

    // ---- states
    // Every bank's published state by bank key (what the buttons bind to).
    KeyedStates &states() { return *m_states; }
    // The bank's observable state; watching also starts the reaction to the application's lifecycle.
    KeyedState *watchState(const QString &stepKey);
    // The stored state of a bank, or the last published one while a run of the bank is registered or ending.
    virtual QCoro::Task<BankDownloadState> getState(QString stepKey, int stepInt, QString bankName);
    // The process's source of the signed-in user's e-mail, read by instance()'s phase 3 for the legacy media-key
    // migration; set at start-up before any download.
    static void setSignedInEmailSource(std::function<QString()> email);
    // The process's writer of bank_meta_<step>.json (the bank service's, whose queue the file's other writer
    // shares); set at start-up. Without one the download writes the file through a queue of its own.
    static void setBankMetaWriter(BankMetaWriter writer);
    // The bank's size on disk for a ready state that carries none (0 on a failure).
    virtual QCoro::Task<qint64> bankSizeBytes(QString stepKey, int stepInt);
    // Publishes a state as the runs do (the button's tests stand in for a run).
    void publishForTesting(const BankDownloadState &s) { _emitState(s); }
    // Called with every state as it is emitted, before it lands (tests, logs).
    void setEmitObserver(std::function<void(const BankDownloadState &)> observer) { m_observer = std::move(observer); }

    // ---- control
    // Runs one download of the bank; completes when the run has ended (or at once when one is registered).
    virtual QCoro::Task<> startDownload(QString bankName, int stepInt, QString stepKey, QString ownerEmail);
    virtual QCoro::Task<> resumeDownload(QString bankName, int stepInt, QString stepKey, QString ownerEmail);
    virtual QCoro::Task<> pauseDownload(QString stepKey, int stepInt, QString bankName);
    virtual void cancelDownload(const QString &stepKey);
    // Cancels, waits for the run to end (at least the settle time, at most the limit), then deletes.
    virtual QCoro::Task<> cancelAndDeleteDownload(QString stepKey);
    // Cancels a run, removes the bank's questions, row, notes, favourites, highlights, media and temporary files,
    // and publishes notDownloaded when the bank is watched.
    virtual QCoro::Task<> deleteDownload(QString stepKey);

    // ---- lifecycle
    // Suspended or hidden: every registered run is asked to pause. Active: pause flags of banks without a run are
    // cleared. Inactive (focus loss): nothing.
    void onApplicationStateChanged(Qt::ApplicationState state);
    // Before exit: pauses every run and waits (at most bound) for them to end, keeping their part files.
    void pauseAllForQuit(std::chrono::milliseconds bound);

    bool isRegistered(const QString &stepKey) const { return m_active.contains(stepKey); }
    // Runs of any bank still executing (registered or not).
    int executingRuns() const;
    // Runs, and the reports, writes and pulls they started without waiting, still going on.
    int backgroundWork() const { return executingRuns() + m_detached.running(); }
    // The most runs of one bank that ever executed at the same time (stays 1 unless the one-run rule broke).
    int peakRunsPerBank() const { return m_peakPerBank; }

    // ---- the user-data mirror
    // Copies the bank's blocks, answers, favourites, notes, highlights and reflections from the service into the
    // local tables as "synced" rows and sets phase2_done. Answers, favourites, notes and reflections still pending
    // locally are kept; a block keeps the larger of the two elapsed times. A failed request, a non-200 answer, a bad
    // body or a failed local write is the error; a cancelled token or a pause stops between sections.
    QCoro::Task<ApiResult<void>> mirrorUserData(QString stepKey, QString userId,
                                                std::optional<CancelToken> cancel = std::nullopt);
    // Runs the mirror for a downloaded bank when online and the bank's last mirror of this run is missing or at least
    // 300 s old. Every failure is ignored.
    QCoro::Task<> maybeMirrorForBank(QString stepKey);

    // The local_blocks row of one block of a user-data answer: local and server id are both the service's id.
    static nlohmann::ordered_json _blockRow(const nlohmann::ordered_json &block, const QString &id,
                                            const QString &stepKey, const QString &userId, qint64 elapsed);

    // ---- pure parts
    // The failure report's reason for an error.
    static QString _failureReason(const DownloadRunError &error);
    // One question of the phase-1 answer as its row; none (with the reason) when its "id" is not an integer.
    static std::optional<OfflineQuestionRow> _questionRow(const nlohmann::ordered_json &question,
                                                          const QString &stepKey, int stepInt, QString *why = nullptr);
    // The bytes needed free while installing an archive of boxSize bytes: ceil(boxSize x 2.2).
    static qint64 _spaceNeeded(qint64 boxSize);
    static QString _insufficientStorageMessage(qint64 need, qint64 free, qint64 boxSize);
    static QString bankMetaFileName(int stepInt);

private:
    struct Run {
        CancelToken token;
        quint64 id = 0;
        std::shared_ptr<bool> pauseFlag = std::make_shared<bool>(false); // this run's own pause
    };
    struct Phase1Answer;

    QCoro::Task<> _run(QString bankName, int stepInt, QString stepKey, QString ownerEmail, Run run);
    QCoro::Task<std::optional<DownloadRunError>> _runPhase1(QString bankName, Run run, int stepInt, QString stepKey);
    QCoro::Task<std::optional<DownloadRunError>> _runPhase2(QString bankName, Run run, int stepInt, QString stepKey,
                                                            QString ownerEmail);
    QCoro::Task<std::optional<DownloadRunError>> _runPhase3(QString bankName, Run run, int stepInt, QString stepKey);
    QCoro::Task<> _saveBankMeta(int stepInt, nlohmann::ordered_json subjects, nlohmann::ordered_json systems);
    void _reportFailureIfNotInterrupted(const QString &stepKey, int stepInt, const Run &run,
                                        const DownloadRunError &error);
    QCoro::Task<> _reportDownloadFailed(QString reason, int stepInt);
    QCoro::Task<> _reportDownloadComplete(qint64 boxSize, int fileCount, QString prefix, int stepInt);
    QCoro::Task<BankDownloadState> _storedState(QString stepKey, int stepInt, QString bankName, DownloadPhase phase);

    bool _interrupted(const QString &stepKey, const Run &run) const;
    bool _ownsRegistration(const QString &stepKey, const Run &run) const;
    void _unregister(const QString &stepKey, const Run &run);
    void _cancelRunning(const QString &stepKey);
    QCoro::Task<> _waitForRuns(QString stepKey);
    void _updateKeepAwake();
    void _ensureLifecycleListener();
    void _emitState(const BankDownloadState &s);
    void _emit(const QString &stepKey, int stepInt, const QString &bankName, DownloadPhase phase);
    void _emitError(const QString &stepKey, int stepInt, const QString &bankName, const QString &message);
    void _emitProgress(const QString &stepKey, int stepInt, const QString &bankName, DownloadPhase phase,
                       int downloadedQ = 0, int totalQ = 0, int totalM = 0);
    OfflineDb *_db() const;
    QString _documents() const;

    Dependencies m_deps;
    std::unique_ptr<KeyedStates> m_states;
    std::unique_ptr<QObject> m_context; // owns the lifecycle connections
    std::function<void(const BankDownloadState &)> m_observer;
    QHash<QString, Run> m_active;
    QHash<QString, bool> m_paused;
    QHash<QString, BankDownloadState> m_lastEmitted;
    QSet<QString> m_watched;
    QHash<QString, QList<Run>> m_running; // runs executing, registered or not
    QHash<QString, std::shared_ptr<AsyncMutex>> m_runLocks;
    QHash<QString, std::chrono::steady_clock::time_point> m_lastMirror;
    DetachedTasks m_detached;
    quint64 m_nextRunId = 1;
    int m_peakPerBank = 0;
    bool m_awake = false;
    bool m_observerAdded = false;
    bool m_mirrorOnly = false;
};
