#include "core/offline/download_service.h"

#include "core/api/api_client.h"
#include "core/api/endpoints.h"
#include "core/api/service_answer.h"
#include "core/api/cert_pinning.h"
#include "core/offline/db/db_json.h"
#include "core/offline/device_storage.h"
#include "core/offline/media/hardware_key_manager.h"
#include "core/offline/offline_db.h"
#include "core/offline/offline_first.h"
#include "core/offline/sync/tables_sync_service.h"
#include "core/offline/transfer/box_install_exception.h"
#include "core/offline/transfer/install_cancelled.h"
#include "core/platform/platform_services.h"
#include "core/saved_media/saved_media_sync_service.h"
#include "core/services/connectivity.h"
#include "core/storage/app_paths.h"
#include "core/storage/json_object_file.h"
#include "core/util/json_read.h"
#include "core/util/local_time.h"
#include "core/util/log.h"
#include "core/util/run_off_thread.h"
#include "core/util/spawn_detached.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <QCoroTimer>

#include <cmath>
#include <map>

using json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

namespace {
json listAt(const json &body, const char *key)
{
    const json &list = JsonRead::at(body, key);
    return list.is_array() ? list : json::array();
}

// A value's text form; "" when absent.
QString toStr(const json &value)
{
    return JsonRead::text(value, JsonRead::kAllButNullAsJson);
}

// A value's text form; none when absent.
std::optional<QString> toStrNullable(const json &value)
{
    return JsonRead::optionalText(value, JsonRead::kAllButNullAsJson);
}

// An integer unchanged; anything else parsed from its text form; none when absent or not a whole number.
std::optional<qint64> toInt(const json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_integer())
        return JsonRead::integer(value);
    bool ok = false;
    const qint64 n = toStr(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The JSON text of a list value; "[]" when absent.
QString listText(const json &value)
{
    return value.is_null() ? u"[]"_s : DbJson::compact(value);
}

QString corrAnsToString(const json &value)
{
    if (value.is_null())
        return {};
    if (value.is_array())
        return DbJson::compact(value);
    return toStr(value);
}

json listOrAlt(const json &body, const char *first, const char *second)
{
    const json &a = JsonRead::at(body, first);
    if (a.is_array())
        return a;
    const json &b = JsonRead::at(body, second);
    return b.is_array() ? b : json::array();
}

// The per-file queue of each small JSON file in the documents folder that more than one writer may touch.
JsonObjectFile &documentFile(const QString &name)
{
    static std::map<QString, std::unique_ptr<JsonObjectFile>> files;
    auto found = files.find(name);
    if (found == files.end())
        found = files.emplace(name, std::make_unique<JsonObjectFile>(name, "META")).first;
    return *found->second;
}

int counterOf(const std::optional<DbRow> &row, const char *column)
{
    if (!row)
        return 0;
    return static_cast<int>(JsonRead::integer(JsonRead::at(*row, column)).value_or(0));
}

bool flagOf(const std::optional<DbRow> &row, const char *column)
{
    return counterOf(row, column) == 1;
}

// The offline_banks row of a bank whose download starts from nothing.
json freshBankRow(const QString &stepKey, int stepInt, const QString &bankName, const json &owner)
{
    return json{{"step_key", stepKey.toStdString()},
                {"step_int", stepInt},
                {"bank_name", bankName.toStdString()},
                {"owner_email", owner},
                {"total_questions", 0},
                {"downloaded_q", 0},
                {"media_total", 0},
                {"media_downloaded", 0},
                {"phase1_done", 0},
                {"phase2_done", 0},
                {"phase3_done", 0},
                {"last_updated", LocalTime::nowLocal().toStdString()}};
}

DownloadRunError networkError(const ApiError &error)
{
    return DownloadRunError{DownloadRunError::Kind::network, {}, error.message};
}

DownloadRunError otherError(const QString &text)
{
    return DownloadRunError{DownloadRunError::Kind::other, {}, text};
}

DownloadRunError localError(const DbError &error)
{
    return otherError(ServiceAnswer::localError(error).message);
}
} // namespace

// ---- errors

DownloadRunError DownloadRunError::of(DownloadFailure failure)
{
    return DownloadRunError{Kind::failure, std::move(failure.code), std::move(failure.message)};
}

QString DownloadRunError::stateText() const
{
    switch (kind) {
    case Kind::network:
        return message.isEmpty() ? u"Network error"_s : message;
    case Kind::install:
        return u"BoxInstallException: "_s + message;
    default:
        return message;
    }
}

QString DownloadService::_failureReason(const DownloadRunError &error)
{
    switch (error.kind) {
    case DownloadRunError::Kind::failure:
        return error.code;
    case DownloadRunError::Kind::network:
    case DownloadRunError::Kind::cancelled:
        return u"network"_s;
    default:
        break;
    }
    const QString text = error.stateText();
    if (BoxInstallException::isOutOfSpace(text))
        return u"insufficient_storage"_s;
    if (BoxInstallException::isShaMismatch(text))
        return u"sha_mismatch"_s;
    return u"unknown"_s;
}

// ---- pure parts

std::optional<OfflineQuestionRow> DownloadService::_questionRow(const json &q, const QString &stepKey, int stepInt,
                                                                QString *why)
{
    const json &id = JsonRead::at(q, "id");
    const std::optional<qint64> questionId = id.is_number_integer() ? JsonRead::integer(id) : std::nullopt;
    if (!questionId) {
        if (why)
            *why = u"a question's \"id\" is not an integer: "_s + JsonRead::text(id, JsonRead::kAllAsJson);
        return std::nullopt;
    }
    using JsonRead::at;
    OfflineQuestionRow row;
    row.stepKey = stepKey;
    row.stepInt = stepInt;
    row.questionId = *questionId;
    row.title = toStr(at(q, "title"));
    row.questionHtml = toStr(at(q, "question"));
    row.explanationHtml = toStr(at(q, "explanation"));
    row.answersJson = listText(at(q, "answers"));
    row.refsJson = listText(at(q, "refs"));
    row.corrAns = corrAnsToString(at(q, "corrAns"));
    row.isSata = JsonRead::isTrue(at(q, "isSATA"));
    row.subId = toInt(at(q, "subId"));
    row.sysId = toInt(at(q, "sysId"));
    row.subIds = toStrNullable(at(q, "subIds"));
    row.sysIds = toStrNullable(at(q, "sysIds"));
    row.subName = toStrNullable(at(q, "subName"));
    row.sysName = toStrNullable(at(q, "sysName"));
    row.pplTaken = toInt(at(q, "pplTaken"));
    row.corrTaken = toInt(at(q, "corrTaken"));
    row.mediaName = toStrNullable(at(q, "mediaName"));
    row.otherMedias = listText(at(q, "otherMediasList"));
    row.questionType = toStrNullable(at(q, "questionType"));
    row.parentQId = toInt(at(q, "parentQId"));
    return row;
}

qint64 DownloadService::_spaceNeeded(qint64 boxSize)
{
    return static_cast<qint64>(std::ceil(double(boxSize) * 2.2));
}

QString DownloadService::_insufficientStorageMessage(qint64 need, qint64 free, qint64 boxSize)
{
    return u"Not enough storage to download this question bank. It needs about "_s + DeviceStorage::formatBytes(need) +
           u" free while installing, and "_s + DeviceStorage::formatBytes(free) +
           u" is available. The bank itself takes about "_s + DeviceStorage::formatBytes(boxSize) +
           u" once installed - the extra space is temporary and is released when it finishes."_s;
}

QString DownloadService::bankMetaFileName(int stepInt)
{
    return u"bank_meta_"_s + QString::number(stepInt) + u".json"_s;
}

json DownloadService::_blockRow(const json &block, const QString &id, const QString &stepKey, const QString &userId,
                                qint64 elapsed)
{
    using JsonRead::at;
    const json &ids = at(block, "question_ids");
    const json &blockIndex = at(block, "block_index");
    const json &secPerQuestion = at(block, "sec_per_question");
    return json{{"local_id", id.toStdString()},
                {"server_id", id.toStdString()},
                {"step_key", stepKey.toStdString()},
                {"user_id", userId.toStdString()},
                {"total_questions", at(block, "total_questions")},
                {"correct_count", at(block, "correct_count")},
                {"label", JsonRead::text(at(block, "label")).toStdString()},
                {"question_ids", DbJson::compact(ids.is_array() ? ids : json::array()).toStdString()},
                {"has_question_ids", JsonRead::isTrue(at(block, "has_question_ids")) ? 1 : 0},
                {"created_at", JsonRead::text(at(block, "created_at")).toStdString()},
                {"completed_at", at(block, "completed_at")},
                {"sync_status", "synced"},
                {"is_exam_mode", JsonRead::isTrue(at(block, "is_exam_mode"), JsonRead::Truth::trueOrOne) ? 1 : 0},
                {"sec_per_question", secPerQuestion.is_number() ? secPerQuestion : json()},
                {"elapsed_seconds", elapsed},
                {"test_uuid", at(block, "test_uuid")},
                {"block_index", JsonRead::integer(blockIndex) ? json(*JsonRead::integer(blockIndex)) : json()}};
}

// ---- construction

DownloadService::DownloadService(ApiClient &api, std::function<OfflineDb *()> db, Connectivity &connectivity, Clock now)
    : DownloadService([&] {
        Dependencies deps;
        deps.api = &api;
        deps.db = std::move(db);
        deps.connectivity = &connectivity;
        deps.now = std::move(now);
        return deps;
    }())
{
    m_mirrorOnly = true;
}

DownloadService::DownloadService(Dependencies deps)
    : m_deps(std::move(deps))
    , m_states(std::make_unique<KeyedStates>())
    , m_context(std::make_unique<QObject>())
{
    if (!m_deps.now)
        m_deps.now = [] { return std::chrono::steady_clock::now(); };
}

DownloadService::~DownloadService() = default;

namespace {
std::function<QString()> &signedInEmailSource()
{
    static std::function<QString()> source;
    return source;
}
} // namespace

void DownloadService::setSignedInEmailSource(std::function<QString()> email)
{
    signedInEmailSource() = std::move(email);
}

namespace {
DownloadService::BankMetaWriter &bankMetaWriter()
{
    static DownloadService::BankMetaWriter writer;
    return writer;
}
} // namespace

void DownloadService::setBankMetaWriter(BankMetaWriter writer)
{
    bankMetaWriter() = std::move(writer);
}

DownloadService &DownloadService::instance()
{
    static DownloadService service([] {
        Dependencies deps;
        deps.api = &ApiClient::instance();
        deps.db = [] { return OfflineDb::instance(); };
        deps.connectivity = &Connectivity::instance();
        deps.signedInEmail = [] {
            const std::function<QString()> &source = signedInEmailSource();
            return source ? source() : QString();
        };
        deps.saveBankMeta = [](qint64 stepInt, json meta) -> QCoro::Task<bool> {
            const BankMetaWriter &writer = bankMetaWriter();
            if (!writer)
                co_return false;
            co_return co_await writer(stepInt, std::move(meta));
        };
        deps.syncTables = [] { return TablesSyncService::instance().sync(); };
        deps.pullSavedMedia = [](qint64 stepInt, QString stepKey) {
            return SavedMediaSyncService::instance().pullForStep(stepInt, std::move(stepKey));
        };
#ifdef TORVANE_DEV_OVERRIDES
        // The local study service's CA, so a bank downloads from it without touching the system store.
        deps.installer.extraCaCertificates = CertPinning::developmentRoots();
#endif
        return deps;
    }());
    return service;
}

OfflineDb *DownloadService::_db() const
{
    return m_deps.db ? m_deps.db() : nullptr;
}

QString DownloadService::_documents() const
{
    return AppPaths::documents();
}

// ---- states

void DownloadService::_ensureLifecycleListener()
{
    if (m_observerAdded)
        return;
    m_observerAdded = true;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    QObject::connect(app, &QGuiApplication::applicationStateChanged, m_context.get(),
                     [this](Qt::ApplicationState state) { onApplicationStateChanged(state); });
    QObject::connect(app, &QCoreApplication::aboutToQuit, m_context.get(),
                     [this] { pauseAllForQuit(std::chrono::seconds(5)); });
}

KeyedState *DownloadService::watchState(const QString &stepKey)
{
    _ensureLifecycleListener();
    m_watched.insert(stepKey);
    return m_states->state(stepKey);
}

void DownloadService::_emitState(const BankDownloadState &s)
{
    m_watched.insert(s.stepKey);
    m_lastEmitted.insert(s.stepKey, s);
    if (m_observer)
        m_observer(s);
    m_states->publish(s.stepKey, s);
}

void DownloadService::_emit(const QString &stepKey, int stepInt, const QString &bankName, DownloadPhase phase)
{
    _emitState(BankDownloadState::of(stepKey, stepInt, bankName, phase));
}

void DownloadService::_emitError(const QString &stepKey, int stepInt, const QString &bankName, const QString &message)
{
    BankDownloadState s = BankDownloadState::of(stepKey, stepInt, bankName, DownloadPhase::error);
    s.message = message;
    _emitState(s);
}

void DownloadService::_emitProgress(const QString &stepKey, int stepInt, const QString &bankName, DownloadPhase phase,
                                    int downloadedQ, int totalQ, int totalM)
{
    BankDownloadState s = BankDownloadState::of(stepKey, stepInt, bankName, phase);
    s.downloadedQ = downloadedQ;
    s.totalQuestions = totalQ;
    s.mediaTotal = totalM;
    _emitState(s);
}

QCoro::Task<BankDownloadState> DownloadService::_storedState(QString stepKey, int stepInt, QString bankName,
                                                             DownloadPhase phase)
{
    BankDownloadState s = BankDownloadState::of(stepKey, stepInt, bankName, phase);
    OfflineDb *db = _db();
    if (!db)
        co_return s;
    const DbResult<std::optional<DbRow>> row = co_await db->getBankState(stepKey);
    if (row && *row) {
        s.totalQuestions = counterOf(*row, "total_questions");
        s.downloadedQ = counterOf(*row, "downloaded_q");
        s.mediaTotal = counterOf(*row, "media_total");
        s.mediaDownloaded = counterOf(*row, "media_downloaded");
    }
    co_return s;
}

QCoro::Task<BankDownloadState> DownloadService::getState(QString stepKey, int stepInt, QString bankName)
{
    if ((m_active.contains(stepKey) || !m_running.value(stepKey).isEmpty()) && m_lastEmitted.contains(stepKey))
        co_return m_lastEmitted.value(stepKey);
    const BankDownloadState none = BankDownloadState::of(stepKey, stepInt, bankName, DownloadPhase::notDownloaded);
    OfflineDb *db = _db();
    if (!db)
        co_return none;
    const DbResult<std::optional<DbRow>> row = co_await db->getBankState(stepKey);
    if (!row || !*row)
        co_return none;
    BankDownloadState s = BankDownloadState::fromDbRow(**row);
    if (s.phase == DownloadPhase::ready && counterOf(*row, "media_total") > 0) {
        const QDir dir(BoxMediaInstaller::mediaDirPath(stepInt));
        const bool hasEntries = dir.exists() && !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
        if (!hasEntries) {
            logLine("DL", u"getState: phase3Done=1 but media dir is empty — resetting to notDownloaded so Phase 3 "
                          u"re-runs"_s);
            BankProgress reset;
            reset.phase3Done = 0;
            const DbResult<void> written = co_await db->updateBankProgress(stepKey, reset);
            if (written) {
                BankDownloadState partial = none;
                partial.totalQuestions = s.totalQuestions;
                partial.downloadedQ = s.downloadedQ;
                s = partial;
            }
        }
    }
    if (s.phase == DownloadPhase::ready) {
        const DbResult<qint64> size = co_await db->bankTotalSizeBytes(stepKey, stepInt);
        if (size)
            s = s.copyWith(*size);
    }
    co_return s;
}

QCoro::Task<qint64> DownloadService::bankSizeBytes(QString stepKey, int stepInt)
{
    OfflineDb *db = _db();
    if (!db)
        co_return 0;
    const DbResult<qint64> size = co_await db->bankTotalSizeBytes(stepKey, stepInt);
    co_return size ? *size : 0;
}

int DownloadService::executingRuns() const
{
    int n = 0;
    for (const QList<Run> &runs : m_running)
        n += int(runs.size());
    return n;
}

// ---- registration

bool DownloadService::_interrupted(const QString &, const Run &run) const
{
    return *run.pauseFlag || run.token.isCancelled();
}

bool DownloadService::_ownsRegistration(const QString &stepKey, const Run &run) const
{
    const auto found = m_active.constFind(stepKey);
    return found != m_active.cend() && found->id == run.id;
}

void DownloadService::_unregister(const QString &stepKey, const Run &run)
{
    if (_ownsRegistration(stepKey, run))
        m_active.remove(stepKey);
    _updateKeepAwake();
}

void DownloadService::_updateKeepAwake()
{
    const bool want = !m_active.isEmpty();
    if (want == m_awake)
        return;
    m_awake = want;
    if (m_deps.keepAwake) {
        m_deps.keepAwake(want);
        return;
    }
    if (WakeLock *lock = PlatformServices::instance().wakeLock()) {
        if (want)
            lock->acquire();
        else
            lock->release();
    }
}

// ---- control

QCoro::Task<> DownloadService::startDownload(QString bankName, int stepInt, QString stepKey, QString ownerEmail)
{
    logLine("DL", u"startDownload called: stepKey="_s + stepKey + u" stepInt="_s + QString::number(stepInt));
    if (m_mirrorOnly || m_active.contains(stepKey)) {
        logLine("DL", u"already in progress"_s);
        co_return;
    }
    _ensureLifecycleListener();
    // Registered before the first await, so a second start in between is refused.
    Run run;
    run.id = m_nextRunId++;
    m_active.insert(stepKey, run);
    m_paused.insert(stepKey, false);
    _updateKeepAwake();
    co_await _run(std::move(bankName), stepInt, stepKey, std::move(ownerEmail), run);
}

QCoro::Task<> DownloadService::resumeDownload(QString bankName, int stepInt, QString stepKey, QString ownerEmail)
{
    logLine("DL", u"Resuming download for "_s + stepKey);
    co_await startDownload(std::move(bankName), stepInt, std::move(stepKey), std::move(ownerEmail));
}

QCoro::Task<> DownloadService::_run(QString bankName, int stepInt, QString stepKey, QString ownerEmail, Run run)
{
    std::shared_ptr<AsyncMutex> &slot = m_runLocks[stepKey];
    if (!slot)
        slot = std::make_shared<AsyncMutex>();
    const std::shared_ptr<AsyncMutex> lock = slot;
    // A paused run of the bank may still be ending: this one waits for it.
    AsyncMutex::Guard guard = co_await lock->lock();
    m_running[stepKey].append(run);
    m_peakPerBank = std::max(m_peakPerBank, int(m_running.value(stepKey).size()));

    std::optional<DownloadRunError> failure;
    bool ended = false;
    OfflineDb *db = _db();
    if (!db)
        failure = DownloadRunError{DownloadRunError::Kind::other, {}, OfflineFirst::notOpenError().message};

    if (!failure && _interrupted(stepKey, run)) {
        // Paused or cancelled while waiting for the previous run.
        if (run.token.isCancelled())
            _emit(stepKey, stepInt, bankName, DownloadPhase::notDownloaded);
        else
            _emitState(co_await _storedState(stepKey, stepInt, bankName, DownloadPhase::paused));
        ended = true;
    }

    if (!failure && !ended) {
        const DbResult<std::optional<DbRow>> rowRead = co_await db->getBankState(stepKey);
        const std::optional<DbRow> row = rowRead ? *rowRead : std::nullopt;
        bool phase1Done = flagOf(row, "phase1_done");
        bool phase2Done = flagOf(row, "phase2_done");
        if (!rowRead)
            failure = localError(rowRead.error());
        if (!failure && phase1Done) {
            const QString countSql = u"SELECT COUNT(*) as cnt FROM offline_questions WHERE step_key = ?"_s;
            const SqlArgs countArgs{stepKey};
            const DbResult<std::vector<DbRow>> counted = co_await db->rawQuery(countSql, countArgs);
            const qint64 count =
                counted && !counted->empty() ? JsonRead::integer(JsonRead::at(counted->front(), "cnt")).value_or(0) : 0;
            if (counted && count == 0) {
                logLine("DL", u"Phase1: flag set but 0 questions in DB — resetting and re-running"_s);
                // The owner stays: a reset must not make the bank nobody's.
                const json reset = freshBankRow(stepKey, stepInt, bankName, JsonRead::at(*row, "owner_email"));
                const DbResult<void> written = co_await db->upsertBankState(reset);
                if (!written)
                    failure = localError(written.error());
                phase1Done = false;
                phase2Done = false;
            }
        }
        if (!failure && !row) {
            const json first =
                freshBankRow(stepKey, stepInt, bankName, json(ownerEmail.trimmed().toLower().toStdString()));
            const DbResult<void> written = co_await db->upsertBankState(first);
            if (!written)
                failure = localError(written.error());
        }
        if (!failure) {
            if (phase1Done)
                logLine("DL", u"Phase1: already complete, skipping"_s);
            else
                failure = co_await _runPhase1(bankName, run, stepInt, stepKey);
        }
        if (!failure && !_interrupted(stepKey, run)) {
            if (phase2Done)
                logLine("DL", u"Phase2: already complete, skipping"_s);
            else
                failure = co_await _runPhase2(bankName, run, stepInt, stepKey, ownerEmail);
        }
        if (!failure && !_interrupted(stepKey, run))
            failure = co_await _runPhase3(bankName, run, stepInt, stepKey);
        if (!failure && run.token.isCancelled())
            failure = DownloadRunError{DownloadRunError::Kind::cancelled, {}, u"The request was cancelled."_s};
        if (!failure) {
            const bool interrupted = _interrupted(stepKey, run);
            const DbResult<std::optional<DbRow>> after = co_await db->getBankState(stepKey);
            const std::optional<DbRow> stored = after ? *after : std::nullopt;
            const bool phase3Done = flagOf(stored, "phase3_done");
            if (!interrupted && phase3Done) {
                _emit(stepKey, stepInt, bankName, DownloadPhase::ready);
                const DbResult<qint64> size = co_await db->bankTotalSizeBytes(stepKey, stepInt);
                _emitState(
                    BankDownloadState::of(stepKey, stepInt, bankName, DownloadPhase::ready).copyWith(size ? *size : 0));
                if (m_deps.syncTables)
                    co_await m_deps.syncTables();
            } else {
                logLine("DL", u"Download did not complete (interrupted="_s + (interrupted ? u"true"_s : u"false"_s) +
                                  u", phase3Done="_s + (phase3Done ? u"true"_s : u"false"_s) +
                                  u") — emitting paused, NOT ready"_s);
                BankDownloadState paused = BankDownloadState::of(stepKey, stepInt, bankName, DownloadPhase::paused);
                paused.totalQuestions = counterOf(stored, "total_questions");
                paused.downloadedQ = counterOf(stored, "downloaded_q");
                paused.mediaTotal = counterOf(stored, "media_total");
                paused.mediaDownloaded = counterOf(stored, "media_downloaded");
                _emitState(paused);
            }
        }
    }

    if (failure) {
        if (failure->kind == DownloadRunError::Kind::cancelled || run.token.isCancelled()) {
            logLine("DL", u"Download cancelled for "_s + stepKey);
            _emit(stepKey, stepInt, bankName, DownloadPhase::notDownloaded);
        } else {
            logLine("DL", u"Exception: "_s + failure->stateText());
            _reportFailureIfNotInterrupted(stepKey, stepInt, run, *failure);
            _emitError(stepKey, stepInt, bankName, failure->stateText());
        }
    }
    QList<Run> &running = m_running[stepKey];
    running.removeIf([&run](const Run &r) { return r.id == run.id; });
    if (running.isEmpty())
        m_running.remove(stepKey);
    _unregister(stepKey, run);
}

QCoro::Task<> DownloadService::pauseDownload(QString stepKey, int stepInt, QString bankName)
{
    const auto found = m_active.constFind(stepKey);
    if (found == m_active.cend()) {
        logLine("DL", u"pauseDownload: no active download for "_s + stepKey);
        co_return;
    }
    const Run run = *found;
    logLine("DL", u"Pausing download for "_s + stepKey);
    m_paused.insert(stepKey, true);
    *run.pauseFlag = true;
    co_await QCoro::sleepFor(m_deps.pauseSettle);
    const BankDownloadState paused = co_await _storedState(stepKey, stepInt, bankName, DownloadPhase::paused);
    // A cancel or delete in the meantime, or a new start, decides instead.
    const bool replaced = m_active.contains(stepKey) && !_ownsRegistration(stepKey, run);
    if (replaced || run.token.isCancelled())
        co_return;
    logLine("DL", u"Pause checkpoint: Q:%1/%2, M:%3/%4"_s.arg(paused.downloadedQ)
                      .arg(paused.totalQuestions)
                      .arg(paused.mediaDownloaded)
                      .arg(paused.mediaTotal));
    _emitState(paused);
    // The run stays executing until its next check; a new start waits for it.
    _unregister(stepKey, run);
}

void DownloadService::cancelDownload(const QString &stepKey)
{
    const auto found = m_active.constFind(stepKey);
    if (found != m_active.cend()) {
        CancelToken token = found->token;
        token.cancel();
    }
    m_active.remove(stepKey);
    m_paused.remove(stepKey);
    _updateKeepAwake();
}

void DownloadService::_cancelRunning(const QString &stepKey)
{
    for (const Run &run : m_running.value(stepKey)) {
        CancelToken token = run.token;
        token.cancel();
    }
}

QCoro::Task<> DownloadService::_waitForRuns(QString stepKey)
{
    QElapsedTimer waited;
    waited.start();
    while (m_running.contains(stepKey) && waited.elapsed() < m_deps.deleteWaitLimit.count())
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (m_running.contains(stepKey))
        logLine("DL", u"delete: a run of "_s + stepKey + u" did not end in time"_s);
}

QCoro::Task<> DownloadService::cancelAndDeleteDownload(QString stepKey)
{
    cancelDownload(stepKey);
    co_await QCoro::sleepFor(m_deps.cancelSettle);
    co_await deleteDownload(stepKey);
}

QCoro::Task<> DownloadService::deleteDownload(QString stepKey)
{
    cancelDownload(stepKey);
    // A paused run that is still ending is cancelled too, and the delete waits for every run of the bank to end so
    // that none writes after it.
    _cancelRunning(stepKey);
    co_await _waitForRuns(stepKey);
    OfflineDb *db = _db();
    qint64 stepInt = 0;
    if (db) {
        const DbResult<std::optional<DbRow>> row = co_await db->getBankState(stepKey);
        if (row && *row)
            stepInt = counterOf(*row, "step_int");
        const DbResult<void> cleared = co_await db->clearBankData(stepKey);
        if (!cleared)
            logLine("DL", u"delete failed: "_s + cleared.errorMessage());
    }
    if (stepInt > 0)
        co_await BoxMediaInstaller::deleteTempArtifacts(static_cast<int>(stepInt));
    if (m_watched.contains(stepKey))
        _emit(stepKey, 0, QString(), DownloadPhase::notDownloaded);
}

// ---- lifecycle

void DownloadService::onApplicationStateChanged(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationSuspended:
    case Qt::ApplicationHidden:
        logLine("DL", u"App backgrounded — pausing all active downloads"_s);
        for (auto it = m_active.cbegin(); it != m_active.cend(); ++it) {
            m_paused.insert(it.key(), true);
            *it->pauseFlag = true;
        }
        break;
    case Qt::ApplicationActive: {
        logLine("DL", u"App resumed"_s);
        for (auto it = m_paused.begin(); it != m_paused.end(); ++it)
            if (it.value() && !m_active.contains(it.key()))
                it.value() = false;
        break;
    }
    default:
        break; // focus loss pauses nothing
    }
}

