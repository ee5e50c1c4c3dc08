/*
 * Sets up a DownloadService against local hosts and records what it does, so that tests can start
 * downloads and check states, files and side effects. SetUp starts the hosts, the client and the
 * sync side in that order, then installs the routes and builds the service from dependencies(). A
 * test calls start() or download(), and the emit observer appends each state to emitted, which
 * waitForPhase(), countOf() and phases() read. TearDown waits for background work before it
 * destroys the service and stops the sync side.
 */
#pragma once

#include "core/offline/download_service.h"
#include "core/offline/media/hardware_key_manager.h"
#include "core/offline/media/media_file_cipher.h"
#include "core/platform/platform_services.h"
#include "core/storage/app_paths.h"

#include "support/case_table.h"
#include "support/local_sync_rig.h"
#include "support/study_rig.h"
#include "support/sync_client_rig.h"
#include "support/wait_for.h"

#include "box_archive_routes.h"
#include "demo_media.h"
#include "qbank_routes.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// The local study service with the question, mirror, report and archive routes, a fresh SQLCipher database, and a
// download service over the real client, the real installer and a device key in a fake keyring; every state the
// service emits is recorded.
class DownloadFixture : public ::testing::Test, public StudyRig, public SyncClientRig, public LocalSyncRig {
public:
    static inline const QString kStep1 = QStringLiteral("step1");
    static inline const QString kStep3 = QStringLiteral("step3");
    static inline const QString kBank1 = QStringLiteral("Step 1");

    // The bases are built in the order they are listed, so each rig can take the one before it,
    // and the inherited backend exists before qbank and boxes use it.
    explicit DownloadFixture(int questionsPerBank = 120)
        : SyncClientRig(static_cast<StudyRig &>(*this))
        , LocalSyncRig(static_cast<SyncClientRig &>(*this))
        , qbank(backend, DemoBanks::generate(questionsPerBank))
        , boxes(backend)
    {
    }

    void SetUp() override
    {
        startHosts();
        // A fatal assertion inside a helper only returns from that helper, so each step is checked
        // before the next one builds on it.
        if (HasFatalFailure())
            return;
        startClient();
        if (HasFatalFailure())
            return;
        startSync();
        if (HasFatalFailure())
            return;
        qbank.install(primary);
        qbank.install(fallback);
        qbank.addArchives(boxes);
        // dependencies() hands out the raw pointer of keys, so keys must exist before the service
        // is made.
        keys = std::make_unique<HardwareKeyManager>(store);
        service = std::make_unique<DownloadService>(dependencies());
        service->setEmitObserver([this](const BankDownloadState &s) { emitted.append(s); });
    }

    void TearDown() override
    {
        // The handler sits in a process-wide instance, so one set by setFreeBytes() would
        // otherwise carry over into the next test.
        PlatformServices::instance().setMethodHandler(QStringLiteral("com.halvetic.halvetic/storage"), {});
        // Null when SetUp stopped early.
        if (service) {
            EXPECT_TRUE(waitUntil([this] { return service->backgroundWork() == 0; }, std::chrono::seconds(30)));
        }
        // The service holds raw pointers to the client and the keys, so it goes while they are
        // still there.
        service.reset();
        stopSync();
    }

    DownloadService::Dependencies dependencies()
    {
        DownloadService::Dependencies deps;
        deps.api = api.get();
        // Looked up on each call, so the service sees the database the fixture holds at that
        // moment.
        deps.db = [this] { return db.get(); };
        deps.connectivity = &connectivity;
        deps.signedInEmail = [] { return StudyRig::demoEmail; };
        deps.keys = keys.get();
        deps.syncTables = [this]() -> QCoro::Task<> {
            ++tableSyncs;
            co_return;
        };
        // Recorded as number and key, such as "1|step1".
        deps.pullSavedMedia = [this](qint64 stepInt, QString stepKey) -> QCoro::Task<> {
            pulls.append(QString::number(stepInt) + u'|' + stepKey);
            co_return;
        };
        deps.keepAwake = [this](bool on) { awakeSwitches.append(on); };
        deps.installer.extraCaCertificates = {StudyRig::root()};
        deps.installer.stopPoll = std::chrono::milliseconds(20);
        deps.installer.exitGrace = std::chrono::milliseconds(200);
        deps.pauseSettle = std::chrono::milliseconds(50);
        deps.cancelSettle = std::chrono::milliseconds(100);
        return deps;
    }

