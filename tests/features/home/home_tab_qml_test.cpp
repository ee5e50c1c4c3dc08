/*
 * Loads the Home tab's QML over real stats and flashcard repositories and checks its figures,
 * tiles, keyboard focus, navigation and empty states. The fixture builds a chain from client to
 * services to repositories and gives the app factories that return the fixture's own objects, so
 * the tab and the test share one database and one fake quiz repository. Tests put their rows or
 * scripted answers in place before loading the tab, because loading starts the reads. After that
 * they wait on the controller or on visible items, since the answers arrive through the event
 * loop.
 */
#include "features/flashcards/services/flashcard_service.h"
#include "features/home/presentation/continue_section_controller.h"
#include "features/home/presentation/home_controller.h"
#include "features/stats/data/stats_repository_impl.h"
#include "features/flashcards/data/flashcard_repository_impl.h"

#include "core/my_app.h"
#include "core/ui/navigator.h"
#include "core/offline/offline_db.h"
#include "core/util/local_time.h"
#include "features/stats/services/stats_service.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include "deck_routes.h"
#include "demo_banks.h"
#include "qbank_routes.h"
#include "core/storage/app_paths.h"
#include "features/qbank/models/qbank_category.h"
#include "support/fake_quiz_repository.h"
#include "support/offline_db_fixture.h"
#include "support/qml_rig.h"
#include "support/study_rig.h"
#include "support/sync_client_rig.h"
#include "support/wait_for.h"

namespace {
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// The Home tab offscreen, over the local study service (the demo account's analytics and the deck's counters over
// TLS) and a real SQLCipher file holding a block and a lecture. TORVANE_HOME_SHOTS=<folder> also writes the window's
// pictures there.
class HomeTabQmlTest : public OfflineDbFixture {
protected:
    void SetUp() override
    {
        OfflineDbFixture::SetUp();
        study.startHosts();
        // The same routes answer on both hosts, so a bank request gets the same reply whichever
        // host it reaches.
        qbank.install(study.primary);
        qbank.install(study.fallback);
        DeckRoutes::install(study.backend);
        qbank.addDemoAccount(StudyRig::demoEmail);
        client.startClient();
        // client.api is read as a plain pointer, so this has to follow startClient(); the client
        // keeps ownership and the services only borrow it.
        StatsService::Dependencies deps;
        deps.api = client.api.get();
        statsService = std::make_unique<StatsService>(deps);
        stats = std::make_unique<StatsRepositoryImpl>(*statsService);
        cardService = std::make_unique<FlashcardService>(FlashcardService::Dependencies{client.api.get()});
        cards = std::make_unique<FlashcardRepositoryImpl>(*cardService);

        // The factories return pointers to fixture members and give no ownership away. They have
        // to be set before rig.start(), which receives the finished set.
        MyApp::Deps app = rig.withoutSession();
        app.statsRepository = [this] { return stats.get(); };
        app.flashcardRepository = [this] { return cards.get(); };
        app.offlineDb = [this] { return &db(); };
        app.quizRepository = [this] { return &quiz; };
        rig.start(app);
    }

    void TearDown() override
    {
        // The app's factories hand out the database, so the app goes before the base class tears
        // it down. Waiting for the members' own destruction would be too late, as that happens
        // after TearDown() has returned.
        rig.app.reset();
        OfflineDbFixture::TearDown();
    }

    QQuickItem *loadTab() { return rig.load(QUrl(u"qrc:/Torvane/features/home/tabs/HomeTab.qml"_s)); }

    // Reads the controller that the QML itself holds. The result is null when the property is
    // missing or has another type.
    HomeController *home(QQuickItem *tab) const { return tab->property("controller").value<HomeController *>(); }

    // A failed ASSERT here ends only this helper: the test is marked as failed but runs on. The
    // target folder must already exist, because saving an image does not create it.
    void shoot(const QString &name)
    {
        const QByteArray folder = qgetenv("TORVANE_HOME_SHOTS");
        if (folder.isEmpty())
            return;
        // The pause lets the scene settle before the picture. It comes after the folder check, so
        // ordinary runs do not pay for it.
        QTest::qWait(400);
        const QImage image = rig.window.grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QString::fromLocal8Bit(folder) + u'/' + name));
    }

    // The order of these members matters: qbank and client are built from study, so study comes
    // first. Destruction runs backwards, which removes each repository before its service and both
    // services before the client.
    StudyRig study;
    QbankRoutes qbank{study.backend, DemoBanks::generate(120)};
    SyncClientRig client{study};
    std::unique_ptr<StatsService> statsService;
    std::unique_ptr<StatsRepositoryImpl> stats;
    std::unique_ptr<FlashcardService> cardService;
    std::unique_ptr<FlashcardRepositoryImpl> cards;
    FakeQuizRepository quiz;
    QmlRig rig{QSize(480, 900)};
};

