/*
 * Loads QML screens, lists, sheets, an image viewer and icons into a test window, feeds them
 * mouse, wheel and key events, and checks what they show and call. Each fixture starts its rig
 * first. Simple components load from a string, while screens and sheets opened by the navigator or
 * the dialog host are written to a temporary file, since those take a URL. Results come back as
 * counters on the probe controller, QML properties or the answer of a sheet. What animation or
 * loading may delay is polled with waitUntil, and what must not happen is checked after a
 * settle().
 */
#include "core/my_app.h"
#include "core/state/theme_palette.h"
#include "core/ui/dialog_host.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"

#include <QImage>
#include <QJSEngine>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <optional>

#include "support/probe_screen_controller.h"
#include "support/qml_rig.h"
#include "support/wait_for.h"
#include "support/case_table.h"

namespace {
using namespace std::chrono_literals;

// Marks the object as owned by C++ before QML sees it, so the engine's garbage collector does not
// delete it. The controllers passed here are plain members of a fixture, and a delete from outside
// would hit memory that was not allocated on its own.
QVariant objectValue(QObject *object)
{
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return QVariant::fromValue(object);
}

// Lets a few frames pass.
void settle(std::chrono::milliseconds time = 100ms)
{
    // The condition never holds, so the wait runs its full time. This fits checks that something
    // did not happen, for which there is no condition to wait on.
    waitUntil([] { return false; }, time);
}

// A screen with a header, content and the state views, over the probe controller.
constexpr auto kProbeScreen = R"(
import QtQuick
import QtQuick.Controls
import Torvane
Screen {
    id: screen
    objectName: "probeScreen"
    emptyTitle: "Nothing here"
    emptyMessage: "Add something first."
    errorTitle: "Couldn't load"
    header: AppBar { title: "Probe"; subtitle: "Second line" }
    Rectangle { objectName: "probeContent"; anchors.fill: parent }
}
)";

// Base for the tests that put a component straight into the window with a controller the fixture
// owns. The test reads the controller's counters directly.
class ScreenKitTest : public ::testing::Test {
protected:
    void SetUp() override { rig.start(); }

    // Uses EXPECT because gtest's fatal ASSERT macros only compile in functions returning void. A
    // failed load therefore comes back as null, and a caller that goes on to use the screen has to
    // check it.
    QQuickItem *loadScreen(const QVariantMap &properties)
    {
        QQuickItem *screen = rig.loadQml(kProbeScreen, properties);
        EXPECT_TRUE(screen);
        return screen;
    }

    // Declared before the rig: the screens let go of them first.
    ProbeScreenController probe;
    // A second controller with its own counters, so a start caused by the first screen cannot be
    // mistaken for one caused by the second.
    ProbeScreenController still;
    QmlRig rig;
};