    // Starts a download of the bank that nobody waits for; `finished` counts the runs that ended.
    void start(const QString &key = kStep1, int step = 1, const QString &name = kBank1)
    {
        // The lambda captures nothing, because the coroutine outlives start(): parameters are
        // copied into its frame, while captures would be gone with the lambda.
        auto run = [](DownloadFixture *self, QString n, int s, QString k) -> QCoro::Task<> {
            co_await self->service->startDownload(n, s, k, StudyRig::demoEmail);
            // Counts a run whatever phase it ended in, so a test still has to check the outcome.
            ++self->finished;
        };
        m_tasks.spawn(run(this, name, step, key), QStringLiteral("test download"));
    }

    // Runs a download to its end.
    void download(const QString &key = kStep1, int step = 1, const QString &name = kBank1)
    {
        // Taken before the start, so a run that ends at once is noticed too.
        const int before = finished;
        start(key, step, name);
        ASSERT_TRUE(waitUntil([&] { return finished > before; }, std::chrono::seconds(60)));
    }

    // Counts from the start of the test, so a phase reached earlier satisfies it immediately. To
    // wait for a second occurrence, pass 2 for atLeast.
    bool waitForPhase(DownloadPhase phase, int atLeast = 1, std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        return waitUntil([&] { return countOf(phase) >= atLeast; }, timeout);
    }

    int countOf(DownloadPhase phase) const
    {
        int n = 0;
        for (const BankDownloadState &s : emitted)
            n += s.phase == phase ? 1 : 0;
        return n;
    }

    // The phases in order with neighbouring repeats folded: states in phases A, A, B, B, A give A,
    // B, A.
    QList<DownloadPhase> phases() const
    {
        QList<DownloadPhase> out;
        for (const BankDownloadState &s : emitted)
            if (out.isEmpty() || out.last() != s.phase)
                out.append(s.phase);
        return out;
    }

    // Asks the service rather than the recorded states. A read that times out adds a failure and
    // returns a default state, so the test goes on.
    BankDownloadState stored(const QString &key = kStep1, int step = 1, const QString &name = kBank1)
    {
        auto state = ::waitFor(service->getState(key, step, name), std::chrono::seconds(10));
        EXPECT_TRUE(state.has_value());
        return state.value_or(BankDownloadState{});
    }

    // The bank must exist and index must lie within its questions; neither is checked here.
    qint64 questionOf(int index, const QString &key = kStep1) const
    {
        return qbank.banks().bankByKey(key)->questions[index]["id"].get<qint64>();
    }

    std::optional<DbRow> bankRow(const QString &key = kStep1) { return value(db->getBankState(key)); }

    QList<SyncRoutes::Applied> reports(const char *path) const { return routes.appliedTo(QString::fromLatin1(path)); }

    static QStringList mediaFiles(int step)
    {
        return QDir(BoxMediaInstaller::mediaDirPath(step)).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    // Matches by prefix: for step 1, names that begin with box_1.
    static QStringList tempFiles(int step)
    {
        return QDir(AppPaths::temp()).entryList({QStringLiteral("box_%1*").arg(step)}, QDir::Files);
    }

    // Makes the platform report this much free space until TearDown removes the handler; other
    // storage methods get an invalid QVariant.
    void setFreeBytes(qint64 free)
    {
        PlatformServices::instance().setMethodHandler(QStringLiteral("com.halvetic.halvetic/storage"),
                                                      [free](const QString &method, const QVariantMap &) {
                                                          return method == u"freeBytes" ? QVariant(free) : QVariant();
                                                      });
    }

    QbankRoutes qbank;
    BoxArchiveRoutes boxes;
    std::unique_ptr<HardwareKeyManager> keys;
    std::unique_ptr<DownloadService> service;
    QList<BankDownloadState> emitted;
    int tableSyncs = 0;
    int finished = 0;
    QStringList pulls;
    // The keep-awake switches in the order the service made them, true for on.
    QList<bool> awakeSwitches;

private:
    // Declared last and so destroyed first, before the members that its coroutines reach through
    // self.
    DetachedTasks m_tasks;
};
