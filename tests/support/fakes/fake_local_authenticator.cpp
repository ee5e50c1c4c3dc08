#include "support/fakes/fake_local_authenticator.h"

#include <stdexcept>

QCoro::Task<bool> FakeLocalAuthenticator::isDeviceSupported()
{
    record("isDeviceSupported");
    co_await fake::nextTurn();
    if (queriesThrow)
        throw std::runtime_error("local authentication query failed");
    co_return deviceSupported;
}

QCoro::Task<bool> FakeLocalAuthenticator::canCheckBiometrics()
{
    record("canCheckBiometrics");
    co_await fake::nextTurn();
    if (queriesThrow)
        throw std::runtime_error("local authentication query failed");
    co_return biometricsCheckable;
}

QCoro::Task<QStringList> FakeLocalAuthenticator::enrolledBiometrics()
{
    record("enrolledBiometrics");
    co_await fake::nextTurn();
    if (queriesThrow)
        throw std::runtime_error("local authentication query failed");
    co_return enrolled;
}

QCoro::Task<LocalAuthResult> FakeLocalAuthenticator::authenticate(QString reason, LocalAuthOptions options)
{
    record("authenticate", reason, options.useErrorDialogs, options.stickyAuth, options.biometricOnly);
    m_prompts.append({reason, options});
    co_await fake::nextTurn();
    if (m_outcomes.isEmpty())
        co_return failure(QString::fromLatin1("NotAvailable"));
    co_return m_outcomes.dequeue();
}