void DownloadService::pauseAllForQuit(std::chrono::milliseconds bound)
{
    if (executingRuns() == 0)
        return;
    logLine("DL", u"Quitting — pausing all active downloads"_s);
    for (const QList<Run> &runs : m_running)
        for (const Run &run : runs)
            *run.pauseFlag = true;
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (executingRuns() == 0 || waited.elapsed() >= bound.count())
            loop.quit();
    });
    tick.start(20);
    loop.exec();
}

// ---- phase 1

struct DownloadService::Phase1Answer {
    bool isObject = false;
    qint64 total = 0;
    json questions = json::array();
    json systems;
    json subjects;
    QString keys;
    QString errorText;
};

QCoro::Task<std::optional<DownloadRunError>> DownloadService::_runPhase1(QString bankName, Run run, int stepInt,
                                                                         QString stepKey)
{
    _emit(stepKey, stepInt, bankName, DownloadPhase::downloadingQuestions);
    RequestOptions options;
    options.query = {{u"step"_s, QString::number(stepInt)}};
    options.receiveTimeout = std::chrono::seconds(600);
    options.cancel = run.token;
    // The body is parsed on a pool thread: a large bank would stall the window for seconds.
    options.responseType = RequestOptions::ResponseType::Bytes;
    const QString path = u"/api/offline/questions"_s;
    ApiResult<ApiResponse> answer = co_await m_deps.api->get(path, options);
    if (!answer) {
        if (run.token.isCancelled())
            co_return DownloadRunError{DownloadRunError::Kind::cancelled, {}, answer.error->message};
        co_return networkError(*answer.error);
    }
    const int status = answer.data->status;
    // The only copy of the body goes to the parser, which drops it as soon as the tree is built.
    QByteArray body = std::move(answer.data->body);
    answer.data->body = QByteArray();
    auto parse = [body = std::move(body)]() mutable {
        Phase1Answer out;
        json doc = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
        body = QByteArray();
        if (!doc.is_object())
            return out;
        out.isObject = true;
        QStringList keys;
        for (auto it = doc.begin(); it != doc.end(); ++it)
            keys.append(QString::fromStdString(it.key()));
        out.keys = keys.join(u", "_s);
        out.errorText = JsonRead::text(JsonRead::at(doc, "error"), JsonRead::kAllButNullAsJson);
        out.total = JsonRead::integer(JsonRead::at(doc, "total")).value_or(0);
        out.systems = listOrAlt(doc, "systemsFull", "systems");
        out.subjects = listOrAlt(doc, "subjectsFull", "subjects");
        json &questions = doc["questions"];
        if (questions.is_array())
            out.questions = std::move(questions);
        return out;
    };
    Phase1Answer parsed = co_await run_off_thread(std::move(parse));
    logLine("DL", u"Phase1: HTTP "_s + QString::number(status) + u", keys="_s + parsed.keys);
    if (status >= 400) {
        const QString text = parsed.errorText.isEmpty() ? u"HTTP "_s + QString::number(status) : parsed.errorText;
        logLine("DL", u"Phase1: API error - "_s + text);
        co_return DownloadRunError::of({u"questions_failed"_s, u"Phase1 API error: "_s + text});
    }
    if (!parsed.isObject)
        co_return otherError(u"Phase1: the answer is not a JSON object"_s);
    OfflineDb *db = _db();
    if (!db)
        co_return otherError(OfflineFirst::notOpenError().message);
    logLine("DL", u"Phase1: server says total="_s + QString::number(parsed.total) + u" questions"_s);
    BankProgress totals;
    totals.totalQuestions = parsed.total;
    const DbResult<void> totalWritten = co_await db->updateBankProgress(stepKey, totals);
    if (!totalWritten)
        co_return localError(totalWritten.error());

    const int total = static_cast<int>(parsed.total);
    const size_t batchSize = size_t(std::max(1, m_deps.questionBatch));
    json &questions = parsed.questions;
    const size_t count = questions.size();
    int n = 0;
    bool stopped = false;
    std::optional<DownloadRunError> badRow;
    for (size_t start = 0; start < count; start += batchSize) {
        if (_interrupted(stepKey, run)) {
            stopped = true;
            break;
        }
        // A batch is converted as it is stored, and its part of the tree freed: the texts are held once.
        const size_t end = std::min(count, start + batchSize);
        std::vector<OfflineQuestionRow> batch;
        batch.reserve(end - start);
        for (size_t i = start; i < end && !badRow; ++i) {
            QString why;
            std::optional<OfflineQuestionRow> row = _questionRow(questions[i], stepKey, stepInt, &why);
            if (!row)
                badRow = otherError(why);
            else
                batch.push_back(std::move(*row));
            questions[i] = json();
        }
        const int stored = int(batch.size());
        if (stored > 0) {
            const DbResult<void> inserted = co_await db->insertQuestions(std::move(batch));
            if (!inserted)
                co_return localError(inserted.error());
        }
        n += stored;
        if (badRow)
            break;
        if (n % 50 == 0) {
            BankProgress progress;
            progress.downloadedQ = n;
            const DbResult<void> written = co_await db->updateBankProgress(stepKey, progress);
            if (!written)
                co_return localError(written.error());
            _emitProgress(stepKey, stepInt, bankName, DownloadPhase::downloadingQuestions, n, total);
        }
    }
    BankProgress done;
    done.downloadedQ = n;
    if (!stopped && !badRow)
        done.phase1Done = 1;
    const DbResult<void> doneWritten = co_await db->updateBankProgress(stepKey, done);
    if (!doneWritten)
        co_return localError(doneWritten.error());
    if (badRow)
        co_return badRow;
    if (stopped)
        co_return std::nullopt;
    if (!parsed.systems.empty() || !parsed.subjects.empty())
        co_await _saveBankMeta(stepInt, parsed.subjects, parsed.systems);
    co_return std::nullopt;
}

