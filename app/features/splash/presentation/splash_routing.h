#pragma once

#include "core/auth/session_manager.h"

#include <QString>

// Where the splash screen sends the user, from what it learned at start.
enum class SplashTarget { mainShell, login, unlockFull, unlockLockOnly };

struct SplashFacts {
    AuthStatus status = AuthStatus::unknown;
    bool online = false;
    bool serverVerified = false;
    bool biometricEnabled = false;
    bool appLock = false;
};

// The first-screen decision, first matching row wins:
//   signedIn, online, not confirmed by the service, unlock possible -> full unlock
//   signedIn, unlock and app lock both on                          -> lock-only unlock
//   signedIn otherwise                                             -> shell
//   signedOut, unlock possible                                     -> full unlock
//   signedOut otherwise                                            -> login
//   kicked, suspended, unknown                                     -> login
namespace SplashRouting {
// Whether the decision needs to know if unlock is possible; the caller asks only then.
bool asksCanUnlock(const SplashFacts &facts);
SplashTarget decide(const SplashFacts &facts, bool canUnlock);
// The screen and its properties for a target.
QString screenOf(SplashTarget target);
bool lockOnlyOf(SplashTarget target);
QString toString(SplashTarget target);
} // namespace SplashRouting
