/*
 * Tests what happens around a single bank: opening it from the tab, starting a quiz from its
 * bookmarks and resetting it. The controllers share one navigator, dialog host and snackbar host,
 * which the tests read to see the page pushed, the question asked and the message shown. Ownership
 * and downloaded rows live in the fixture's database, so effects are checked with queries and not
 * through the controllers. Repository answers come on a later turn; tests therefore wait for a
 * visible effect or an idle controller before they check anything, and the teardown waits for the
 * fake before the database fixture is taken down.
 */
#include "features/qbank/presentation/controllers/block_setup_controller.h"
#include "features/qbank/presentation/controllers/qbank_bookmarks_controller.h"
#include "features/qbank/presentation/controllers/qbank_controller.h"
#include "features/qbank/presentation/controllers/qbank_reset_controller.h"

#include "core/app_services.h"
#include "core/offline/media/box_media_installer.h"
#include "core/offline/offline_db.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "features/qbank/data/block_filter_store.h"
#include "features/qbank/presentation/quiz_route.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "support/case_table.h"
#include "support/fake_qbank_repository.h"
#include "support/fake_quiz_repository.h"
#include "support/log_capture.h"
#include "support/offline_db_fixture.h"
#include "support/wait_for.h"

namespace {
using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

// Opening banks, their bookmarks and their reset over a real SQLCipher file, a window-less navigator and dialog host,
// and fake repositories that answer on a later turn.
class QBankOpenTest : public OfflineDbFixture {
protected:
    void SetUp() override
    {
        OfflineDbFixture::SetUp();
        // The names are registered with empty addresses: the tests only look at the route stack
        // and need no page to load.
        for (const char *name : {"MainShell", "BlockSetupScreen", "QbankBookmarksScreen", "QuizScreen", "QuizRoute"})
            navigator.registerScreen(QString::fromLatin1(name), QUrl());
        // The root page. A pushed page therefore makes the depth 2, and a bank that stays closed
        // leaves MainShell as the current screen.
        navigator.replaceAll(u"MainShell"_s);
        qbank.getOfflineSizesResult = [] { return QMap<qint64, qint64>{{1, 1024}}; };
    }

    // A background refresh may still wait for the fake when a test ends.
    void TearDown() override
    {
        EXPECT_TRUE(waitUntil([this] { return qbank.pending == 0; }));
        OfflineDbFixture::TearDown();
    }

    AppServices services()
    {
        AppServices s;
        s.qbank = Lazy<QBankRepository>(&qbank);
        s.quiz = Lazy<QuizRepository>(&quiz);
        s.offlineDb = Lazy<OfflineDb>(&db());
        s.navigator = &navigator;
        s.dialogs = &dialogs;
        s.snackbars = &snackbars;
        return s;
    }

    std::unique_ptr<QBankController> tab()
    {
        auto c = std::make_unique<QBankController>(services());
        // The signed-in address, which opening a bank compares with the owner stored for the
        // download.
        c->setEmailSource([] { return std::optional(u"me@x.org"_s); });
        QBankCategory category;
        category.name = u"Licensing"_s;
        category.banks = {QBankModel{1, u"step1"_s, u"Step 1"_s, 10}, QBankModel{2, u"step2"_s, u"Step 2"_s, 20}};
        qbank.loadCachedCategoriesResult = [category] { return std::optional(QList<QBankCategory>{category}); };
        qbank.fetchCategoriesResult = [category] {
            return ApiResult<QList<QBankCategory>>::success(QList<QBankCategory>{category});
        };
        EXPECT_TRUE(waitFor(c->load()));
        return c;
    }

    QString screen() const { return navigator.currentScreen(); }
    // The number of downloaded questions left for a bank, read from the table itself.
    int questionsOf(const QString &key)
    {
        return int(query(u"SELECT question_id FROM offline_questions WHERE step_key = ?"_s, {key}).size());
    }

