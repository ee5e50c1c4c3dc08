/*
 * Exercises the screen stack, the popup host and the snackbar from C++ alone. A test pushes a
 * route or shows a popup, keeps the guarded result or the task it gets back, closes the thing by
 * one of several ways and then looks at what the waiter receives. The Navigator is built over the
 * DialogHost, so clearing the stack can end popups as well. waitFor turns a task into a blocking
 * call: its outer layer tells that the wait ended, the inner optional whether there was an answer.
 */
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"

#include <gtest/gtest.h>

#include "support/wait_for.h"

namespace {
// The QPointer is taken by value, so it lives in the coroutine's frame for as long as the wait is
// suspended.
QCoro::Task<std::optional<QVariant>> waitOn(QPointer<NavResult> result)
{
    co_return co_await NavResult::wait(result);
}

TEST(NavigatorTest, PopHandsItsValueToThePushAndKeepsTheLastScreen)
{
    DialogHost dialogs;
    Navigator nav(&dialogs);
    nav.replaceAll(QStringLiteral("LoginScreen"));
    QPointer<NavResult> pushed = nav.push(QStringLiteral("ChangePasswordScreen"), {{QStringLiteral("email"), 1}});
    EXPECT_EQ(nav.depth(), 2);
    // This pop takes the pushed route and hands over "done", so the depth goes from 2 to 1. The
    // second pop finds only LoginScreen and must leave it there.
    nav.pop(QStringLiteral("done"));
    const auto answer = waitFor(waitOn(pushed));
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->toString(), QStringLiteral("done"));
    nav.pop();
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.currentScreen(), QStringLiteral("LoginScreen"));
}

TEST(NavigatorTest, ReplacedRoutesCompleteWithoutAnAnswer)
{
    DialogHost dialogs;
    Navigator nav(&dialogs);
    nav.replaceAll(QStringLiteral("SplashScreen"));
    QPointer<NavResult> top = nav.push(QStringLiteral("A"));
    // Only the top route is swapped: SplashScreen stays beneath B, so the depth remains 2, and
    // whoever waited on A is released with an empty answer.
    nav.replace(QStringLiteral("B"));
    const auto replaced = waitFor(waitOn(top));
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(replaced->has_value());
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(nav.currentScreen(), QStringLiteral("B"));
}

TEST(NavigatorTest, ReplaceAllClosesEveryPopupAndResolvesEveryWaitWithNoAnswer)
{
    DialogHost dialogs;
    Navigator nav(&dialogs);
    nav.replaceAll(QStringLiteral("MainShell"));
    QPointer<NavResult> pushed = nav.push(QStringLiteral("QuizScreen"));
    DialogRequest alert;
    alert.title = QStringLiteral("Session ended");
    alert.buttons = {QStringLiteral("OK")};
    alert.dismissible = false;
    // The task is kept and waited for only after replaceAll, since nothing would end the wait
    // before then. The alert is already counted when the call returns.
    auto alertWait = dialogs.alert(alert);
    QPointer<NavResult> sheet = dialogs.showSheet(QUrl(QStringLiteral("qrc:/x.qml")));
    ASSERT_EQ(dialogs.count(), 2);

    nav.replaceAll(QStringLiteral("LoginScreen"));
    EXPECT_EQ(dialogs.count(), 0);
    const auto alertAnswer = waitFor(std::move(alertWait));
    ASSERT_TRUE(alertAnswer);
    EXPECT_FALSE(alertAnswer->has_value());
    const auto sheetAnswer = waitFor(waitOn(sheet));
    ASSERT_TRUE(sheetAnswer);
    EXPECT_FALSE(sheetAnswer->has_value());
    const auto pushAnswer = waitFor(waitOn(pushed));
    ASSERT_TRUE(pushAnswer);
    EXPECT_FALSE(pushAnswer->has_value());
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.currentScreen(), QStringLiteral("LoginScreen"));
}

TEST(DialogHostTest, ButtonsAnswerAndOnlyDismissiblePopupsCloseOnAClickOutside)
{
    DialogHost dialogs;
    DialogRequest fixed;
    fixed.buttons = {QStringLiteral("OK")};
    fixed.dismissible = false;
    auto fixedWait = dialogs.alert(fixed);
    // The id has to be read before the next alert, which changes lastId().
    const int fixedId = dialogs.lastId();
    dialogs.dismiss(fixedId);
    EXPECT_EQ(dialogs.count(), 1);

    DialogRequest open;
    open.buttons = {QStringLiteral("Not now"), QStringLiteral("Enable")};
    auto openWait = dialogs.alert(open);
    dialogs.dismiss(dialogs.lastId());
    const auto dismissed = waitFor(std::move(openWait));
    ASSERT_TRUE(dismissed);
    EXPECT_FALSE(dismissed->has_value());

    // Index 0 is "OK", the only button. The earlier dismiss left this wait open, so the answer
    // still reaches it.
    dialogs.answer(fixedId, 0);
    const auto pressed = waitFor(std::move(fixedWait));
    ASSERT_TRUE(pressed && *pressed);
    EXPECT_EQ(**pressed, 0);
    EXPECT_EQ(dialogs.count(), 0);
}

TEST(DialogHostTest, AProgressDialogIgnoresAClickOutside)
{
    DialogHost dialogs;
    const int id = dialogs.showProgress(QStringLiteral("Deleting…"));
    dialogs.dismiss(id);
    EXPECT_EQ(dialogs.count(), 1);
    dialogs.close(id);
    EXPECT_EQ(dialogs.count(), 0);
}

TEST(SnackbarHostTest, HidesAfterItsDurationAndANewMessageStartsItAgain)
{
    SnackbarHost bar(std::chrono::milliseconds(150));
    bar.show(QStringLiteral("first"));
    // The predicate is constant, so this simply lets 100 ms pass. Two such pauses make 200 ms,
    // more than the 150 ms duration: the bar can still be shown afterwards only if the second
    // message started the time again.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    bar.show(QStringLiteral("second"));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(bar.isShown());
    EXPECT_EQ(bar.text(), QStringLiteral("second"));
    EXPECT_TRUE(waitUntil([&] { return !bar.isShown(); }, std::chrono::seconds(2)));
}
} // namespace