QCoro::Task<> DownloadService::_saveBankMeta(int stepInt, json subjects, json systems)
{
    const qsizetype systemCount = qsizetype(systems.size());
    const qsizetype subjectCount = qsizetype(subjects.size());
    json meta{{"systems", std::move(systems)}, {"subjects", std::move(subjects)}};
    bool written = false;
    if (m_deps.saveBankMeta) {
        written = co_await m_deps.saveBankMeta(stepInt, std::move(meta));
    } else {
        JsonObjectFile &file = documentFile(bankMetaFileName(stepInt));
        std::function<bool(json &)> change = [meta = std::move(meta)](json &object) {
            object = meta;
            return true;
        };
        written = co_await file.update(std::move(change));
    }
    if (!written) {
        logLine("DL", u"Phase1: could not save bank meta: the file could not be written"_s);
        co_return;
    }
    logLine("DL",
            u"Saved bank meta for step %1: %2 systems, %3 subjects"_s.arg(stepInt).arg(systemCount).arg(subjectCount));
}

// ---- phase 2

QCoro::Task<std::optional<DownloadRunError>> DownloadService::_runPhase2(QString bankName, Run run, int stepInt,
                                                                         QString stepKey, QString ownerEmail)
{
    _emit(stepKey, stepInt, bankName, DownloadPhase::downloadingUserData);
    const ApiResult<void> mirrored = co_await mirrorUserData(stepKey, ownerEmail, run.token);
    if (!mirrored) {
        if (run.token.isCancelled())
            co_return DownloadRunError{DownloadRunError::Kind::cancelled, {}, mirrored.error->message};
        const ApiError &e = *mirrored.error;
        if (e.statusCode >= 500 || (e.statusCode == 0 && e.code != u"unknown"_s))
            co_return networkError(e);
        co_return otherError(mirrored.error->message);
    }
    co_return std::nullopt;
}