    FakeQBankRepository qbank;
    FakeQuizRepository quiz;
    DialogHost dialogs;
    Navigator navigator{&dialogs};
    SnackbarHost snackbars;
};

TEST_F(QBankOpenTest, AnotherAccountsDownloadAsksFirstAndOnlyRemoveClearsItsRowsAndMedia)
{
    insertBank(u"step1"_s, 1);
    insertQuestion(question(u"step1"_s, 1, 101));
    // An owner other than the signed-in account, which is what makes the opening stop and ask.
    value(db().setBankOwner(u"step1"_s, u"other.person@x.org"_s));
    // The media folder goes by the bank's number, while the rows and the owner go by its key.
    const QString media = BoxMediaInstaller::mediaDirPath(1);
    ASSERT_TRUE(QDir().mkpath(media));
    QFile file(media + u"/a.png"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto controller = tab();

    // Cancel keeps everything.
    controller->openBank(0, 0);
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }));
    const DialogRequest asked = dialogs.openRequests().first();
    EXPECT_EQ(asked.title, u"Downloaded by another account"_s);
    // The name before the @ has 12 characters: two stay and ten become stars, so the full address
    // of the other account is not shown.
    EXPECT_TRUE(asked.text.contains(u"(ot**********@x.org)."_s)) << asked.text.toStdString();
    EXPECT_EQ(asked.buttons, (QStringList{u"Cancel"_s, u"Remove download"_s}));
    // The answer is the index of the button: 0 is Cancel and 1 is Remove download.
    dialogs.answer(dialogs.lastId(), 0);
    // The opening goes on after the dialog is answered, so the checks wait until none is running.
    ASSERT_TRUE(waitUntil([&] { return controller->openings() == 0; }));
    EXPECT_EQ(questionsOf(u"step1"_s), 1);
    EXPECT_TRUE(QDir(media).exists());
    EXPECT_EQ(screen(), u"MainShell"_s);

    // Remove clears the rows and the media folder, asks for the sizes again and says so; the bank stays closed.
    qbank.calls.clear();
    controller->openBank(0, 0);
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }));
    dialogs.answer(dialogs.lastId(), 1);
    // The sizes are asked for again after the removal. Waiting for that call as well makes sure
    // the checks below see the finished removal.
    ASSERT_TRUE(waitUntil([&] { return controller->openings() == 0 && qbank.calls.contains(u"getOfflineSizes"_s); }));
    EXPECT_EQ(questionsOf(u"step1"_s), 0);
    EXPECT_FALSE(QDir(media).exists());
    EXPECT_EQ(snackbars.text(), u"Download removed. You can download it again."_s);
    EXPECT_EQ(screen(), u"MainShell"_s);
}

TEST_F(QBankOpenTest, ADownloadWithoutAnOwnerIsAdoptedAndOpensTheSetupPageOnce)
{
    // The bank is downloaded but no owner is stored for it, unlike in the test before.
    insertBank(u"step2"_s, 2);
    insertQuestion(question(u"step2"_s, 2, 201));
    auto controller = tab();
    controller->openBank(0, 1);
    controller->openBank(0, 1); // a second click while the first opening runs
    ASSERT_TRUE(waitUntil([&] { return screen() == u"BlockSetupScreen"_s; }));
    // The root and one setup page: the second click must not push another one.
    EXPECT_EQ(navigator.depth(), 2);
    EXPECT_EQ(dialogs.count(), 0);
    // Opening the download has stored the signed-in address as its owner, without asking.
    EXPECT_EQ(value(db().bankOwner(u"step2"_s)), std::optional(u"me@x.org"_s));
    const QBankModel pushed = navigator.routes().constLast().properties.value(u"bank"_s).value<QBankModel>();
    EXPECT_EQ(pushed.key, u"step2"_s);
    navigator.pop();
    // Lets the first opening end, so the next click is not made while one is still running.
    ASSERT_TRUE(waitUntil([&] { return controller->openings() == 0; }));
    // A bank nobody downloaded opens directly too.
    controller->openBank(0, 0);
    ASSERT_TRUE(waitUntil([&] { return screen() == u"BlockSetupScreen"_s; }));
}

