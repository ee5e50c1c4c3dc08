/*
 * Puts the question service on top of three other rigs: the study hosts answer its requests, the
 * client rig carries them, and the local rig supplies database, connectivity, secure store and
 * sync. startQuizService joins these through callbacks that look up the database and the clock
 * when they are called. Tests then steer from outside, by moving the clock, switching connectivity
 * or setting a fault on both hosts, and read the effect from the request logs, the sync queue and
 * the recorded searches. The three rigs are held by reference, so they must outlive this object,
 * and the sync must still exist when stopQuizService runs.
 */
#pragma once

#include "core/api/env.h"
#include "core/offline/download_service.h"
#include "features/qbank/services/offline_question_search.h"
#include "features/qbank/services/quiz_service.h"

#include "support/local_sync_rig.h"
#include "support/study_rig.h"
#include "support/sync_client_rig.h"
#include "support/wait_for.h"

#include "qbank_routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

inline const QString kStep1 = QStringLiteral("step1");
inline const QString kStep2 = QStringLiteral("step2");

// The offline index stands in as a recorder that answers one fixed hit.
class RecordingSearch : public OfflineQuestionSearch {
public:
    QCoro::Task<ApiResult<QList<QuestionSearchResult>>> search(QString bankKey, QString query, int offset) override
    {
        // One string per search, such as "step1|heart|20" for offset 20, so a test compares bank,
        // query and offset at once.
        calls.append(bankKey + u'|' + query + u'|' + QString::number(offset));
        // Nothing is awaited before this, so the task is already complete when the call returns.
        co_return ApiResult<QList<QuestionSearchResult>>::success(
            {QuestionSearchResult{7, QStringLiteral("Local"), QStringLiteral("…hit…")}});
    }
    QStringList calls;
};

// The question routes on both hosts of a StudyRig, and the download and question services over a SyncClientRig's
// client and a LocalSyncRig's database and sync, with a clock the test moves.
class QuizServiceRig {
public:
    // qbank is declared before the rig references and so is initialised first; it takes the
    // backend from the parameter, not from m_study.
    QuizServiceRig(StudyRig &study, SyncClientRig &client, LocalSyncRig &local)
        : qbank{study.backend, DemoBanks::generate(60)}
        , m_study(study)
        , m_client(client)
        , m_local(local)
    {
    }

    // Installs the question routes and makes the download and question services; call it once the sync runs.
    void startQuizService()
    {
        // Both hosts get the same routes object, so a request that moves to the fallback meets the
        // same banks.
        qbank.install(m_study.primary);
        qbank.install(m_study.fallback);
        // Made before the question service, because dependencies() copies the raw pointer held by
        // downloads. The client must exist by now, as it is dereferenced here.
        downloads = std::make_unique<DownloadService>(
            *m_client.api, [this] { return m_local.db.get(); }, m_local.connectivity, [this] { return now; });
        service = std::make_unique<QuizService>(dependencies(&search));
    }

    // Waits for the question service's background work and the sync run it started, then drops the service.
    void stopQuizService()
    {
        // Both conditions must hold in the same check: the service can be idle while a sync run it
        // asked for is still working. Without a service there is nothing to wait for, so a second
        // call does no harm.
        if (service) {
            EXPECT_TRUE(waitUntil([this] { return service->backgroundWork() == 0 && !m_local.sync->isBusy(); }));
        }
        service.reset();
    }

    // The rigs' parts, with the given offline search.
    QuizService::Dependencies dependencies(OfflineQuestionSearch *offlineSearch)
    {
        QuizService::Dependencies deps;
        deps.api = m_client.api.get();
        // Looked up at call time, so a database that is replaced later is the one returned.
        deps.db = [this] { return m_local.db.get(); };
        deps.connectivity = &m_local.connectivity;
        deps.now = [this] { return now; };
        deps.processNow = [this] {
            // Counted before the sync is asked, so syncRuns is the number of requests for a run,
            // whatever the sync does with them.
            ++syncRuns;
            m_local.sync->startProcessing();
        };
        deps.ownerEmail = [] { return StudyRig::demoEmail; };
        deps.offlineSearch = offlineSearch;
        deps.secureStore = &m_local.store;
        deps.downloads = downloads.get();
        return deps;
    }

    // A time-out fails the test (and throws here for a task with a value).
    template<typename T> auto done(QCoro::Task<T> task)
    {
        // After a time-out the optional is empty; the expectation only records that, and value()
        // below then throws.
        auto result = ::waitFor(std::move(task), std::chrono::seconds(30));
        EXPECT_TRUE(result.has_value());
        if constexpr (!std::is_void_v<T>)
            return std::move(result).value();
    }
    template<typename T> ApiResult<T> call(QCoro::Task<ApiResult<T>> task)
    {
        // Unlike done(), a time-out becomes an ordinary failed result here, so the test can go on
        // to its own checks.
        auto result = ::waitFor(std::move(task), std::chrono::seconds(30));
        if (!result)
            return ApiResult<T>::failure(ApiError{0, QStringLiteral("timed out"), QStringLiteral("test"), {}});
        return std::move(*result);
    }