TEST_F(ScreenKitTest, TheControllerStartsOnceAfterTheFirstFrameAndNotWithoutAutoStart)
{
    QQuickItem *screen = loadScreen({{QStringLiteral("controller"), objectValue(&probe)}});
    ASSERT_TRUE(waitUntil([&] { return probe.starts == 1; }));
    // Asks for further frames after the start. A screen that started its controller on every
    // frame, not just the first, would now count past 1.
    screen->update();
    rig.window.requestUpdate();
    settle();
    EXPECT_EQ(probe.starts, 1);
    EXPECT_TRUE(probe.started());

    // With autoStart off this screen gets the same kind of frames as the first one, yet its
    // controller must stay at zero starts.
    loadScreen({{QStringLiteral("controller"), objectValue(&still)}, {QStringLiteral("autoStart"), false}});
    settle();
    EXPECT_EQ(still.starts, 0);
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

// The frame's other listeners (the program's own first-frame handler, which ends the start-up benchmark) hear the
// swap before the screen's work starts: QML handlers of a signal run before C++ ones, so the screen must not start
// its controller inside the swap.
TEST_F(ScreenKitTest, TheControllerStartsAfterTheSwapsOtherListenersHeardIt)
{
    // Stays empty until a swap is heard, so "no swap at all" and "a swap with zero starts" remain
    // two different results. Only the first swap writes it.
    std::optional<int> startsAtFirstSwap;
    // Connected before the screen is loaded, so the listener is in place for the first swap that
    // could set off the controller's start.
    QObject::connect(&rig.window, &QQuickWindow::frameSwapped, &rig.window, [&] {
        if (!startsAtFirstSwap)
            startsAtFirstSwap = probe.starts;
    });
    loadScreen({{QStringLiteral("controller"), objectValue(&probe)}});
    ASSERT_TRUE(waitUntil([&] { return probe.starts == 1; }));
    ASSERT_TRUE(startsAtFirstSwap);
    // Zero means that the controller had not started when this C++ listener ran, although the
    // start did follow, as the wait above showed.
    EXPECT_EQ(*startsAtFirstSwap, 0);
}

// One row of the table: the state given to the controller, the three screen properties set beside
// it, and the view that must result.
struct ViewCase {
    const char *name;
    // Without a value the test leaves the controller in the state it was constructed with.
    std::optional<AsyncState<QString>> state;
    bool keepsContentWithData;
    bool handlesState;
    bool empty;
    // Serves twice: it is compared with the screen's own view property, and it picks which of the
    // view items has to exist and be visible.
    const char *view;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ViewCase.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const ViewCase &c, std::ostream *os)
{
    *os << c.name;
}

// The loaded state from which other rows are derived. It is const, so reloading() and failed()
// give a new state and the rows sharing it do not affect each other.
const auto kData = AsyncState<QString>::success(QStringLiteral("rows"));

// Adds only the parameter interface, because ScreenKitTest already derives from testing::Test.
// TestWithParam would bring in that base a second time.
class ScreenViewTest : public ScreenKitTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ScreenViewTest, ShowsTheViewOfTheControllersState)
{
    const ViewCase &c = GetParam();
    // The state is set before the screen exists and autoStart is off, so the view follows from the
    // row alone and not from a start of the controller.
    if (c.state)
        probe.show(*c.state);
    QQuickItem *screen = loadScreen({{QStringLiteral("controller"), objectValue(&probe)},
                                     {QStringLiteral("keepsContentWithData"), c.keepsContentWithData},
                                     {QStringLiteral("handlesState"), c.handlesState},
                                     {QStringLiteral("empty"), c.empty},
                                     {QStringLiteral("autoStart"), false}});
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->property("view").toString(), QLatin1String(c.view));
    // Pairs the object name of an item with the view it belongs to. A new state view needs an
    // entry here, or its absence in the other cases goes unchecked.
    const std::pair<const char *, const char *> views[] = {
        {"screenLoading", "loading"}, {"screenError", "error"}, {"screenEmpty", "empty"}, {"probeContent", "content"}};
    // For the view "loading", screenLoading must exist and be visible, screenError and screenEmpty
    // must not exist, and probeContent must exist but be hidden.
    for (const auto &[item, view] : views) {
        QQuickItem *found = QmlRig::findIn(screen, QLatin1String(item));
        // Compares the characters through string_view. Two const char pointers compared directly
        // would only tell whether the addresses are equal.
        const bool shown = std::string_view(view) == c.view;
        // The content is always there; a state view exists only while it is shown.
        if (shown || std::string_view(view) == "content") {
            ASSERT_TRUE(found) << item;
        } else {
            EXPECT_FALSE(found) << item;
        }
        if (found) {
            EXPECT_EQ(found->isVisible(), shown) << item;
        }
    }
    if (std::string_view(c.view) == "error") {
        // The message comes from the failed state of the controller, while the title comes from
        // the screen's own errorTitle property.
        EXPECT_EQ(QmlRig::findIn(screen, QStringLiteral("errorText"))->property("text").toString(),
                  QStringLiteral("No internet connection."));
        EXPECT_EQ(QmlRig::findIn(screen, QStringLiteral("errorTitle"))->property("text").toString(),
                  QStringLiteral("Couldn't load"));
    }
    if (std::string_view(c.view) == "empty") {
        EXPECT_EQ(QmlRig::findIn(screen, QStringLiteral("emptyTitle"))->property("text").toString(),
                  QStringLiteral("Nothing here"));
    }
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

// The columns after the state are keepsContentWithData, handlesState and empty. The rows fix the
// order of precedence: a reload with data gives "loading" when the first flag is false and
// "content" when it is true, and loading wins over empty. With handlesState false the loading view
// is left out, but the empty flag still counts, so the same reload with empty set gives "empty".
INSTANTIATE_TEST_SUITE_P(
    States, ScreenViewTest,
    ::testing::Values(
        ViewCase{"nothingYet", std::nullopt, false, true, false, "content"},
        ViewCase{"firstLoad", AsyncState<QString>::initial().reloading(), false, true, false, "loading"},
        ViewCase{"failedFirstLoad", AsyncState<QString>::failure(QStringLiteral("No internet connection.")), false,
                 true, false, "error"},
        ViewCase{"data", kData, false, true, false, "content"},
        ViewCase{"reloadHidesData", kData.reloading(), false, true, false, "loading"},
        ViewCase{"reloadKeepsData", kData.reloading(), true, true, false, "content"},
        ViewCase{"failureHidesData", kData.failed(QStringLiteral("No internet connection.")), false, true, false,
                 "error"},
        ViewCase{"failureKeepsData", kData.failed(QStringLiteral("No internet connection.")), true, true, false,
                 "content"},
        ViewCase{"emptyData", kData, false, true, true, "empty"},
        ViewCase{"loadingWinsOverEmpty", kData.reloading(), false, true, true, "loading"},
        ViewCase{"screenHandlesItsState", AsyncState<QString>::initial().reloading(), false, false, false, "content"},
        ViewCase{"emptyWithoutStateViews", kData.reloading(), false, false, true, "empty"}),
    caseName);