// ---- bookmarks

class QbankBookmarksTest : public QBankOpenTest {
protected:
    // A started bookmarks page for step1 whose first load has finished. The bank must be set
    // before start(), which loads the favourites.
    std::unique_ptr<QbankBookmarksController> bookmarks()
    {
        auto c = std::make_unique<QbankBookmarksController>(services());
        c->setBank(QBankModel{1, u"step1"_s, u"Step 1"_s, 10});
        c->start();
        // Waits for data and for an idle controller, so it needs a successful answer; an empty
        // list counts as data too.
        EXPECT_TRUE(waitUntil([&] { return c->hasData() && c->runningCount() == 0; }));
        return c;
    }
};

TEST_F(QbankBookmarksTest, CardsShowThePreviewAndTwoQuickOpeningsMakeOneBlockAndReloadAfterTheQuiz)
{
    quiz.getQbankFavsResult = [] {
        // Covers the loose forms an entry can take: a fractional id, which is cut to 11, an empty
        // preview and a missing one. The last two show the same placeholder.
        return std::vector<Json>{Json{{"id", 11.9}, {"preview", "A 20-year-old"}}, Json{{"id", 12}, {"preview", ""}},
                                 Json{{"id", 13}}};
    };
    quiz.startBlockResult = [] { return ApiResult<QString>::success(u"local-1"_s); };
    auto controller = bookmarks();
    const auto &rows = controller->rowModel().rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].previewText, u"A 20-year-old…"_s);
    EXPECT_EQ(rows[0].questionId, 11);
    EXPECT_EQ(rows[1].previewText, u"(No preview)"_s);
    EXPECT_EQ(rows[2].previewText, u"(No preview)"_s);

    quiz.calls.clear();
    // Both lists are cleared together, because the position of a name in calls is used below as
    // the index into received.
    quiz.received.clear();
    controller->open(0);
    controller->open(0);
    // The row is marked before the repository answers, and the second click falls into this time.
    EXPECT_TRUE(controller->rowModel().at(0).opening);
    ASSERT_TRUE(waitUntil([&] { return screen() == quizRouteName(); }));
    EXPECT_EQ(quiz.calls.count(u"startBlock"_s), 1);
    const FakeCall start = quiz.received.at(quiz.calls.indexOf(u"startBlock"_s));
    EXPECT_EQ(start.arguments.at(0).toString(), u"Bookmarked"_s);
    // The new block holds only the chosen bookmark, not the whole list.
    EXPECT_EQ(start.arguments.at(1).value<QList<qint64>>(), QList<qint64>{11});
    EXPECT_EQ(start.arguments.at(2).toString(), u"step1"_s);
    // The quiz page is wrapped in a route of its own, so its arguments lie one level deeper, under
    // screenProperties.
    const QVariantMap quizScreen = navigator.routes().constLast().properties.value(u"screenProperties"_s).toMap();
    EXPECT_EQ(quizScreen.value(u"blockId"_s).toString(), u"local-1"_s);
    EXPECT_EQ(quizScreen.value(u"mode"_s).toString(), u"tutor"_s);

    quiz.calls.clear();
    quiz.received.clear();
    navigator.pop();
    // Leaving the quiz loads the bookmarks again, since they may have changed there, and frees the
    // row for another opening.
    ASSERT_TRUE(waitUntil([&] { return quiz.calls.contains(u"getQbankFavs"_s) && controller->runningCount() == 0; }));
    EXPECT_FALSE(controller->rowModel().at(0).opening);
    // Every opening makes a new block.
    controller->open(0);
    ASSERT_TRUE(waitUntil([&] { return screen() == quizRouteName(); }));
    // The calls were cleared before the pop, so this one start belongs to the second opening.
    EXPECT_EQ(quiz.calls.count(u"startBlock"_s), 1);
}

