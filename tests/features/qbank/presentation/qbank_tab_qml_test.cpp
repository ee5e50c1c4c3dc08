/*
 * Drives the reset dialog, the question bank tab and the foreign bank alert as real QML in a test
 * window, with keys and clicks going in and focus, texts and controller state read back. Two
 * fixtures build a controller over a fake repository whose result functions decide what the
 * service answers; the last test needs only the rig and a dialog host. The rig has to be started
 * before its app is used, and the QML gets the controller as an initial property. Work finishes
 * asynchronously, so a step waits for a visible condition before the next key is sent.
 */
#include "features/qbank/presentation/controllers/qbank_controller.h"
#include "features/qbank/presentation/controllers/qbank_reset_controller.h"

#include "core/app_services.h"
#include "core/my_app.h"
#include "core/ui/dialog_host.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include "support/fake_qbank_repository.h"
#include "support/qml_rig.h"
#include "support/wait_for.h"

namespace {
using namespace Qt::Literals::StringLiterals;

// The reset dialog in the window's dialog layer, over a fake repository.
class ResetDialogQmlTest : public ::testing::Test {
protected:
    // A failed ASSERT in here ends the setup, and GoogleTest then skips the test body, so the
    // tests may rely on the root being loaded and the controller existing.
    void SetUp() override
    {
        rig.start();
        ASSERT_TRUE(rig.loadRoot());
        AppServices services;
        services.qbank = Lazy<QBankRepository>(&repository);
        // This is the app's own snackbar host, so a message the controller posts can be read back
        // through rig.app.
        services.snackbars = rig.app->snackbars();
        reset = std::make_unique<QbankResetController>(services, u"step1"_s, u"Step 1"_s);
    }

    // Shows the dialog and returns its root item once it can take keys. The NavResult is kept in
    // the fixture so that a test can read the answer after the dialog has closed. Callers must
    // check for null, because a timeout is only recorded here and does not stop the test.
    QQuickItem *open()
    {
        const QUrl url = rig.app->navigator()->popupUrl(u"ResetQbankDialog"_s);
        // The dialog gets a raw pointer; the fixture keeps ownership, so the controller has to
        // stay alive for as long as the dialog is shown.
        result = rig.app->dialogs()->showDialog(url, {{u"reset"_s, QVariant::fromValue(reset.get())}}, false);
        QQuickItem *dialog = nullptr;
        // Finding the item is not enough: a Qt Quick popup reports "opened" only when its enter
        // transition is over, and keys sent earlier could miss it. EXPECT is used because ASSERT
        // cannot appear in a function that returns a value.
        EXPECT_TRUE(waitUntil([&] {
            dialog = rig.findItem(u"ResetQbankDialog"_s);
            const QList<QObject *> popups = rig.visiblePopups();
            return dialog && popups.size() == 1 && popups.first()->property("opened").toBool();
        }));
        return dialog;
    }

    void key(Qt::Key k) { QTest::keyClick(&rig.window, k); }

    QmlRig rig;
    FakeQBankRepository repository;
    std::unique_ptr<QbankResetController> reset;
    // Becomes null by itself if the NavResult is deleted, which is why it is checked before its
    // answer is read.
    QPointer<NavResult> result;
};

TEST_F(ResetDialogQmlTest, TheKeyboardAloneWalksBothStepsAndAWrongPasswordShowsTheServicesText)
{
    QQuickItem *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title").toString(), u"Reset Step 1"_s);
    EXPECT_EQ(rig.focusedName(), u"resetContinue"_s);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return reset->step() == 2; }));
    EXPECT_EQ(dialog->property("title").toString(), u"Confirm Reset"_s);
    EXPECT_EQ(rig.focusedName(), u"resetPassword"_s);

    // The refusal has to be in place before Return submits the password.
    repository.resetQbankResult = [] { return QbankReset{QbankReset::Outcome::refused, u"Incorrect password."_s}; };
    for (const char c : std::string("wrong "))
        QTest::keyClick(&rig.window, c);
    key(Qt::Key_Return);
    // Not being busy also holds before the request has begun, so the wait needs the error text as
    // well to know that the answer has arrived.
    ASSERT_TRUE(waitUntil([&] { return !reset->busy() && !reset->error().isEmpty(); }));
    EXPECT_EQ(reset->error(), u"Incorrect password."_s);
    QQuickItem *error = QmlRig::findIn(dialog, u"resetError"_s);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    // Six characters were typed, "wrong" and a blank, and the fake recorded 5 beside the bank's
    // id: the length after trimming, not the password.
    EXPECT_EQ(repository.received.last().arguments, (QVariantList{u"step1"_s, 5})); // the blank was cut

    // Escape is Back, then Cancel; the field is emptied on the way.
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return reset->step() == 1; }));
    EXPECT_TRUE(QmlRig::findIn(dialog, u"resetPassword"_s)->property("text").toString().isEmpty());
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return rig.app->dialogs()->count() == 0; }));
    // Checked last so that it covers the QML of both steps and of the closing.
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