TEST_F(ScreenKitTest, RetryCallsTheControllersRetryByClickAndByReturn)
{
    probe.show(AsyncState<QString>::failure(QStringLiteral("Request timed out.")));
    QQuickItem *screen = loadScreen({{QStringLiteral("controller"), objectValue(&probe)}});
    QQuickItem *retry = QmlRig::findIn(screen, QStringLiteral("retryButton"));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->property("text").toString(), QStringLiteral("Retry"));
    rig.click(retry);
    // Waits for the click to be counted before the key is sent, so the second retry can only come
    // from Return.
    ASSERT_TRUE(waitUntil([&] { return probe.retries == 1; }));
    // The retry button has the keyboard: Return tries again.
    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == QStringLiteral("retryButton"); }))
        << qPrintable(rig.focusedName());
    QTest::keyClick(&rig.window, Qt::Key_Return);
    EXPECT_EQ(probe.retries, 2);
    // Retry and refresh are counted apart: the button of the error view must call the first and
    // leave the second alone.
    EXPECT_EQ(probe.refreshes, 0);
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

// ---- app bar

class AppBarTest : public ::testing::Test {
protected:
    // The navigator opens screens by a registered name that stands for a URL, so the screen is
    // written to a real file. loadRoot() comes first, because the tests push onto the app's own
    // stack. A failed ASSERT in here makes gtest skip the test body.
    void SetUp() override
    {
        rig.start();
        ASSERT_TRUE(rig.loadRoot());
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("BarScreen.qml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // ownBack turns popOnBack off, while backs counts the signal in both modes. This lets a
        // test tell "back was heard" from "the screen was popped".
        file.write(R"(
import QtQuick
import Torvane
Screen {
    id: screen
    objectName: "barScreen"
    property bool ownBack: false
    property int backs: 0
    header: AppBar {
        title: "Bar"
        popOnBack: !screen.ownBack
        onBack: screen.backs += 1
    }
}
)");
        // Closing writes out what the file object still buffers. The engine opens the file by its
        // path and would otherwise find it empty or cut short.
        file.close();
        rig.app->navigator()->registerScreen(QStringLiteral("BarScreen"), QUrl::fromLocalFile(file.fileName()));
    }

    // Pushes the screen and waits until its item exists and the stack is no longer busy, so input
    // does not arrive in the middle of the transition. The result is null if the screen never
    // appears.
    QQuickItem *pushBarScreen(bool ownBack)
    {
        rig.app->navigator()->push(QStringLiteral("BarScreen"), {{QStringLiteral("ownBack"), ownBack}});
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem *stack = rig.findItem(QStringLiteral("appStack"));
            return rig.findItem(QStringLiteral("barScreen")) && !stack->property("busy").toBool();
        }));
        return rig.findItem(QStringLiteral("barScreen"));
    }

    QmlRig rig;
    QTemporaryDir dir;
};

TEST_F(AppBarTest, TheBackButtonAndEscapePopTheScreenUnlessItGoesBackItself)
{
    for (const char *by : {"button", "escape"}) {
        SCOPED_TRACE(by);
        QQuickItem *screen = pushBarScreen(false);
        ASSERT_TRUE(screen);
        // Two levels: the root screen and the one just pushed.
        ASSERT_EQ(rig.app->navigator()->depth(), 2);
        if (std::string_view(by) == "button")
            rig.click(QmlRig::findIn(screen, QStringLiteral("appBarLeading")));
        else
            QTest::keyClick(&rig.window, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return rig.app->navigator()->depth() == 1; }));
        // The next push looks the screen up by the same object name. If the old item were still
        // there, that lookup would succeed at once with the wrong screen.
        ASSERT_TRUE(waitUntil([&] { return rig.findItem(QStringLiteral("barScreen")) == nullptr; }));
    }

    QQuickItem *own = pushBarScreen(true);
    ASSERT_TRUE(own);
    QTest::keyClick(&rig.window, Qt::Key_Escape);
    rig.click(QmlRig::findIn(own, QStringLiteral("appBarLeading")));
    // Escape and the button each raise the back signal once, which makes 2, and the depth stays at
    // 2 because popOnBack is off.
    EXPECT_EQ(own->property("backs").toInt(), 2);
    EXPECT_EQ(rig.app->navigator()->depth(), 2);
    EXPECT_EQ(QmlRig::findIn(own, QStringLiteral("appBarTitle"))->property("text").toString(), QStringLiteral("Bar"));
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

// ---- pull-to-refresh list

constexpr auto kRefreshList = R"(
import QtQuick
import Torvane
RefreshableList {
    id: list
    property int requests: 0
    onRefreshRequested: list.requests += 1
    model: 40
    delegate: Rectangle {
        required property int index
        width: ListView.view.width
        height: 48
        color: index % 2 ? "#eeeeee" : "#dddddd"
    }
}
)";

class RefreshableListTest : public ScreenKitTest {
protected:
    // The list has 40 rows of 48 pixels, 1920 in all, and starts at its top, so a downward drag
    // pulls past the edge and does not scroll.
    QQuickItem *loadList()
    {
        QQuickItem *list = rig.loadQml(kRefreshList, {{QStringLiteral("controller"), objectValue(&probe)}});
        EXPECT_TRUE(list);
        return list;
    }

