#include "features/home/presentation/main_shell_controller.h"

#include <gtest/gtest.h>

#include "features/auth/sign_in_rig.h"

namespace {
class SessionEndTest : public SignInRig {};

TEST_F(SessionEndTest, TheServiceEndingTheSessionShowsAFixedDialogAndThenOnlyTheLogin)
{
    signIn();
    navigator.replaceAll(QStringLiteral("MainShell"));
    navigator.push(QStringLiteral("QuizScreen"));
    MainShellController shell(services());
    shell.start();

    backend.endSessionsOf(demoEmail, "kicked");
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }, std::chrono::seconds(5)));
    const DialogRequest shown = dialogs.openRequests().first();
    EXPECT_EQ(shown.title, QStringLiteral("Signed out"));
    EXPECT_EQ(shown.text, QStringLiteral("Your account was used to sign in on another device. Only one active "
                                         "session is allowed at a time."));
    EXPECT_EQ(shown.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_FALSE(shown.dismissible);
    dialogs.dismiss(dialogs.lastId());
    EXPECT_EQ(dialogs.count(), 1);
    EXPECT_EQ(screen(), QStringLiteral("QuizScreen"));

    dialogs.answer(dialogs.lastId(), 0);
    ASSERT_TRUE(waitUntil([&] { return screen() == QStringLiteral("LoginScreen"); }));
    EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(SessionEndTest, NotificationsWhileSignedInChangeNothing)
{
    signIn();
    navigator.replaceAll(QStringLiteral("MainShell"));
    MainShellController shell(services());
    shell.start();
    ASSERT_TRUE(waitFor(manager->bootstrap()));
    waitUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_EQ(screen(), QStringLiteral("MainShell"));
}

TEST_F(SessionEndTest, AStackReplacedWhileTheDialogIsOpenIsNotReplacedAgain)
{
    signIn();
    navigator.replaceAll(QStringLiteral("MainShell"));
    MainShellController shell(services());
    shell.start();
    ASSERT_TRUE(waitFor(manager->logout()));
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }));
    EXPECT_EQ(dialogs.openRequests().first().title, QStringLiteral("Session ended"));
    navigator.replaceAll(QStringLiteral("SplashScreen"));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(screen(), QStringLiteral("SplashScreen"));
    EXPECT_EQ(dialogs.count(), 0);
}

struct TextCase {
    AuthStatus status;
    const char *title;
};

TEST(SessionEndTexts, ByStatus)
{
    for (const TextCase &c :
         {TextCase{AuthStatus::kicked, "Signed out"}, TextCase{AuthStatus::suspended, "Account unavailable"},
          TextCase{AuthStatus::signedOut, "Session ended"}, TextCase{AuthStatus::unknown, "Session ended"}}) {
        EXPECT_EQ(MainShellController::endTitle(static_cast<int>(c.status)), QString::fromUtf8(c.title));
    }
    EXPECT_EQ(MainShellController::endMessage(static_cast<int>(AuthStatus::suspended)),
              QStringLiteral("Your account is currently suspended or restricted. Contact support for help."));
    EXPECT_EQ(MainShellController::endMessage(static_cast<int>(AuthStatus::signedOut)),
              QStringLiteral("Please sign in again to continue."));
}
} // namespace