TEST_F(HomeTabQmlTest, ShowsTheDemoAccountsFiguresTheTilesAndTheWeek)
{
    Json row = {{"local_id", "local-1"},
                {"step_key", "step1"},
                {"user_id", StudyRig::demoEmail.toStdString()},
                {"created_at", LocalTime::nowLocal().toStdString()},
                {"label", "Cardiology mix"},
                {"total_questions", 20}};
    value(db().upsertBlock(row));
    value(db().recordRecentLecture(3, 2, u"Heart sounds"_s, 4096, u"Boards"_s, u"Cardiology"_s, u"Valves"_s));

    QQuickItem *tab = loadTab();
    ASSERT_TRUE(tab) << rig.warningText().toStdString();
    HomeController *controller = home(tab);
    ASSERT_TRUE(controller);
    // A controller that has not begun to load is not loading either, so hasData() is asked for as
    // well.
    ASSERT_TRUE(waitUntil([&] { return controller->hasData() && !controller->loading(); }));
    QQuickItem *section = rig.findItem(u"continueSection"_s);
    ASSERT_TRUE(section);
    // The continue section is awaited separately, because the Home controller being done says
    // nothing about its tiles.
    ASSERT_TRUE(waitUntil([&] { return section->isVisible(); }));

    EXPECT_FALSE(controller->heroEmpty());
    EXPECT_TRUE(rig.findItem(u"homeRing"_s)->isVisible());
    EXPECT_FALSE(rig.findItem(u"heroSpinner"_s)->isVisible());
    EXPECT_TRUE(rig.findItem(u"weekGrid"_s)->isVisible());
    EXPECT_FALSE(rig.findItem(u"weekPlaceholders"_s)->isVisible());
    EXPECT_TRUE(rig.findItem(u"weekPill"_s)->isVisible());
    // Compared with the controller's own text and not a fixed figure, so this checks the binding
    // whatever the demo numbers are.
    EXPECT_EQ(rig.findItem(u"homeAccuracy"_s)->property("text").toString(), controller->accuracyText());
    EXPECT_TRUE(rig.findItem(u"lectureTile"_s)->isVisible());
    EXPECT_TRUE(rig.findItem(u"blockTile"_s)->isVisible());
    // Two tiles: squares side by side.
    QQuickItem *lecture = rig.findItem(u"lectureTile"_s);
    EXPECT_NEAR(lecture->width(), lecture->height(), 1.0);
    EXPECT_TRUE(controller->flashDue());
    shoot(u"home.png"_s);

    // The keyboard reaches the tiles: Tab from the list goes through the continue tiles to the today tiles.
    lecture->forceActiveFocus(Qt::TabFocusReason);
    QStringList reached;
    // Focus starts on lectureTile, so three presses name the three tiles after it. flashTile is
    // among them because cards are due, as checked above.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&rig.window, Qt::Key_Tab);
        reached.append(rig.focusedName());
    }
    EXPECT_EQ(reached, (QStringList{u"blockTile"_s, u"flashTile"_s, u"practiceTile"_s}));

    // A reload shows the placeholders again.
    QTest::keyClick(&rig.window, Qt::Key_F5);
    // Checked straight after the key press, with no wait: the reload has to set loading() at once,
    // and a wait here could let it finish unseen.
    EXPECT_TRUE(controller->loading());
    EXPECT_TRUE(rig.findItem(u"heroSpinner"_s)->isVisible());
    EXPECT_TRUE(rig.findItem(u"weekPlaceholders"_s)->isVisible());
    EXPECT_EQ(rig.findItem(u"homeHero"_s)->height(), 104);
    ASSERT_TRUE(waitUntil([&] { return !controller->loading(); }));

    rig.switchToDark();
    shoot(u"home_dark.png"_s);
    // Asked last, so that warnings from the reload and the dark theme count too.
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(HomeTabQmlTest, TheBlockTileOpensTheBanksHistoryWithTheBlockPickedOut)
{
    // The bank list's catalogue as the QBank tab saved it, and the block as its start wrote it.
    QBankCategory category;
    category.name = u"USMLE"_s;
    // The bank's key "step1" matches the step_key of the block written below.
    category.banks = {QBankModel{1, u"step1"_s, u"Step 1"_s, 120}};
    Json file = {{"ts", QDateTime::currentMSecsSinceEpoch()}, {"data", Json::array({category.toJson()})}};
    QFile cache(AppPaths::documents() + u"/qbank_cats_v1.json"_s);
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write(QByteArray::fromStdString(file.dump()));
    cache.close();
    // Taken once, so the offline row and the service's record carry exactly the same time.
    const QString created = LocalTime::nowLocal();
    value(db().upsertBlock(Json{{"local_id", "local-7"},
                                {"server_id", "1109"},
                                {"step_key", "step1"},
                                {"user_id", StudyRig::demoEmail.toStdString()},
                                {"created_at", created.toStdString()},
                                {"label", "Cardiology mix"},
                                {"total_questions", 20}}));
    // The same block as the service reports it: its id equals the row's server_id, and 6 of 20
    // questions are answered, so it is unfinished.
    BlockRecord record;
    record.id = u"1109"_s;
    record.label = u"Cardiology mix"_s;
    record.totalQuestions = 20;
    record.answeredCount = 6;
    record.createdAt = created;
    record.hasQuestionIds = true;
    quiz.getBlocksResult = [record] { return ApiResult<QList<BlockRecord>>::success({record}); };

    ASSERT_TRUE(rig.loadRoot());
    QQuickItem *tab = loadTab();
    ASSERT_TRUE(tab);
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up again on each pass, since the tile may not exist yet. The last result stays in
        // tile for the steps below.
        tile = rig.findItem(u"blockTile"_s);
        return tile && tile->isVisible();
    }));
    tile->forceActiveFocus(Qt::TabFocusReason);
    shoot(u"home_focus.png"_s);
    QTest::keyClick(&rig.window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return rig.app->navigator()->currentScreen() == u"BlockHistoryScreen"_s; }));
    const QVariantMap pushed = rig.app->navigator()->routes().last().properties;
    // The block is passed on by its server id, 1109, and not by its local id, local-7.
    EXPECT_EQ(pushed.value(u"highlightBlockId"_s).toString(), u"1109"_s);
    EXPECT_EQ(pushed.value(u"initialTab"_s).toInt(), 0);
    // The rig loaded the tab directly and the navigator did not push it, so it is hidden by hand
    // to leave the history in view.
    tab->setVisible(false);
    ASSERT_TRUE(waitUntil([&] { return rig.findItem(u"historyCard"_s) != nullptr; }));
    shoot(u"history.png"_s);
}