    // Presses in the list, drags down by `distance` in small steps and lets go.
    void pull(QQuickItem *list, int distance)
    {
        const QPoint start = list->mapToScene(QPointF(list->width() / 2, 60)).toPoint();
        QTest::mousePress(&rig.window, Qt::LeftButton, Qt::NoModifier, start);
        // Moves in steps of 8, so a pull of 24 makes three moves and one of 200 makes twenty-five.
        // A flickable takes over a drag only after a threshold and then follows the moves, which a
        // single jump would not imitate.
        for (int y = 8; y <= distance; y += 8)
            QTest::mouseMove(&rig.window, start + QPoint(0, y), 10);
        QTest::mouseRelease(&rig.window, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, distance), 10);
        // The list returns to its top before the next pull.
        waitUntil([&] { return !list->property("moving").toBool(); }, 3s);
    }
};

TEST_F(RefreshableListTest, APullPastTheTopOrF5RefreshesOnceAndNotWhileItLoads)
{
    QQuickItem *list = loadList();
    ASSERT_TRUE(list);
    QQuickItem *indicator = QmlRig::findIn(list, QStringLiteral("refreshIndicator"));
    ASSERT_TRUE(indicator);
    EXPECT_FALSE(indicator->isVisible());

    // A short pull springs back and refreshes nothing.
    pull(list, 24);
    EXPECT_EQ(probe.refreshes, 0);

    pull(list, 200);
    EXPECT_EQ(probe.refreshes, 1);
    // One pull must both call the controller and raise the list's own signal, each exactly once.
    EXPECT_EQ(list->property("requests").toInt(), 1);

    QTest::keyClick(&rig.window, Qt::Key_F5);
    EXPECT_EQ(probe.refreshes, 2);

    // While the controller loads the indicator spins at the top and nothing starts another refresh.
    probe.show(AsyncState<QString>::success(QStringLiteral("rows")).reloading());
    // The indicator is shown by the state of the controller alone here, with no pull in progress.
    ASSERT_TRUE(waitUntil([&] { return indicator->isVisible(); }));
    EXPECT_TRUE(list->property("refreshing").toBool());
    QTest::keyClick(&rig.window, Qt::Key_F5);
    pull(list, 200);
    // Still 2: neither the key nor a pull of the length that refreshed before got through during
    // loading.
    EXPECT_EQ(probe.refreshes, 2);

    probe.show(AsyncState<QString>::success(QStringLiteral("rows")));
    // Waits until the list has taken in the end of the load, since an F5 pressed while it still
    // counts as loading would be dropped.
    ASSERT_TRUE(waitUntil([&] { return !indicator->isVisible(); }));
    QTest::keyClick(&rig.window, Qt::Key_F5);
    EXPECT_EQ(probe.refreshes, 3);

    // A list that is not shown takes no F5.
    list->setVisible(false);
    QTest::keyClick(&rig.window, Qt::Key_F5);
    EXPECT_EQ(probe.refreshes, 3);
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

TEST_F(RefreshableListTest, TheRefreshButtonRefreshesAndIsOffWhileItLoads)
{
    QQuickItem *list = loadList();
    ASSERT_TRUE(list);
    list->setProperty("showRefreshButton", true);
    QQuickItem *button = QmlRig::findIn(list, QStringLiteral("refreshButton"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
    rig.click(button);
    EXPECT_EQ(probe.refreshes, 1);
    // This is a load without earlier data, unlike the reload in the pull test. The button has to
    // be off in this state too.
    probe.show(AsyncState<QString>::initial().reloading());
    ASSERT_TRUE(waitUntil([&] { return !button->isEnabled(); }));
    // The click lands on a disabled button, so the count must stay at 1.
    rig.click(button);
    EXPECT_EQ(probe.refreshes, 1);
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

// ---- bottom sheets

constexpr auto kSheet = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane
SheetContent {
    id: sheet
    objectName: "probeSheet"
    title: "Difficulty"
    property string initial
    property int rows: 3
    Repeater {
        model: sheet.rows
        delegate: Label {
            required property int index
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            text: "Row " + index
        }
    }
    footer: Button {
        objectName: "sheetDone"
        text: "Done"
        onClicked: sheet.finished("picked " + sheet.initial)
    }
}
)";

// Writes the probe sheet to a file and shows it through the app's dialog host. The tests open it
// by url, which a test may replace to point elsewhere.
class SheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.start();
        ASSERT_TRUE(rig.loadRoot());
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("ProbeSheet.qml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kSheet);
        file.close();
        url = QUrl::fromLocalFile(file.fileName());
    }

    // Opens the sheet and gives the item of its content once it is in place.
    QQuickItem *open(const QVariantMap &properties = {}, bool dismissible = true)
    {
        // Clears what an earlier sheet left behind. Some tests open several sheets in a row, and
        // an old done flag would end their next wait at once.
        done = false;
        answer.reset();
        // A QPointer turns null when its object is deleted. The result is also the context of the
        // connection below, so the connection ends with it.
        QPointer<NavResult> result = rig.app->dialogs()->showSheet(url, properties, dismissible);
        QObject::connect(result, &NavResult::completed, result, [this, result] {
            // Two fields, because a wait can end without an answer: done with an empty answer
            // means that the sheet was closed and nothing was chosen.
            done = true;
            answer = result->answer();
        });
        QQuickItem *sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            sheet = rig.findItem(QStringLiteral("probeSheet"));
            // Exactly one popup may be visible, and opened becomes true only after the enter
            // transition. Positions and heights read after this are the resting ones.
            const QList<QObject *> popups = rig.visiblePopups();
            return sheet && popups.size() == 1 && popups.first()->property("opened").toBool();
        }));
        return sheet;
    }

    // Drags the handle down by `distance` and lets go; gives how far the sheet followed.
    qreal dragHandle(QQuickItem *sheet, int distance)
    {
        // Gives the largest offset seen during the moves, since the offset falls back to 0 after
        // the release when the sheet stays open. The start point is taken once, so all moves are
        // measured from the press even while the handle travels with the sheet.
        QQuickItem *handle = QmlRig::findIn(sheet, QStringLiteral("sheetHandle"));
        EXPECT_TRUE(handle);
        if (!handle)
            return 0;
        const QPoint start = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        qreal followed = 0;
        QTest::mousePress(&rig.window, Qt::LeftButton, Qt::NoModifier, start);
        for (int y = 6; y <= distance; y += 6) {
            QTest::mouseMove(&rig.window, start + QPoint(0, y), 5);
            followed = std::max(followed, sheet->property("dragOffset").toReal());
        }
        QTest::mouseRelease(&rig.window, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, distance), 5);
        return followed;
    }

    // After a drag that did not close it: back in place, neither moved nor shrunk.
    void expectInPlace(QQuickItem *sheet, QObject *popup, qreal y, qreal height)
    {
        // The slide back is animated, so the offset has to reach 0 before the position and the
        // height are compared with those from before the drag.
        EXPECT_TRUE(waitUntil([&] { return sheet->property("dragOffset").toReal() == 0; }));
        EXPECT_DOUBLE_EQ(popup->property("y").toReal(), y);
        EXPECT_DOUBLE_EQ(popup->property("height").toReal(), height);
    }

    QmlRig rig;
    QTemporaryDir dir;
    QUrl url;
    bool done = false;
    std::optional<QVariant> answer;
};