QCoro::Task<ApiResult<void>> DownloadService::mirrorUserData(QString stepKey, QString userId,
                                                             std::optional<CancelToken> cancel)
{
    RequestOptions options;
    options.query = {{u"step_key"_s, stepKey}};
    options.receiveTimeout = std::chrono::seconds(120);
    options.cancel = cancel;
    const QString path = u"/api/offline/user-data"_s;
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path, options);
    if (!answer)
        co_return ApiResult<void>::failure(*answer.error);
    const std::optional<json> answered = ServiceAnswer::object(*answer.data);
    if (!answered)
        co_return ApiResult<void>::failure(ServiceAnswer::answerError(*answer.data));
    const json &body = *answered;
    OfflineDb *db = _db();
    if (!db)
        co_return ApiResult<void>::failure(OfflineFirst::notOpenError());
    // A run's mirror stops between its sections on a pause or a cancel; what it wrote stays.
    const auto stopped = [this, &cancel, &stepKey] {
        if (!cancel)
            return false;
        if (cancel->isCancelled())
            return true;
        const auto run = m_active.constFind(stepKey);
        return run == m_active.cend() || *run->pauseFlag || m_paused.value(stepKey);
    };
    const auto stopError = [] {
        return ApiResult<void>::failure(ApiError{0, u"The request was cancelled."_s, u"cancelled"_s, {}});
    };

    for (const json &block : listAt(body, "blocks")) {
        const QString id = JsonRead::idText(JsonRead::at(block, "id"), JsonRead::kNumbersAsJson);
        if (id.isEmpty())
            continue;
        const DbResult<qint64> local = co_await db->getBlockElapsed(id);
        const qint64 elapsed =
            std::max(JsonRead::integer(JsonRead::at(block, "elapsed_seconds"), JsonRead::kNumbersOrTexts).value_or(0),
                     local.valueOr(0));
        const json row = _blockRow(block, id, stepKey, userId, elapsed);
        const DbResult<void> blockWritten = co_await db->upsertBlock(row);
        if (!blockWritten)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(blockWritten.error()));
        for (const json &response : listAt(block, "responses")) {
            const std::optional<qint64> questionId =
                JsonRead::integer(JsonRead::at(response, "question_id"), JsonRead::kNumbersOrTexts);
            if (!questionId)
                continue;
            const DbResult<bool> pending = co_await db->hasPendingResponse(id, *questionId);
            if (!pending)
                co_return ApiResult<void>::failure(ServiceAnswer::localError(pending.error()));
            if (*pending)
                continue;
            const json answerRow{
                {"block_local_id", id.toStdString()},
                {"question_id", *questionId},
                {"step_key", stepKey.toStdString()},
                {"selected_answer", JsonRead::text(JsonRead::at(response, "selected_answer")).toStdString()},
                {"selected_answer_id", JsonRead::at(response, "selected_answer_id")},
                {"is_correct", JsonRead::isTrue(JsonRead::at(response, "is_correct")) ? 1 : 0},
                {"sync_status", "synced"}};
            const DbResult<void> answerWritten = co_await db->upsertResponse(answerRow);
            if (!answerWritten)
                co_return ApiResult<void>::failure(ServiceAnswer::localError(answerWritten.error()));
        }
    }
    if (stopped())
        co_return stopError();

    const QString synced = u"synced"_s;
    const std::optional<QString> syncedStatus = synced;
    // A favourite or note changed here and not yet delivered is kept: the queued change will reach the service.
    const QString pendingFavSql =
        u"SELECT 1 FROM local_favorites WHERE step_key = ? AND question_id = ? AND sync_status = 'pending'"_s;
    for (const json &fav : listAt(body, "favorites")) {
        // A favourite names its question as "question_id"; one without a whole-number id names none.
        const json &question = JsonRead::at(fav, "question_id");
        const std::optional<qint64> questionId =
            question.is_number_integer() ? JsonRead::integer(question) : std::nullopt;
        if (!questionId || *questionId <= 0)
            continue;
        const SqlArgs favArgs{stepKey, *questionId};
        const DbResult<std::vector<DbRow>> pending = co_await db->rawQuery(pendingFavSql, favArgs);
        if (!pending)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(pending.error()));
        if (!pending->empty())
            continue;
        const json &created = JsonRead::at(fav, "created_at");
        const std::optional<QString> createdAt =
            created.is_string() ? std::optional<QString>(JsonRead::text(created)) : std::nullopt;
        const DbResult<void> favoriteWritten =
            co_await db->upsertFavorite(stepKey, *questionId, true, createdAt, syncedStatus);
        if (!favoriteWritten)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(favoriteWritten.error()));
    }
    if (stopped())
        co_return stopError();

    const QString pendingNoteSql =
        u"SELECT 1 FROM local_notes WHERE step_key = ? AND question_id = ? AND sync_status = 'pending'"_s;
    for (const json &note : listAt(body, "notes")) {
        const std::optional<qint64> questionId =
            JsonRead::integer(JsonRead::at(note, "question_id"), JsonRead::kNumbersOrTexts);
        if (!questionId)
            continue;
        const SqlArgs noteArgs{stepKey, *questionId};
        const DbResult<std::vector<DbRow>> pending = co_await db->rawQuery(pendingNoteSql, noteArgs);
        if (!pending)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(pending.error()));
        if (!pending->empty())
            continue;
        const QString text = JsonRead::text(JsonRead::at(note, "note"));
        const DbResult<void> noteWritten = co_await db->upsertNote(stepKey, *questionId, text, syncedStatus);
        if (!noteWritten)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(noteWritten.error()));
    }
    if (stopped())
        co_return stopError();

    // A highlight updates the row known under its id (as local or server id), unless that row waits to be sent or
    // was deleted here: neither a delivered highlight is doubled nor a deleted one revived.
    const QString knownSql =
        u"SELECT local_id, sync_status, deleted FROM local_highlights WHERE local_id = ? OR server_id = ? "
        u"ORDER BY (local_id = ?) DESC LIMIT 1"_s;
    for (const json &highlight : listAt(body, "highlights")) {
        const QString id = JsonRead::idText(JsonRead::at(highlight, "id"), JsonRead::kNumbersAsJson);
        if (id.isEmpty())
            continue;
        const SqlArgs knownArgs{id, id, id};
        const DbResult<std::vector<DbRow>> known = co_await db->rawQuery(knownSql, knownArgs);
        if (!known)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(known.error()));
        QString localId = id;
        if (!known->empty()) {
            const DbRow &k = known->front();
            if (JsonRead::text(JsonRead::at(k, "sync_status")) != synced ||
                JsonRead::integer(JsonRead::at(k, "deleted")).value_or(0) != 0)
                continue;
            localId = JsonRead::text(JsonRead::at(k, "local_id"));
        }
        const QString colour = JsonRead::text(JsonRead::at(highlight, "color"), JsonRead::kAllButNullAsJson);
        const json row{
            {"local_id", localId.toStdString()},
            {"server_id", id.toStdString()},
            {"step_key", stepKey.toStdString()},
            {"question_id",
             JsonRead::integer(JsonRead::at(highlight, "question_id"), JsonRead::kNumbersOrTexts).value_or(0)},
            {"zone", JsonRead::text(JsonRead::at(highlight, "zone")).toStdString()},
            {"selected_text", JsonRead::text(JsonRead::at(highlight, "selected_text")).toStdString()},
            {"color", colour.isEmpty() ? std::string("yellow") : colour.toStdString()},
            {"created_at", JsonRead::text(JsonRead::at(highlight, "created_at")).toStdString()},
            {"sync_status", "synced"},
            {"deleted", 0}};
        const DbResult<void> highlightWritten = co_await db->upsertHighlight(row);
        if (!highlightWritten)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(highlightWritten.error()));
    }
    if (stopped())
        co_return stopError();

    for (const json &reflection : listAt(body, "reflections")) {
        const json &question = JsonRead::at(reflection, "question_id");
        std::optional<qint64> questionId;
        if (question.is_number_integer()) {
            questionId = JsonRead::integer(question);
        } else if (question.is_string()) {
            bool ok = false;
            const qint64 parsed = JsonRead::text(question).trimmed().toLongLong(&ok);
            if (ok)
                questionId = parsed;
        }
        if (!questionId)
            continue;
        const QString reason = JsonRead::text(JsonRead::at(reflection, "reason_code"));
        if (reason.isEmpty())
            continue;
        const DbResult<bool> pending = co_await db->hasPendingReflection(stepKey, *questionId);
        if (!pending)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(pending.error()));
        if (*pending)
            continue;
        const DbResult<void> reflectionWritten = co_await db->upsertReflection(stepKey, *questionId, reason, synced);
        if (!reflectionWritten)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(reflectionWritten.error()));
    }
    BankProgress done;
    done.phase2Done = 1;
    const DbResult<void> flagged = co_await db->updateBankProgress(stepKey, done);
    if (!flagged)
        co_return ApiResult<void>::failure(ServiceAnswer::localError(flagged.error()));
    co_return ApiResult<void>::success();
}