TEST_F(HomeTabQmlTest, AnEmptyDatabaseAndAFailedServiceGiveTheEmptyStatesWithoutAnError)
{
    // One source fails outright and the other succeeds with an empty list; no block or lecture is
    // stored either.
    study.primary.script("GET", u"/api/analytics"_s, ScriptedAnswer{500, {}, QByteArray("{}")}, 10);
    study.primary.script("GET", u"/api/anking/stats"_s, ScriptedAnswer{200, {}, QByteArray("[]")}, 10);
    QQuickItem *tab = loadTab();
    ASSERT_TRUE(tab);
    HomeController *controller = home(tab);
    // hasData() has to become true even though analytics failed, so a failure ends in the empty
    // state and not in endless loading.
    ASSERT_TRUE(waitUntil([&] { return controller->hasData() && !controller->loading(); }));
    EXPECT_TRUE(rig.findItem(u"heroEmpty"_s)->isVisible());
    EXPECT_FALSE(rig.findItem(u"homeRing"_s)->isVisible());
    EXPECT_FALSE(rig.findItem(u"weekPill"_s)->isVisible());
    EXPECT_FALSE(rig.findItem(u"continueSection"_s)->isVisible());
    EXPECT_FALSE(controller->hasError());
    EXPECT_EQ(controller->flashTitle(), u"All caught up"_s);
    // The caught-up tile takes no focus.
    QQuickItem *flash = rig.findItem(u"flashTile"_s);
    EXPECT_FALSE(flash->property("activeFocusOnTab").toBool());
    shoot(u"home_empty.png"_s);
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}
} // namespace