    // A demo question of the service stored as a downloaded question.
    void download(const QString &stepKey, int step, int count)
    {
        const DemoBanks::Bank *bank = qbank.banks().bankByKey(stepKey);
        ASSERT_TRUE(bank);
        // Takes the first count questions in bank order; count must not exceed the size of the
        // bank.
        for (int i = 0; i < count; ++i) {
            const nlohmann::ordered_json &q = bank->questions[i];
            OfflineQuestionRow row;
            row.stepKey = stepKey;
            row.stepInt = step;
            row.questionId = q["id"].get<qint64>();
            row.title = QString::fromStdString(q["title"].get<std::string>());
            row.questionHtml = QString::fromStdString(q["question"].get<std::string>());
            row.explanationHtml = QString::fromStdString(q["explanation"].get<std::string>());
            row.answersJson = QString::fromStdString(q["answers"].dump());
            row.refsJson = QString::fromStdString(q["refs"].dump());
            // A list of correct answers is stored as JSON text, a single one as plain digits:
            // [0,2] becomes "[0,2]" and 2 becomes "2".
            row.corrAns = QString::fromStdString(q["corrAns"].is_array() ? q["corrAns"].dump()
                                                                         : std::to_string(q["corrAns"].get<qint64>()));
            row.isSata = q["isSATA"].get<bool>();
            row.subName = QString::fromStdString(q["subName"].get<std::string>());
            row.sysName = QString::fromStdString(q["sysName"].get<std::string>());
            row.pplTaken = q["pplTaken"].get<qint64>();
            row.corrTaken = q["corrTaken"].get<qint64>();
            // A question without media holds no string here, and get<std::string>() would throw on
            // it.
            if (q["mediaName"].is_string())
                row.mediaName = QString::fromStdString(q["mediaName"].get<std::string>());
            m_local.value(m_local.db->insertQuestion(row));
        }
    }

    // Uses the same zero-based bank order as download(), so index 0 is the first question stored
    // there. The bank must exist.
    qint64 questionId(const QString &stepKey, int index) const
    {
        return qbank.banks().bankByKey(stepKey)->questions[index]["id"].get<qint64>();
    }

    // Requests that reached either host whose path and query mention the text.
    int requestsMentioning(const QString &text) const
    {
        int n = 0;
        // The raw target is still percent-encoded, so the text must be given that way. A request
        // counts once however often it holds the text, but one repeated on the other host counts
        // again.
        for (const StudyServer *server : {&m_study.primary, &m_study.fallback})
            for (const ReceivedRequest &r : server->received())
                n += QString::fromUtf8(r.rawTarget).contains(text) ? 1 : 0;
        return n;
    }

    void clearLogs()
    {
        m_study.primary.clearReceived();
        m_study.fallback.clearReceived();
    }

    void setFault(StudyFault fault)
    {
        // Set on both hosts, so the client cannot get round the fault by falling back.
        m_study.primary.setFault(fault);
        m_study.fallback.setFault(fault);
    }

    void goOffline()
    {
        m_local.connectivityBackend.setTypes({ConnectionType::None});
        // The change may reach the connectivity service on a later event-loop turn, so wait until
        // it is visible.
        ASSERT_TRUE(waitUntil([this] { return !m_local.connectivity.isOnline(); }));
    }

    void goOnline()
    {
        m_local.connectivityBackend.setTypes({ConnectionType::Wifi});
        ASSERT_TRUE(waitUntil([this] { return m_local.connectivity.isOnline(); }));
    }

    std::vector<DbRow> ops(const char *type)
    {
        return m_local.sql(QStringLiteral("SELECT * FROM sync_queue WHERE op_type = ? ORDER BY id"),
                           {SqlValue(QString::fromLatin1(type))});
    }

    static nlohmann::ordered_json payloadOf(const DbRow &op)
    {
        return nlohmann::ordered_json::parse(op["payload"].get<std::string>());
    }

    QbankRoutes qbank;
    RecordingSearch search;
    // Stands still after construction until a test moves it.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    int syncRuns = 0;
    // Declared before service and therefore destroyed after it, as the service was given a raw
    // pointer to it.
    std::unique_ptr<DownloadService> downloads;
    std::unique_ptr<QuizService> service;

private:
    StudyRig &m_study;
    SyncClientRig &m_client;
    LocalSyncRig &m_local;
};
