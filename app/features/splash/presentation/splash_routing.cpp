#include "features/splash/presentation/splash_routing.h"

namespace SplashRouting {
bool asksCanUnlock(const SplashFacts &facts)
{
    return (facts.status == AuthStatus::signedIn && facts.online && !facts.serverVerified) ||
           facts.status == AuthStatus::signedOut;
}

SplashTarget decide(const SplashFacts &facts, bool canUnlock)
{
    switch (facts.status) {
    case AuthStatus::signedIn:
        if (facts.online && !facts.serverVerified && canUnlock)
            return SplashTarget::unlockFull;
        if (facts.biometricEnabled && facts.appLock)
            return SplashTarget::unlockLockOnly;
        return SplashTarget::mainShell;
    case AuthStatus::signedOut:
        return canUnlock ? SplashTarget::unlockFull : SplashTarget::login;
    case AuthStatus::kicked:
    case AuthStatus::suspended:
    case AuthStatus::unknown:
        return SplashTarget::login;
    }
    return SplashTarget::login;
}

QString screenOf(SplashTarget target)
{
    switch (target) {
    case SplashTarget::mainShell:
        return QStringLiteral("MainShell");
    case SplashTarget::login:
        return QStringLiteral("LoginScreen");
    case SplashTarget::unlockFull:
    case SplashTarget::unlockLockOnly:
        return QStringLiteral("BiometricUnlockScreen");
    }
    return QStringLiteral("LoginScreen");
}

bool lockOnlyOf(SplashTarget target)
{
    return target == SplashTarget::unlockLockOnly;
}

QString toString(SplashTarget target)
{
    switch (target) {
    case SplashTarget::mainShell:
        return QStringLiteral("mainShell");
    case SplashTarget::login:
        return QStringLiteral("login");
    case SplashTarget::unlockFull:
        return QStringLiteral("unlockFull");
    case SplashTarget::unlockLockOnly:
        return QStringLiteral("unlockLockOnly");
    }
    return {};
}
} // namespace SplashRouting