QCoro::Task<> DownloadService::maybeMirrorForBank(QString stepKey)
{
    if (stepKey.isEmpty())
        co_return;
    const auto now = m_deps.now();
    const auto last = m_lastMirror.constFind(stepKey);
    if (last != m_lastMirror.cend() && now - *last < std::chrono::seconds(300))
        co_return;
    if (!m_deps.connectivity || !m_deps.connectivity->isOnline())
        co_return;
    OfflineDb *db = _db();
    if (!db)
        co_return;
    const DbResult<bool> downloaded = co_await db->isBankDownloaded(stepKey);
    if (!downloaded || !*downloaded)
        co_return;
    m_lastMirror.insert(stepKey, now);
    const QString noUser;
    const ApiResult<void> result = co_await mirrorUserData(stepKey, noUser);
    if (!result)
        logLine("Offline", u"user-data mirror failed: "_s + result.error->toString());
}

// ---- phase 3

namespace {
// What phase 3 keeps for one install's progress.
struct Phase3Progress {
    int fileCount = 0;
    qint64 boxSize = 0;
    int third = 0;
    int twoThirds = 0;
    std::optional<qint64> downloadStartMs;
    qint64 downloadStartBytes = 0;
    std::optional<qint64> extractStartMs;
    qint64 extractStartBytes = 0;
    int lastWrittenFiles = 0;
    bool extractFinished = false;
    QElapsedTimer clock;
};

void speedAndEta(BankDownloadState &s, qint64 nowMs, qint64 startMs, qint64 startBytes, qint64 position, qint64 total)
{
    const double elapsed = double(nowMs - startMs) / 1000.0;
    if (elapsed > 0.5 && position > startBytes) {
        const double rate = double(position - startBytes) / elapsed;
        s.speedMbps = double(position - startBytes) / 1048576.0 / elapsed;
        if (total - position >= 1)
            s.etaSeconds = static_cast<int>(std::lround(double(total - position) / rate));
    }
}
} // namespace

