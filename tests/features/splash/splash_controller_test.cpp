#include "features/splash/presentation/splash_controller.h"

#include <gtest/gtest.h>

#include "features/auth/sign_in_rig.h"

namespace {
class SplashBootTest : public SignInRig {
protected:
    // Runs the splash's boot and gives where it went.
    QString boot()
    {
        SplashController splash(services());
        EXPECT_TRUE(waitFor(splash.boot(), std::chrono::seconds(15)));
        EXPECT_EQ(navigator.depth(), 1);
        return screen();
    }

    bool lockOnly() const
    {
        return navigator.routes().constLast().properties.value(QStringLiteral("lockOnly")).toBool();
    }

    void SetUpManagerOnly()
    {
        manager = std::make_unique<SessionManager>(
            *auth, *biometrics, store, &crash,
            SessionManager::Timing{std::chrono::milliseconds(100), std::chrono::milliseconds(300)});
        manager->installUnauthorizedHandler();
    }
};

TEST_F(SplashBootTest, OfflineStartWithAStoredEmailResumesIntoTheShell)
{
    storeSignedInEmail();
    connectivityBackend.setTypes({ConnectionType::None});
    bothHosts(StudyFault::RefuseConnections);
    ASSERT_TRUE(waitUntil([&] { return !connectivity->isOnline(); }));

    EXPECT_EQ(boot(), QStringLiteral("MainShell"));
    EXPECT_EQ(manager->status(), AuthStatus::signedIn);
    EXPECT_FALSE(manager->serverVerified());
}

TEST_F(SplashBootTest, OnlineStartWhosePingTimesOutOffersTheFullUnlock)
{
    storeSignedInEmail();
    setUpUnlock();
    scriptBoth("GET", QStringLiteral("/api/ping"), ScriptedAnswer{200, {}, "{}", std::chrono::milliseconds(1500)});

    EXPECT_EQ(boot(), QStringLiteral("BiometricUnlockScreen"));
    EXPECT_FALSE(lockOnly());
}

TEST_F(SplashBootTest, ConfirmedSessionWithTheAppLockOpensTheLockOnlyUnlock)
{
    signIn();
    setUpUnlock(/*appLock=*/true);
    SetUpManagerOnly();

    EXPECT_EQ(boot(), QStringLiteral("BiometricUnlockScreen"));
    EXPECT_TRUE(lockOnly());
    EXPECT_TRUE(manager->serverVerified());
}

TEST_F(SplashBootTest, ConfirmedSessionWithoutTheAppLockOpensTheShell)
{
    signIn();
    SetUpManagerOnly();
    EXPECT_EQ(boot(), QStringLiteral("MainShell"));
}

TEST_F(SplashBootTest, StartAfterASignOutOpensTheLogin)
{
    EXPECT_EQ(boot(), QStringLiteral("LoginScreen"));
    EXPECT_EQ(manager->status(), AuthStatus::signedOut);
}

TEST_F(SplashBootTest, KickedProbeOpensTheLoginEvenWithUnlockSetUp)
{
    setUpUnlock();
    storeSignedInEmail();
    scriptBoth("GET", QStringLiteral("/api/ping"), ScriptedAnswer{401, {}, R"({"error":"kicked"})"});

    EXPECT_EQ(boot(), QStringLiteral("LoginScreen"));
    EXPECT_EQ(manager->status(), AuthStatus::kicked);
}

TEST_F(SplashBootTest, UnauthenticatedProbeWithUnlockSetUpOffersTheFullUnlock)
{
    setUpUnlock();
    storeSignedInEmail();
    scriptBoth("GET", QStringLiteral("/api/ping"), ScriptedAnswer{401, {}, ""});

    EXPECT_EQ(boot(), QStringLiteral("BiometricUnlockScreen"));
    EXPECT_FALSE(lockOnly());
    EXPECT_EQ(manager->status(), AuthStatus::signedOut);
}

TEST_F(SplashBootTest, ABootstrapPastTheLimitFallsBackAndStillRoutes)
{
    storeSignedInEmail();
    // The probe never answers: the manager's own limit is made longer than the splash's.
    manager = std::make_unique<SessionManager>(
        *auth, *biometrics, store, &crash,
        SessionManager::Timing{std::chrono::milliseconds(100), std::chrono::milliseconds(5000)});
    bothHosts(StudyFault::NeverAnswer);
    SplashController splash(services());
    splash.setBootstrapLimit(std::chrono::milliseconds(200));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor(splash.boot(), std::chrono::seconds(4)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(screen(), QStringLiteral("MainShell"));
}

TEST_F(SplashBootTest, ASplashGoneDuringTheProbeRoutesNowhere)
{
    scriptBoth("GET", QStringLiteral("/api/ping"), ScriptedAnswer{200, {}, "{}", std::chrono::milliseconds(200)});
    auto *splash = new SplashController(services());
    splash->start();
    delete splash;
    ASSERT_TRUE(waitUntil([&] { return manager->status() != AuthStatus::unknown; }, std::chrono::seconds(5)));
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(screen(), QStringLiteral("SplashScreen"));
}
} // namespace
