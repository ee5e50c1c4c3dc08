#include "features/splash/presentation/splash_routing.h"
#include "support/case_table.h"

#include <gtest/gtest.h>

namespace {
struct RouteCase {
    const char *name;
    SplashFacts facts;
    bool canUnlock;
    bool asks;
    SplashTarget target;
};

constexpr AuthStatus in = AuthStatus::signedIn;
constexpr AuthStatus out = AuthStatus::signedOut;

SplashFacts facts(AuthStatus status, bool online, bool verified, bool enabled, bool appLock)
{
    return SplashFacts{status, online, verified, enabled, appLock};
}

class SplashRoutingTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(SplashRoutingTest, FirstMatchingRowWins)
{
    const RouteCase &c = GetParam();
    EXPECT_EQ(SplashRouting::asksCanUnlock(c.facts), c.asks);
    EXPECT_EQ(SplashRouting::toString(SplashRouting::decide(c.facts, c.canUnlock)), SplashRouting::toString(c.target));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplashRoutingTest,
    ::testing::Values(
        // signedIn, online, not confirmed, unlock possible: a new session through the unlock.
        RouteCase{"resumedOnlineCanUnlock", facts(in, true, false, true, false), true, true, SplashTarget::unlockFull},
        RouteCase{"resumedOnlineCanUnlockAppLock", facts(in, true, false, true, true), true, true,
                  SplashTarget::unlockFull},
        // The first row fails on canUnlock: the app lock row and then the shell.
        RouteCase{"resumedOnlineNoUnlockAppLock", facts(in, true, false, true, true), false, true,
                  SplashTarget::unlockLockOnly},
        RouteCase{"resumedOnlineNoUnlock", facts(in, true, false, false, false), false, true, SplashTarget::mainShell},
        // Offline or confirmed: canUnlock is not asked.
        RouteCase{"resumedOffline", facts(in, false, false, true, false), true, false, SplashTarget::mainShell},
        RouteCase{"resumedOfflineAppLock", facts(in, false, false, true, true), true, false,
                  SplashTarget::unlockLockOnly},
        RouteCase{"confirmedAppLock", facts(in, true, true, true, true), true, false, SplashTarget::unlockLockOnly},
        RouteCase{"confirmedAppLockWithoutUnlock", facts(in, true, true, false, true), true, false,
                  SplashTarget::mainShell},
        RouteCase{"confirmed", facts(in, true, true, false, false), false, false, SplashTarget::mainShell},
        RouteCase{"signedOutCanUnlock", facts(out, true, false, true, false), true, true, SplashTarget::unlockFull},
        RouteCase{"signedOutOfflineCanUnlock", facts(out, false, false, true, true), true, true,
                  SplashTarget::unlockFull},
        RouteCase{"signedOut", facts(out, true, false, false, false), false, true, SplashTarget::login},
        RouteCase{"kicked", facts(AuthStatus::kicked, true, false, true, true), true, false, SplashTarget::login},
        RouteCase{"suspended", facts(AuthStatus::suspended, true, false, true, true), true, false, SplashTarget::login},
        RouteCase{"unknown", facts(AuthStatus::unknown, false, false, true, true), true, false, SplashTarget::login}),
    caseName);
} // namespace