TEST_F(QbankBookmarksTest, AMissingIdAndAStartWithoutABlockIdEachSayWhyAndOpenNothing)
{
    quiz.getQbankFavsResult = [] {
        // An id of 0 and no id at all are both treated as missing; only the third entry can be
        // opened.
        return std::vector<Json>{Json{{"id", 0}}, Json{{"preview", "x"}}, Json{{"id", 7}}};
    };
    auto controller = bookmarks();
    for (int row : {0, 1}) {
        controller->open(row);
        ASSERT_TRUE(waitUntil([&] { return !snackbars.text().isEmpty() && controller->runningCount() == 0; }));
        EXPECT_EQ(snackbars.text(), QbankBookmarksController::kMissingId);
        snackbars.hide();
        // Empties the text, or the wait in the next round would be met by the old message at once.
        snackbars.show(QString());
    }
    EXPECT_FALSE(quiz.calls.contains(u"startBlock"_s));

    // A success with an empty block id is handled like a failure, because there is no block the
    // quiz could open.
    for (const auto &answer :
         {ApiResult<QString>::success(QString()), ApiResult<QString>::failure(ApiError{0, u"x"_s, u"network"_s, {}})}) {
        quiz.startBlockResult = [answer] { return answer; };
        snackbars.show(QString());
        controller->open(2);
        ASSERT_TRUE(waitUntil([&] { return !snackbars.text().isEmpty() && controller->runningCount() == 0; }));
        EXPECT_EQ(snackbars.text(), QbankBookmarksController::kOpenFailed);
        // The mark is taken back after a failed start, which the second round needs to open the
        // same row again.
        EXPECT_FALSE(controller->rowModel().at(2).opening);
        EXPECT_EQ(screen(), u"MainShell"_s);
    }
}

TEST_F(QbankBookmarksTest, NoBookmarksIsTheEmptyViewNotAnError)
{
    // A successful answer without entries, which must be kept apart from a failed load.
    quiz.getQbankFavsResult = [] { return std::vector<Json>{}; };
    auto controller = bookmarks();
    EXPECT_TRUE(controller->rowModel().isEmpty());
    EXPECT_FALSE(controller->hasError());
}

// ---- reset

class QbankResetTest : public QBankOpenTest {
protected:
    // A reset controller for step1, moved on to the password step. The counter is written through
    // the pointer, so it must be declared before the controller and outlive it.
    std::unique_ptr<QbankResetController> reset(int *reloads)
    {
        auto c = std::make_unique<QbankResetController>(services(), u"step1"_s, u"Step 1"_s);
        c->setReloadHook([reloads] { ++*reloads; });
        c->proceed();
        return c;
    }
};

TEST_F(QbankResetTest, BlanksSendNothingAndFailuresShowTheServicesTextOrTheDefault)
{
    int reloads = 0;
    auto controller = reset(&reloads);
    // Blanks alone are cut to an empty password, which is rejected before the repository is asked.
    ASSERT_TRUE(waitFor(controller->reset(u"   "_s)));
    EXPECT_EQ(controller->error(), QbankResetController::kEmptyPassword);
    EXPECT_TRUE(qbank.calls.isEmpty());

    struct Case {
        const char *name;
        QbankReset answer;
        QString shown;
    };
    // A refused and a failed reset are shown alike: the service's text when there is one,
    // otherwise the default.
    const QList<Case> cases{
        {"WrongPassword", {QbankReset::Outcome::refused, u"Incorrect password."_s}, u"Incorrect password."_s},
        {"OkMissing", {QbankReset::Outcome::refused, {}}, QbankResetController::kFailed},
        {"ServerDownWithText", {QbankReset::Outcome::failed, u"Maintenance"_s}, u"Maintenance"_s},
        {"NoConnection", {QbankReset::Outcome::failed, {}}, QbankResetController::kFailed},
    };
    forEachCase(cases, [&](const Case &c) {
        qbank.resetQbankResult = [c] { return c.answer; };
        ASSERT_TRUE(waitFor(controller->reset(u"pw "_s)));
        EXPECT_EQ(controller->error(), c.shown);
        EXPECT_FALSE(controller->busy());
        // The dialog stays on the password step after a failure and is no longer busy, so another
        // try is possible. The loop relies on this by using one controller for all its cases.
        EXPECT_EQ(controller->step(), 2);
        // The 2 is the length of "pw"; with the blank kept it would be 3.
        EXPECT_EQ(qbank.received.last().arguments, (QVariantList{u"step1"_s, 2})); // the trailing blank cut
    });
    // None of the failures may run the reload hook.
    EXPECT_EQ(reloads, 0);
}