TEST_F(ResetDialogQmlTest, ClosingTheDialogGivesTheKeyboardBackToWhatHadIt)
{
    // A page with a focusable button stands in for whatever the user was on before the dialog
    // opened.
    QQuickItem *page = rig.loadQml(R"(
import QtQuick
import QtQuick.Controls
Item {
    Button { objectName: "opener"; focus: true; text: "Reset this QBank" }
}
)");
    ASSERT_TRUE(page);
    QQuickItem *opener = QmlRig::findIn(page, u"opener"_s);
    // The button must hold the active focus before the dialog opens, otherwise there would be
    // nothing to give back; the next assertion makes sure of it.
    opener->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(rig.focusedName(), u"opener"_s);
    ASSERT_TRUE(open());
    EXPECT_EQ(rig.focusedName(), u"resetContinue"_s);
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return rig.app->dialogs()->count() == 0; }));
    // Polled separately, because the dialog count reaching 0 does not by itself say that the focus
    // has already moved back.
    EXPECT_TRUE(waitUntil([&] { return rig.focusedName() == u"opener"_s; })) << qPrintable(rig.focusedName());
}

TEST_F(ResetDialogQmlTest, AClickOutsideDoesNothingAndTheBusyResetDisablesBackAndTheButton)
{
    QQuickItem *dialog = open();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(&rig.window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // That nothing happens cannot be waited for as a condition, so events run for 50 ms to give an
    // unwanted close time to show.
    QTest::qWait(50);
    EXPECT_EQ(rig.app->dialogs()->count(), 1);

    // Goes to the password step directly through the controller; the keyboard route is covered by
    // the first test.
    reset->proceed();
    repository.resetQbankResult = [] { return QbankReset{QbankReset::Outcome::done, {}}; };
    QQuickItem *submit = QmlRig::findIn(dialog, u"resetSubmit"_s);
    QQuickItem *back = QmlRig::findIn(dialog, u"resetBack"_s);
    ASSERT_TRUE(submit && back);
    EXPECT_EQ(submit->property("text").toString(), u"Reset QBank"_s);
    QmlRig::findIn(dialog, u"resetPassword"_s)->setProperty("text", u"pw"_s);
    // What the dialog shows while the request runs, seen when the busy state turns on.
    QStringList whileBusy;
    // Takes its snapshot inside the signal, since the busy state may be over before a polling wait
    // could see it. Qt calls slots in the order they were connected, so what the open dialog had
    // already bound to this signal is updated first. If the signal comes again while busy, the
    // later snapshot replaces the earlier one.
    QObject::connect(reset.get(), &QbankResetController::changed, reset.get(), [&] {
        if (!reset->busy())
            return;
        // Sent before the snapshot on purpose: the step recorded afterwards is still 2, which
        // shows that Escape did not go back.
        QTest::keyClick(&rig.window, Qt::Key_Escape); // not while it runs
        whileBusy = QStringList{submit->property("text").toString(), submit->isEnabled() ? u"enabled"_s : u"disabled"_s,
                                back->isEnabled() ? u"enabled"_s : u"disabled"_s, QString::number(reset->step())};
    });
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rig.app->dialogs()->count() == 0; }));
    // The pointer is tested before it is used, as the dialog has closed by now.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->answer(), std::optional<QVariant>(true));
    EXPECT_EQ(whileBusy, (QStringList{u"Resetting..."_s, u"disabled"_s, u"disabled"_s, u"2"_s}));
    EXPECT_EQ(rig.app->snackbars()->text(), QbankResetController::kDone);
}
// ---- the tab