QCoro::Task<std::optional<DownloadRunError>> DownloadService::_runPhase3(QString bankName, Run run, int stepInt,
                                                                         QString stepKey)
{
    _emit(stepKey, stepInt, bankName, DownloadPhase::downloadingMedia);
    HardwareKeyManager &keys = m_deps.keys ? *m_deps.keys : HardwareKeyManager::instance();
    const SecureStoreRead deviceIdRead = co_await keys.getDeviceId();
    const QString deviceId = deviceIdRead.text();
    const QString email = m_deps.signedInEmail ? m_deps.signedInEmail() : QString();
    if (!email.isEmpty())
        co_await keys.migrateLegacyMediaKey(email, deviceId);
    const std::optional<QByteArray> key = co_await keys.getOrCreateStableMediaKey();
    if (!key)
        co_return DownloadRunError::of({u"media_key"_s, u"Could not obtain offline media key"_s});

    RequestOptions options;
    options.query = {{u"step"_s, QString::number(stepInt)}};
    options.receiveTimeout = std::chrono::seconds(120);
    options.cancel = run.token;
    const QString path = u"/api/offline/box"_s;
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path, options);
    if (!answer) {
        if (run.token.isCancelled())
            co_return DownloadRunError{DownloadRunError::Kind::cancelled, {}, answer.error->message};
        co_return networkError(*answer.error);
    }
    const int status = answer.data->status;
    const json box = answer.data->json.is_object() ? answer.data->json : json::object();
    OfflineDb *db = _db();
    if (!db)
        co_return otherError(OfflineFirst::notOpenError().message);

    if (status == 404) {
        const QString mediaSql =
            u"SELECT COUNT(*) as cnt FROM offline_questions WHERE step_key = ? AND ((media_name IS NOT NULL AND "
            u"media_name != '') OR (other_medias IS NOT NULL AND other_medias != '' AND other_medias != '[]'))"_s;
        const SqlArgs mediaArgs{stepKey};
        const DbResult<std::vector<DbRow>> counted = co_await db->rawQuery(mediaSql, mediaArgs);
        if (!counted)
            co_return localError(counted.error());
        const qint64 withMedia =
            counted->empty() ? 0 : JsonRead::integer(JsonRead::at(counted->front(), "cnt")).value_or(0);
        if (withMedia > 0) {
            logLine("DL", u"Phase3: box endpoint returned 404 but bank has %1 media-referencing questions — "
                          u"transient error, NOT marking complete"_s.arg(withMedia));
            co_return DownloadRunError::of({u"box_unavailable"_s,
                                            u"Media package temporarily unavailable (server 404 for a bank that has "
                                            u"media). Please retry."_s});
        }
        logLine("DL", u"Phase3: no media box for step %1 — bank is text-only (0 media-referencing questions), "
                      u"marking complete"_s.arg(stepInt));
        BankProgress complete;
        complete.mediaTotal = 0;
        complete.mediaDownloaded = 0;
        complete.phase3Done = 1;
        const DbResult<void> written = co_await db->updateBankProgress(stepKey, complete);
        if (!written)
            co_return localError(written.error());
        co_return std::nullopt;
    }
    if (status >= 400) {
        const QString error = JsonRead::text(JsonRead::at(box, "error"), JsonRead::kAllButNullAsJson);
        co_return DownloadRunError::of(
            {u"box_unavailable"_s,
             u"media box lookup failed: "_s + (error.isEmpty() ? u"HTTP "_s + QString::number(status) : error)});
    }
    const QString url = JsonRead::text(JsonRead::at(box, "url"));
    const QString boxKey = JsonRead::text(JsonRead::at(box, "box_key"));
    const QString boxSha = JsonRead::text(JsonRead::at(box, "box_sha256"));
    if (url.isEmpty() || boxKey.isEmpty() || boxSha.isEmpty())
        co_return DownloadRunError::of({u"box_unavailable"_s, u"media box response missing required fields"_s});

    auto progress = std::make_shared<Phase3Progress>();
    progress->fileCount =
        static_cast<int>(std::max<qint64>(0, JsonRead::integer(JsonRead::at(box, "file_count")).value_or(0)));
    progress->boxSize = std::max<qint64>(0, JsonRead::integer(JsonRead::at(box, "box_size")).value_or(0));
    const QString prefix = JsonRead::text(JsonRead::at(box, "prefix"));
    if (progress->boxSize > 0) {
        const std::optional<qint64> free = DeviceStorage::freeBytes(AppPaths::temp());
        const qint64 need = _spaceNeeded(progress->boxSize);
        if (free && *free < need) {
            logLine("DL", u"Phase3: insufficient space - need %1, have %2"_s.arg(need).arg(*free));
            co_return DownloadRunError::of(
                {u"insufficient_storage"_s, _insufficientStorageMessage(need, *free, progress->boxSize)});
        }
        if (!free)
            logLine("DL", u"Phase3: free space unknown - proceeding without check"_s);
    }
    BankProgress total;
    total.mediaTotal = progress->fileCount;
    const DbResult<void> totalWritten = co_await db->updateBankProgress(stepKey, total);
    if (!totalWritten)
        co_return localError(totalWritten.error());
    _emitProgress(stepKey, stepInt, bankName, DownloadPhase::downloadingMedia, 0, 0, progress->fileCount);
    progress->third = progress->fileCount / 3;
    progress->twoThirds = 2 * progress->third;
    progress->clock.start();

    const auto media = [progress, stepKey, stepInt, bankName](int position) {
        BankDownloadState s = BankDownloadState::of(stepKey, stepInt, bankName, DownloadPhase::downloadingMedia);
        s.mediaTotal = progress->fileCount;
        s.mediaDownloaded = position;
        return s;
    };
    BoxInstallRequest request;
    request.boxKeyHex = boxKey;
    request.boxSha256 = boxSha;
    request.boxSize = progress->boxSize;
    request.boxUrl = url;
    request.stepInt = stepInt;
    request.deviceKey = *key;
    request.isTokenCancelled = [token = run.token] { return token.isCancelled(); };
    request.isCancelled = [flag = run.pauseFlag, token = run.token] { return *flag || token.isCancelled(); };
    request.onDownloadProgress = [this, progress, media](qint64 received, qint64 reportedTotal) {
        const qint64 now = progress->clock.elapsed();
        if (!progress->downloadStartMs) {
            progress->downloadStartMs = now;
            progress->downloadStartBytes = received;
        }
        const qint64 t = std::max<qint64>(1, reportedTotal < 1 ? progress->boxSize : reportedTotal);
        const int position = std::clamp(static_cast<int>(std::floor(double(received) / double(t) * progress->third)), 0,
                                        progress->third);
        BankDownloadState s = media(position);
        speedAndEta(s, now, *progress->downloadStartMs, progress->downloadStartBytes, received, t);
        _emitState(s);
    };
    request.onProcessProgress = [this, progress, media](qint64 done, qint64 reportedTotal) {
        const int position = std::clamp(
            progress->third + static_cast<int>(std::floor(double(done) / double(std::max<qint64>(reportedTotal, 1)) *
                                                          progress->third)),
            progress->third, progress->twoThirds);
        _emitState(media(position));
    };
    request.onExtractProgress = [this, progress, media, stepKey](int files, qint64 bytes, qint64 reportedTotal) {
        const qint64 now = progress->clock.elapsed();
        if (!progress->extractStartMs) {
            progress->extractStartMs = now;
            progress->extractStartBytes = bytes;
        }
        const qint64 t = std::max<qint64>(reportedTotal, 1);
        const int position =
            std::clamp(progress->twoThirds + static_cast<int>(std::floor(double(bytes) / double(t) * progress->third)),
                       progress->twoThirds, std::max(progress->twoThirds, progress->fileCount));
        BankDownloadState s = media(position);
        speedAndEta(s, now, *progress->extractStartMs, progress->extractStartBytes, bytes, t);
        _emitState(s);
        if (bytes >= reportedTotal)
            progress->extractFinished = true;
        if (files - progress->lastWrittenFiles >= 200) {
            progress->lastWrittenFiles = files;
            if (OfflineDb *db = _db()) {
                BankProgress written;
                written.mediaDownloaded = files;
                m_detached.spawn(SpawnDetachedDetail::withoutResult(db->updateBankProgress(stepKey, written)),
                                 u"media progress"_s);
            }
        }
    };

    int n = 0;
    std::optional<DownloadRunError> installFailure;
    try {
        n = co_await BoxMediaInstaller::installInIsolate(std::move(request), m_deps.installer);
    } catch (const InstallCancelled &e) {
        installFailure = DownloadRunError{DownloadRunError::Kind::cancelled, {}, QString::fromUtf8(e.what())};
    } catch (const BoxInstallException &e) {
        installFailure = DownloadRunError{DownloadRunError::Kind::install, {}, e.message()};
    } catch (const std::exception &e) {
        installFailure = otherError(QString::fromUtf8(e.what()));
    }
    if (installFailure)
        co_return installFailure;
    if (_interrupted(stepKey, run)) {
        logLine("DL", u"Phase3: interrupted — not marking complete"_s);
        co_return std::nullopt;
    }
    // Only an install that reported the end of its extraction is finished; a worker that ended without it (even
    // after writing files) leaves the phase open for a resume.
    if (!progress->extractFinished && progress->fileCount > 0 && n > 0) {
        logLine("DL", u"Phase3: the install ended before its extraction finished — not marking complete"_s);
        co_return otherError(u"install isolate exited early"_s);
    }
    if (n == 0 && progress->fileCount > 0)
        co_return DownloadRunError::of(
            {u"extraction_empty"_s, u"Media extraction failed: 0 of %1 files were written. Free up storage space and "
                                    u"retry."_s.arg(progress->fileCount)});
    BankProgress complete;
    complete.mediaDownloaded = n;
    complete.phase3Done = 1;
    const DbResult<void> written = co_await db->updateBankProgress(stepKey, complete);
    if (!written)
        co_return localError(written.error());
    logLine("DL", u"Phase3: complete — %1 media files stored encrypted"_s.arg(n));
    m_detached.spawn(_reportDownloadComplete(progress->boxSize, n, prefix, stepInt), u"box-complete report"_s);
    if (m_deps.pullSavedMedia)
        m_detached.spawn(m_deps.pullSavedMedia(stepInt, stepKey), u"saved-media pull"_s);
    co_return std::nullopt;
}