TEST_F(QbankResetTest, SuccessClearsTheBanksRowsAndFilterEntriesKeepsOtherBanksAndReloads)
{
    // One block for the bank that is reset and one for another bank, which has to survive.
    insertBlock(u"L1"_s, u"step1"_s);
    insertBlock(u"L2"_s, u"step2"_s);
    insertResponse(u"L1"_s, 5, u"step1"_s, true);
    // The save may time out or report false; value_or turns both into a failed check, so the test
    // does not go on without its entries.
    ASSERT_TRUE(waitFor(BlockFilterStore::save(u"L1"_s, u"1"_s, u"2"_s)).value_or(false));
    ASSERT_TRUE(waitFor(BlockFilterStore::save(u"L2"_s, u"3"_s, u"4"_s)).value_or(false));
    int reloads = 0;
    auto controller = reset(&reloads);
    bool closed = false;
    QObject::connect(controller.get(), &QbankResetController::succeeded, [&] { closed = true; });
    qbank.resetQbankResult = [] { return QbankReset{QbankReset::Outcome::done, {}}; };
    ASSERT_TRUE(waitFor(controller->reset(u"pw"_s)));
    EXPECT_TRUE(closed);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(snackbars.text(), QbankResetController::kDone);
    EXPECT_TRUE(query(u"SELECT local_id FROM local_blocks WHERE step_key = 'step1'"_s).empty());
    EXPECT_EQ(query(u"SELECT local_id FROM local_blocks WHERE step_key = 'step2'"_s).size(), 1u);
    const auto filters = waitFor(BlockFilterStore::loadAllRaw());
    ASSERT_TRUE(filters);
    // Filter entries are stored by block id and not by bank, so the entry of L1 has to be removed
    // through the block it belongs to.
    EXPECT_FALSE(filters->contains(u"L1"_s));
    EXPECT_TRUE(filters->contains(u"L2"_s));
}

TEST_F(QbankResetTest, TheSetupPagesDialogRunsTheReloadHookAfterASuccess)
{
    BlockSetupController setup(services());
    // The bank arrives as a QVariant, the form in which a route hands over its properties.
    setup.setBankValue(QVariant::fromValue(QBankModel{1, u"step1"_s, u"Step 1"_s, 10}));
    EXPECT_EQ(setup.countText(), u"10 Qs"_s);
    setup.showResetDialog();
    // The dialog and its controller are both needed below, so the test waits for the two together.
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1 && setup.resetController(); }));
    // The dialog cannot be closed by a click outside it; it has to be answered.
    EXPECT_FALSE(dialogs.openRequests().first().dismissible);
    qbank.resetQbankResult = [] { return QbankReset{QbankReset::Outcome::done, {}}; };
    setup.resetController()->proceed();
    ASSERT_TRUE(waitFor(setup.resetController()->reset(u"pw"_s)));
    // Nothing else has loaded the bank's data in this test, so the one load comes from the hook
    // after the reset.
    EXPECT_EQ(setup.metaLoads(), 1);
    // The dialog's content closes it on success; here the host stands in for it.
    dialogs.answer(dialogs.lastId(), true);
    // The page drops the reset controller once the dialog is closed, so its pointer must not be
    // kept beyond that.
    ASSERT_TRUE(waitUntil([&] { return !setup.resetController(); }));
}
} // namespace