class QBankTabQmlTest : public ::testing::Test {
protected:
    // Builds two sections, Licensing with two banks and no logo, and Rotations with one bank and a
    // logo address. The row counts in the tests follow from this: 2 closed headers, 4 rows with
    // the first section open, 5 with both.
    void SetUp() override
    {
        rig.start();
        AppServices services;
        services.qbank = Lazy<QBankRepository>(&repository);
        controller = std::make_unique<QBankController>(services);
        QBankCategory licensing;
        licensing.name = u"Licensing"_s;
        licensing.desc = u"Exams"_s;
        licensing.banks = {QBankModel{1, u"b1"_s, u"Step 1"_s, 10}, QBankModel{2, u"b2"_s, u"Step 2"_s, 20}};
        QBankCategory rotations;
        rotations.name = u"Rotations"_s;
        rotations.logoUrl = u"/static/logos/rotations.svg"_s;
        rotations.banks = {QBankModel{3, u"b3"_s, u"Internal Medicine"_s, 30}};
        const QList<QBankCategory> catalogue{licensing, rotations};
        // Both lambdas hold their own copy of the catalogue, because they are called after this
        // function's locals are gone. Cache and service give the same data, so the rows don't
        // depend on which answers first.
        repository.loadCachedCategoriesResult = [catalogue] { return std::optional(catalogue); };
        repository.fetchCategoriesResult = [catalogue] { return ApiResult<QList<QBankCategory>>::success(catalogue); };
        tab = rig.load(rig.app->navigator()->moduleUrl(u"features/home/tabs/QBankTab.qml"_s),
                       {{u"controller"_s, QVariant::fromValue(controller.get())}});
        ASSERT_TRUE(tab);
        controller->start();
        // Waiting for the pending calls too keeps a late answer from the start out of the test,
        // where it could rebuild rows or be mistaken for a later refresh.
        ASSERT_TRUE(waitUntil([&] { return controller->rowModel().rows().size() == 2 && repository.pending == 0; }));
    }

    // Lets calls still under way finish while the repository, the controller and the tab all
    // exist; the members are destroyed right after this.
    void TearDown() override
    {
        EXPECT_TRUE(waitUntil([this] { return repository.pending == 0; }));
    }

    // Handles queued events after the key, so that items created or focus moved in response are
    // there when the next line checks them.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&rig.window, k, modifiers);
        QCoreApplication::processEvents();
    }

    // Declared first: the controller outlives the tab that binds to it.
    FakeQBankRepository repository;
    std::unique_ptr<QBankController> controller;
    QmlRig rig;
    QQuickItem *tab = nullptr;
};

TEST_F(QBankTabQmlTest, TabWalksTheRowsInTheirVisualOrderAndEnterOpensASection)
{
    QmlRig::findIn(tab, u"qbankSearch"_s)->forceActiveFocus();
    key(Qt::Key_Tab);
    EXPECT_EQ(rig.focusedName(), u"qbankGuideRow"_s);
    key(Qt::Key_Tab);
    EXPECT_EQ(rig.focusedName(), u"qbankHeader_0"_s);
    key(Qt::Key_Return);
    // Two headers plus the two Licensing cards.
    ASSERT_EQ(controller->rowModel().rows().size(), 4);
    // The cards were created after the second header, yet they come right after their own.
    key(Qt::Key_Tab);
    EXPECT_EQ(rig.focusedName(), u"qbankCard_b1"_s);
    key(Qt::Key_Tab);
    EXPECT_EQ(rig.focusedName(), u"downloadButton"_s);
    key(Qt::Key_Tab);
    EXPECT_EQ(rig.focusedName(), u"qbankCard_b2"_s);
    // Going back is not the exact mirror of going forward: from the second card the focus lands on
    // the first card itself, passing over the download button between them.
    key(Qt::Key_Backtab, Qt::ShiftModifier); // what Shift+Tab arrives as
    EXPECT_EQ(rig.focusedName(), u"qbankCard_b1"_s);
    for (int i = 0; i < 4; ++i) // its control, the next card, its control, the next section
        key(Qt::Key_Tab);
    EXPECT_EQ(rig.focusedName(), u"qbankHeader_1"_s);
    key(Qt::Key_Space);
    // The four rows from before plus the single Rotations card, which also shows that opening one
    // section leaves the other open.
    EXPECT_EQ(controller->rowModel().rows().size(), 5);
    // The only warnings are of the logo that cannot be fetched here.
    for (const QString &warning : rig.warnings)
        EXPECT_TRUE(warning.contains(u"QQuickImage"_s)) << qPrintable(warning);
}

