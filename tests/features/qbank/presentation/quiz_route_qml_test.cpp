/*
 * Loads the quiz route in a real QML stack and checks what it hands to its screen and how it
 * moves. The fixture writes a small probe screen to a temporary directory, because the route takes
 * its screen as a URL, and pushes routes that wrap it. The tests read the route's properties from
 * C++ and poll its offset while the transition runs. Warnings gathered by the rig fail a test at
 * its end.
 */
#include "features/qbank/presentation/quiz_route.h"

#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "support/qml_rig.h"
#include "support/wait_for.h"

namespace {
// The application's own stack view: it keeps still while a page that runs its own transition comes and goes.
constexpr auto kStack = R"(
import QtQuick
import Torvane
AppStack {
    initialItem: Rectangle { objectName: "base"; color: "white" }
    function pushRoute(url, properties) { pushScreen(url, properties, true); return currentItem }
    function popRoute() { popScreen(true) }
}
)";

// Declares just the two properties that the route is expected to fill, so the tests can read back
// what arrived.
constexpr auto kProbeScreen = R"(
import QtQuick
Item {
    property var controller: null
    property string blockId: ""
}
)";

class QuizRouteQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile probe(dir.filePath(QStringLiteral("ProbeScreen.qml")));
        ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
        probe.write(kProbeScreen);
        probe.close();
        screen = QUrl::fromLocalFile(probe.fileName());

        rig.start();
        stack = rig.loadQml(kStack);
        ASSERT_TRUE(stack);
        base = stack->findChild<QQuickItem *>(QStringLiteral("base"));
        ASSERT_TRUE(base);
    }

    // QML functions take and return QVariant when called by name, hence the wrapping of each
    // argument. If the push yields no object, the result is null, which the tests check before
    // going on.
    QObject *pushRoute(const QString &blockId)
    {
        QVariant pushed;
        const QVariantMap properties = quizRouteProperties(screen, {{QStringLiteral("blockId"), blockId}});
        QMetaObject::invokeMethod(stack, "pushRoute", Q_RETURN_ARG(QVariant, pushed),
                                  Q_ARG(QVariant, QVariant(quizRouteUrl())), Q_ARG(QVariant, QVariant(properties)));
        return pushed.value<QObject *>();
    }

    void popRoute() { QMetaObject::invokeMethod(stack, "popRoute"); }

    static qreal offset(QObject *route) { return route->property("offset").toReal(); }

    QTemporaryDir dir;
    QUrl screen;
    QmlRig rig{QSize(500, 700)};
    QQuickItem *stack = nullptr;
    QQuickItem *base = nullptr;
    QStringList &warnings = rig.warnings;
};

TEST_F(QuizRouteQmlTest, WrapsTheScreenAndGivesItTheRoutesOwnController)
{
    QObject *first = pushRoute(QStringLiteral("b-1"));
    ASSERT_TRUE(first) << qPrintable(warnings.join(u'\n'));
    auto *screenItem = first->property("screenItem").value<QObject *>();
    ASSERT_TRUE(screenItem);
    EXPECT_EQ(screenItem->property("blockId").toString(), QStringLiteral("b-1"));
    auto *controller = first->property("controller").value<QObject *>();
    ASSERT_TRUE(controller);
    EXPECT_STREQ(controller->metaObject()->className(), "QuizController");
    EXPECT_EQ(screenItem->property("controller").value<QObject *>(), controller);

    QObject *second = pushRoute(QStringLiteral("b-2"));
    ASSERT_TRUE(second);
    // Both routes are still on the stack here, so different pointers mean that the controllers are
    // not shared.
    auto *secondController = second->property("controller").value<QObject *>();
    ASSERT_TRUE(secondController);
    EXPECT_NE(secondController, controller);
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

// In from 4 % of the width to its place while the page beneath stays put; covered and uncovered again it does not
// move; popped, it runs back out the same way.
TEST_F(QuizRouteQmlTest, SlidesInAndOutOnItsOwnWhileThePageBeneathStaysStill)
{
    // A QPointer turns null when the route is destroyed, which is how the end of the pop is seen
    // below.
    QPointer<QObject> route = pushRoute(QStringLiteral("b-1"));
    ASSERT_TRUE(route);
    // The window is 500 wide, so the slide starts at 20 pixels. The offset is read straight after
    // the push, before the wait below lets the animation advance.
    EXPECT_NEAR(offset(route), 500 * 0.04, 0.5);
    bool baseMoved = false;
    ASSERT_TRUE(waitUntil([&] {
        // Kept true once set: a page that moved and came back would pass a check made only at the
        // end.
        baseMoved = baseMoved || base->x() != 0 || base->opacity() != 1;
        return offset(route) == 0;
    }));
    EXPECT_FALSE(baseMoved);
    EXPECT_EQ(qobject_cast<QQuickItem *>(route.data())->x(), 0);
    EXPECT_EQ(qobject_cast<QQuickItem *>(route.data())->opacity(), 1);

    QPointer<QObject> above = pushRoute(QStringLiteral("b-2"));
    ASSERT_TRUE(waitUntil([&] { return offset(above) == 0; }));
    EXPECT_EQ(offset(route), 0);
    popRoute();
    ASSERT_TRUE(waitUntil([&] { return !above; }));
    EXPECT_EQ(offset(route), 0);

    popRoute();
    qreal furthest = 0;
    waitUntil([&] {
        // The route may be destroyed between two polls, so the pointer is tested before its offset
        // is read. The largest offset seen must lie above 0 and at most at 20.5.
        if (!route)
            return true;
        furthest = std::max(furthest, offset(route));
        return false;
    });
    EXPECT_GT(furthest, 0);
    EXPECT_LE(furthest, 500 * 0.04 + 0.5);
    EXPECT_EQ(base->x(), 0);
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}
} // namespace