// ---- reports

void DownloadService::_reportFailureIfNotInterrupted(const QString &stepKey, int stepInt, const Run &run,
                                                     const DownloadRunError &error)
{
    if (*run.pauseFlag || m_paused.value(stepKey) || run.token.isCancelled()) {
        logLine("DL", u"not reporting failure: paused or cancelled"_s);
        return;
    }
    const QString reason = _failureReason(error);
    logLine("DL", u"reporting failure: "_s + reason);
    m_detached.spawn(_reportDownloadFailed(reason, stepInt), u"box-failed report"_s);
}

QCoro::Task<> DownloadService::_reportDownloadFailed(QString reason, int stepInt)
{
    const QString path = u"/api/offline/box-failed"_s;
    const json body{{"step", stepInt}, {"reason", reason.toStdString()}};
    const ApiResult<ApiResponse> sent = co_await m_deps.api->post(path, body);
    if (!sent)
        logLine("DL", u"box-failed report failed: "_s + sent.error->message);
}

QCoro::Task<> DownloadService::_reportDownloadComplete(qint64 boxSize, int fileCount, QString prefix, int stepInt)
{
    const QString path = u"/api/offline/box-complete"_s;
    const json body{
        {"step", stepInt}, {"prefix", prefix.toStdString()}, {"box_size", boxSize}, {"file_count", fileCount}};
    const ApiResult<ApiResponse> sent = co_await m_deps.api->post(path, body);
    if (!sent)
        logLine("DL", u"box-complete report failed: "_s + sent.error->message);
}