TEST_F(QBankTabQmlTest, TypingSearchesEscapeClearsAndAMissShowsTheQueryAsTyped)
{
    QQuickItem *search = QmlRig::findIn(tab, u"qbankSearch"_s);
    search->forceActiveFocus();
    for (const char c : std::string(" Step "))
        QTest::keyClick(&rig.window, c);
    // The query is trimmed while the field keeps what was typed. That matters below: " Step "
    // followed by X makes " Step X", which is trimmed to "Step X" with its inner blank intact.
    EXPECT_EQ(controller->query(), u"Step"_s);
    EXPECT_FALSE(QmlRig::findIn(tab, u"qbankGuideRow"_s)->isVisible());
    QQuickItem *hits = QmlRig::findIn(tab, u"qbankHits"_s);
    ASSERT_TRUE(hits);
    EXPECT_TRUE(hits->isVisible());
    // "Step 1" and "Step 2" match; "Internal Medicine" does not.
    EXPECT_EQ(hits->property("count").toInt(), 2);
    key(Qt::Key_Tab);
    EXPECT_EQ(rig.focusedName(), u"qbankCard_b1"_s);

    // Tab had moved the focus to a card, so the field needs it back before typing goes on.
    search->forceActiveFocus();
    for (const char c : std::string("X"))
        QTest::keyClick(&rig.window, c);
    QQuickItem *none = QmlRig::findIn(tab, u"qbankNoResults"_s);
    EXPECT_TRUE(none->isVisible());
    EXPECT_EQ(none->property("text").toString(), u"No results for \"Step X\"."_s);
    key(Qt::Key_Escape);
    EXPECT_EQ(controller->query(), QString());
    EXPECT_TRUE(search->property("text").toString().isEmpty());
    EXPECT_TRUE(QmlRig::findIn(tab, u"qbankCategories"_s)->isVisible());
    EXPECT_TRUE(QmlRig::findIn(tab, u"qbankGuideRow"_s)->isVisible());
}

TEST_F(QBankTabQmlTest, F5RefreshesTheCatalogueFromTheService)
{
    // Setting up the tab has already called the repository; without clearing, the wait below could
    // be met by an old fetch.
    repository.calls.clear();
    key(Qt::Key_F5);
    ASSERT_TRUE(waitUntil([&] { return repository.calls.contains(u"fetchCategories"_s) && repository.pending == 0; }));
    EXPECT_EQ(repository.received.last().arguments, QVariantList{true});
    EXPECT_EQ(controller->view(), u"list"_s);
}

TEST_F(QBankTabQmlTest, ACategoryWithoutAPictureShowsItsLetters)
{
    // Header 1 is Rotations, the section that has a logo address.
    QQuickItem *header = QmlRig::findIn(tab, u"qbankHeader_1"_s);
    ASSERT_TRUE(header);
    QQuickItem *letters = QmlRig::findIn(header, u"logoLetters"_s);
    ASSERT_TRUE(letters);
    // The address is on a host the tests never reach: the picture fails and the letters stay.
    EXPECT_TRUE(letters->isVisible());
    // The first two letters of "Rotations" in capitals.
    EXPECT_EQ(letters->property("text").toString(), u"RO"_s);
}
TEST(QBankForeignBankQmlTest, TheDialogShowsTheOwnersMaskAndEnterRemovesEscapeCancels)
{
    QmlRig rig{QSize(760, 900)};
    rig.start();
    ASSERT_TRUE(rig.loadRoot());
    // Each round opens a new alert and presses one key: Escape must give no value, Return the
    // value 1.
    for (const auto &[pressed, answer] :
         {std::pair{Qt::Key_Escape, std::optional<int>()}, std::pair{Qt::Key_Return, std::optional<int>(1)}}) {
        // The outer optional tells whether the alert has returned, the inner one holds its answer.
        // With a single optional, Escape's empty answer would look the same as no answer yet.
        std::optional<std::optional<int>> shown;
        // Takes the host and the output as parameters instead of captures, because a coroutine
        // copies its parameters into its frame but reaches captures through the lambda object.
        auto wait = [](DialogHost *dialogs, std::optional<std::optional<int>> *out) -> QCoro::Task<> {
            const QString owner = u"other.person@x.org"_s;
            DialogRequest request = QBankController::foreignBankDialog(owner);
            const std::optional<int> pressed = co_await dialogs->alert(std::move(request));
            *out = pressed;
        };
        // A QCoro task starts at once, so this call already runs up to the co_await and the alert
        // is requested before the wait below.
        auto running = wait(rig.app->dialogs(), &shown);
        // Asking for exactly one popup also makes the second round wait until the first alert has
        // gone.
        ASSERT_TRUE(waitUntil([&] {
            const QList<QObject *> popups = rig.visiblePopups();
            return popups.size() == 1 && popups.first()->property("opened").toBool();
        }));
        QTest::keyClick(&rig.window, pressed);
        ASSERT_TRUE(waitUntil([&] { return shown.has_value(); }));
        EXPECT_EQ(*shown, answer);
    }
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}
} // namespace