TEST_F(SheetTest, WhatTheSheetFinishesWithIsTheAnswerOfItsWait)
{
    QQuickItem *sheet = open({{QStringLiteral("initial"), QStringLiteral("Easy")}});
    ASSERT_TRUE(sheet);
    EXPECT_EQ(QmlRig::findIn(sheet, QStringLiteral("sheetTitle"))->property("text").toString(),
              QStringLiteral("Difficulty"));
    // The popup takes the sheet's size and sits on the bottom edge.
    QObject *popup = rig.visiblePopups().first();
    EXPECT_DOUBLE_EQ(popup->property("height").toReal(), sheet->height());
    EXPECT_DOUBLE_EQ(popup->property("y").toReal() + popup->property("height").toReal(), rig.window.height());
    rig.click(QmlRig::findIn(sheet, QStringLiteral("sheetDone")));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(answer);
    // "Easy" went in as the property initial, the footer button put "picked " before it in
    // finished(), and the text came back through the result.
    EXPECT_EQ(answer->toString(), QStringLiteral("picked Easy"));
    // Polled on its own, because the popup may still be playing its exit transition when the
    // answer has already arrived.
    ASSERT_TRUE(waitUntil([&] { return rig.visiblePopups().isEmpty(); }));
    EXPECT_EQ(rig.app->dialogs()->count(), 0);
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

TEST_F(SheetTest, EscapeAndALongDragOfTheHandleCloseItWithNoAnswerAShortDragSlidesBack)
{
    for (const char *by : {"escape", "drag"}) {
        SCOPED_TRACE(by);
        QQuickItem *sheet = open();
        ASSERT_TRUE(sheet);
        if (std::string_view(by) == "escape")
            QTest::keyClick(&rig.window, Qt::Key_Escape);
        else
            dragHandle(sheet, 160);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_FALSE(answer);
        ASSERT_TRUE(waitUntil([&] { return rig.app->dialogs()->count() == 0; }));
        // Waits for the old content to go, because open() finds a sheet by its object name and
        // could pick up the one that is closing.
        ASSERT_TRUE(waitUntil([&] { return !rig.findItem(QStringLiteral("probeSheet")); }));
    }

    QQuickItem *sheet = open();
    ASSERT_TRUE(sheet);
    QObject *popup = rig.visiblePopups().first();
    const qreal y = popup->property("y").toReal();
    const qreal height = popup->property("height").toReal();
    // Less than the full 30 is accepted, as the first pixels of a drag can be spent on the
    // threshold before the sheet starts to follow.
    EXPECT_GT(dragHandle(sheet, 30), 10) << "the sheet follows the handle";
    expectInPlace(sheet, popup, y, height);
    settle();
    EXPECT_FALSE(done);
    EXPECT_EQ(rig.app->dialogs()->count(), 1);
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

// A sheet with height bounds follows its handle up and down within them and closes only when dragged below them.
TEST_F(SheetTest, AResizableSheetFollowsItsHandleWithinItsBoundsAndClosesBelowThem)
{
    // Thirty rows of 40 pixels are 1200 high, more than any of the bounds, so the bounds decide
    // the height and not the content. The sheet opens at maximumHeight, 400, and dragging can take
    // it up to largestHeight, 560.
    QQuickItem *sheet = open({{QStringLiteral("rows"), 30},
                              {QStringLiteral("minimumHeight"), 240},
                              {QStringLiteral("largestHeight"), 560},
                              {QStringLiteral("maximumHeight"), 400}});
    ASSERT_TRUE(sheet);
    QObject *popup = rig.visiblePopups().first();
    ASSERT_TRUE(waitUntil([&] { return popup->property("height").toReal() == 400; }));
    // Unlike dragHandle() this drags both ways. The handle is located anew for each drag, because
    // it sits higher or lower after every change of height. The ASSERT leaves only the lambda, not
    // the test.
    const auto drag = [&](int dy) {
        QQuickItem *handle = QmlRig::findIn(sheet, QStringLiteral("sheetHandle"));
        ASSERT_TRUE(handle);
        const QPoint start = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        QTest::mousePress(&rig.window, Qt::LeftButton, Qt::NoModifier, start);
        const int step = dy < 0 ? -6 : 6;
        for (int y = step; std::abs(y) <= std::abs(dy); y += step)
            QTest::mouseMove(&rig.window, start + QPoint(0, y), 5);
        QTest::mouseRelease(&rig.window, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, dy), 5);
    };
    struct Case {
        const char *name;
        int dy;
        qreal height;
    };
    // The cases build on each other, so their order matters. From 400, 90 up gives 490; 300 more
    // would give 790 and stops at 560; 320 down gives 240; and 60 further down springs back to
    // 240.
    for (const Case &c :
         {Case{"up within the bounds", -90, 490}, Case{"up past the largest", -300, 560},
          Case{"down to the least", -(240 - 560), 240}, Case{"down a little past the least", 60, 240}}) {
        SCOPED_TRACE(c.name);
        drag(c.dy);
        EXPECT_TRUE(waitUntil([&] {
            // The allowed difference of 6 is one step of the drag. The offset must also be 0, so a
            // sheet that is still pushed down does not pass.
            return std::abs(popup->property("height").toReal() - c.height) <= 6 &&
                   sheet->property("dragOffset").toReal() == 0;
        })) << popup->property("height").toReal();
        settle();
        EXPECT_FALSE(done);
    }
    // A third of 240 is 80. The last case above pulled 60 below the least height and came back;
    // 120 is past that mark.
    drag(120); // more than a third of the least height below it
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(answer);
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

TEST_F(SheetTest, ASheetThatMayNotBeDismissedStaysOnEscapeAndDrag)
{
    QQuickItem *sheet = open({}, false);
    ASSERT_TRUE(sheet);
    QObject *popup = rig.visiblePopups().first();
    const qreal y = popup->property("y").toReal();
    const qreal height = popup->property("height").toReal();
    QTest::keyClick(&rig.window, Qt::Key_Escape);
    // The same 160 that closes a dismissible sheet in the test above; here it must slide back.
    dragHandle(sheet, 160);
    expectInPlace(sheet, popup, y, height);
    settle();
    EXPECT_FALSE(done);
    EXPECT_EQ(rig.app->dialogs()->count(), 1);
    // The sheet can still finish by itself. The flag bars Escape and the drag, but not the footer
    // button, which ends the wait with an answer.
    rig.click(QmlRig::findIn(sheet, QStringLiteral("sheetDone")));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(answer);
}

TEST_F(SheetTest, ASheetThatCannotBeLoadedEndsItsWaitWithNoAnswer)
{
    // Names a file that was never written. open() is of no use here, since it waits for the
    // content to appear.
    url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Missing.qml")));
    QPointer<NavResult> result = rig.app->dialogs()->showSheet(url);
    // Connected after showSheet() has returned, so the failure must be reported later and not
    // inside that call. Otherwise the signal would be missed and the wait below would run out.
    QObject::connect(result, &NavResult::completed, result, [this, result] {
        done = true;
        answer = result->answer();
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(answer);
    EXPECT_EQ(rig.app->dialogs()->count(), 0);
}

TEST_F(SheetTest, ALongBodyScrollsInsideTheSheetsMaximumHeight)
{
    QQuickItem *sheet = open({{QStringLiteral("rows"), 60}});
    ASSERT_TRUE(sheet);
    const qreal maximum = sheet->property("maximumHeight").toReal();
    // The default limit is 85 percent of the window's height: 612 for a window 720 high.
    EXPECT_NEAR(maximum, rig.window.height() * 0.85, 1);
    EXPECT_LE(sheet->height(), maximum + 0.5);
    QQuickItem *body = QmlRig::findIn(sheet, QStringLiteral("sheetBody"));
    ASSERT_TRUE(body);
    // Content higher than the body means that the rest is reached by scrolling. Sixty rows of 40
    // pixels need 2400.
    EXPECT_GT(body->property("contentHeight").toReal(), body->height());
    // The footer stays in reach below the scrolling body.
    QQuickItem *done = QmlRig::findIn(sheet, QStringLiteral("sheetDone"));
    // The bottom edge of the button in window coordinates. If the body pushed the footer down,
    // this would lie below the window.
    const QPointF footer = done->mapToScene(QPointF(0, done->height()));
    EXPECT_LE(footer.y(), rig.window.height());
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

// ---- image viewer

QString writeImage(const QString &dir, const QString &name, QColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir + u'/' + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    // Returns the address as a file URL in text form, which is both what QML loads and what the
    // tests compare with the source property.
    return QUrl::fromLocalFile(path).toString();
}

// The function show() on the host lets C++ open the viewer by a method name. The tool button
// declared inside the viewer checks that extra actions given by a screen are shown in it.
constexpr auto kViewerHost = R"(
import QtQuick
import QtQuick.Controls
import Torvane
Item {
    id: host
    property var addresses: []
    function show(index) { viewer.show(host.addresses, index) }
    ImageViewer {
        id: viewer
        objectName: "viewer"
        ToolButton { objectName: "saveAction"; text: "Save" }
    }
}
)";

class ImageViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.start();
        ASSERT_TRUE(dir.isValid());
        // Three shapes: one larger than the window, one smaller than it, and one tall and narrow.
        // The tests rely on the order, and above all on the first being 1200 x 900.
        addresses = {writeImage(dir.path(), QStringLiteral("a.png"), Qt::red, QSize(1200, 900)),
                     writeImage(dir.path(), QStringLiteral("b.png"), Qt::green, QSize(300, 200)),
                     writeImage(dir.path(), QStringLiteral("c.png"), Qt::blue, QSize(800, 1600))};
        host = rig.loadQml(kViewerHost, {{QStringLiteral("addresses"), addresses}});
        ASSERT_TRUE(host);
        viewer = host->findChild<QObject *>(QStringLiteral("viewer"));
        ASSERT_TRUE(viewer);
    }

    void show(int index)
    {
        // A QML function with untyped parameters takes them as QVariant, so the int has to be
        // passed as one or the method is not found.
        QMetaObject::invokeMethod(host, "show", Q_ARG(QVariant, index));
        ASSERT_TRUE(waitUntil([&] { return viewer->property("opened").toBool(); }));
        // Opening and loading finish independently, so both are awaited before a test reads the
        // scale or sends input. A failed ASSERT returns from this helper only.
        ASSERT_TRUE(waitUntil([&] { return currentImage() && currentImage()->property("status").toInt() == 1; }));
    }

    // Read anew at each call, because turning a page makes another item the current one. The
    // result is null while there is none.
    QQuickItem *currentImage() const { return viewer->property("currentImage").value<QQuickItem *>(); }
    int index() const { return viewer->property("currentIndex").toInt(); }

    // Fills in only the angle delta, where 120 is one notch of an ordinary wheel, and leaves the
    // pixel delta empty. sendEvent() delivers at once, so the zoom can be checked right after the
    // call.
    void wheel(QPoint at, int delta)
    {
        QWheelEvent event(at, rig.window.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&rig.window, &event);
    }

    QmlRig rig;
    QTemporaryDir dir;
    QStringList addresses;
    QQuickItem *host = nullptr;
    QObject *viewer = nullptr;
};

TEST_F(ImageViewerTest, ArrowKeysTurnThePagesAndEscapeCloses)
{
    show(1);
    EXPECT_EQ(index(), 1);
    QQuickItem *dots = rig.findItem(QStringLiteral("imageViewerDots"));
    ASSERT_TRUE(dots);
    EXPECT_TRUE(dots->isVisible());
    EXPECT_EQ(rig.findItem(QStringLiteral("saveAction"))->isVisible(), true);
    QTest::keyClick(&rig.window, Qt::Key_Right);
    EXPECT_EQ(index(), 2);
    QTest::keyClick(&rig.window, Qt::Key_Right);
    EXPECT_EQ(index(), 2) << "the last page stays";
    // Three presses from page 2 go to 1, to 0, and then stay at 0, which checks the first page as
    // the end in the same way as the last.
    QTest::keyClick(&rig.window, Qt::Key_Left);
    QTest::keyClick(&rig.window, Qt::Key_Left);
    QTest::keyClick(&rig.window, Qt::Key_Left);
    EXPECT_EQ(index(), 0);
    // The index changes at once, but the current image may follow later, so its source is polled.
    ASSERT_TRUE(
        waitUntil([&] { return currentImage() && currentImage()->property("source").toString() == addresses.at(0); }));
    QTest::keyClick(&rig.window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !viewer->property("visible").toBool(); }));
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

TEST_F(ImageViewerTest, TheWheelZoomsAtThePointerADragPansADoubleClickZoomsAndResets)
{
    show(0);
    QQuickItem *image = currentImage();
    ASSERT_TRUE(image);
    // Fitted: the 1200 x 900 picture shrinks into the 480 x 720 window.
    EXPECT_NEAR(image->property("fitScale").toReal(), 480.0 / 1200.0, 0.001);
    // Zoom counts relative to the fitted size: 1.0 is the whole picture in the window, although it
    // is drawn at 0.4 of its pixels. The width decides that scale, since 480 / 1200 is less than
    // 720 / 900.
    EXPECT_DOUBLE_EQ(image->property("zoom").toReal(), 1.0);

    const QPoint centre(240, 360);
    // A notch multiplies by 1.25, so two give 1.5625, and one back divides to 1.25.
    wheel(centre, 120);
    wheel(centre, 120);
    EXPECT_NEAR(image->property("zoom").toReal(), 1.5625, 0.001);
    wheel(centre, -120);
    EXPECT_NEAR(image->property("zoom").toReal(), 1.25, 0.001);

    // The wheel left the picture zoomed at 1.25, so the first double click resets it, and the
    // second zooms in from the fitted size.
    QTest::mouseDClick(&rig.window, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(waitUntil([&] { return !image->property("zoomed").toBool(); }));
    QTest::mouseDClick(&rig.window, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(waitUntil([&] { return image->property("zoomed").toBool(); }));
    EXPECT_NEAR(image->property("zoom").toReal(), 2.5, 0.001);

    // Zoomed in, a drag moves the picture; the pages do not turn.
    const qreal x = image->property("contentX").toReal();
    QTest::mousePress(&rig.window, Qt::LeftButton, Qt::NoModifier, centre);
    for (int dx = 10; dx <= 120; dx += 10)
        QTest::mouseMove(&rig.window, centre + QPoint(dx, 0), 10);
    QTest::mouseRelease(&rig.window, Qt::LeftButton, Qt::NoModifier, centre + QPoint(120, 0), 10);
    ASSERT_TRUE(waitUntil([&] { return !image->property("moving").toBool(); }));
    // Dragging to the right moves the view to the left over the picture, so contentX falls. Half
    // of the 120 dragged is enough, as the threshold takes part of it.
    EXPECT_LT(image->property("contentX").toReal(), x - 60);
    EXPECT_EQ(index(), 0);

    QTest::keyClick(&rig.window, Qt::Key_0);
    EXPECT_FALSE(image->property("zoomed").toBool());
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

TEST_F(ImageViewerTest, AClickBesideThePictureOrTheCloseButtonCloses)
{
    for (const char *by : {"beside", "button"}) {
        SCOPED_TRACE(by);
        show(0);
        // At a scale of 0.4 the picture covers y from 180 to 540. A click at 100 is therefore
        // above it, while the one at 360 further down hits its middle.
        if (std::string_view(by) == "beside") {
            // The fitted 480 x 360 picture is centred in the 720 high window: the top is free.
            QTest::mouseClick(&rig.window, Qt::LeftButton, Qt::NoModifier, QPoint(240, 100));
        } else {
            rig.click(rig.findItem(QStringLiteral("imageViewerClose")));
        }
        ASSERT_TRUE(waitUntil([&] { return !viewer->property("visible").toBool(); }));
    }
    // A click on the picture keeps it open.
    show(0);
    QTest::mouseClick(&rig.window, Qt::LeftButton, Qt::NoModifier, QPoint(240, 360));
    // Longer than the usual settle: where double clicks count too, a single click may be acted on
    // late, and such a late close has to show up here.
    settle(400ms);
    EXPECT_TRUE(viewer->property("visible").toBool());
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

// ---- icons

TEST(AppIconTest, PaintsTheDrawingInTheColourAskedFor)
{
    QmlRig rig;
    rig.start();
    QQuickItem *icon = rig.loadQml(R"(
import QtQuick
import Torvane
Item {
    AppIcon { objectName: "known"; x: 10; y: 10; width: 48; height: 48; name: "close"; color: "#ff8000" }
    AppIcon { objectName: "unknown"; name: "no_such_icon" }
}
)");
    ASSERT_TRUE(icon);
    EXPECT_TRUE(rig.findItem(QStringLiteral("known"))->property("valid").toBool());
    // An unknown name only makes the icon invalid. The check at the end also demands that it
    // causes no warning.
    EXPECT_FALSE(rig.findItem(QStringLiteral("unknown"))->property("valid").toBool());
    QImage shot;
    ASSERT_TRUE(waitUntil([&] {
        // Grabs the window again on each try, since the icon may not be drawn in the first frames.
        // The icon starts at 10 and is 48 wide, so its centre is at 34, where the two arms cross.
        // The point 34, 18 checked later is 16 above it, in the gap between the arms.
        shot = rig.window.grabWindow();
        return !shot.isNull() && shot.pixelColor(34, 34) == QColor(0xff, 0x80, 0x00);
    })) << qPrintable(shot.pixelColor(34, 34).name());
    // The cross's arms leave its corners free.
    EXPECT_NE(shot.pixelColor(34, 18), QColor(0xff, 0x80, 0x00));
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}
} // namespace
