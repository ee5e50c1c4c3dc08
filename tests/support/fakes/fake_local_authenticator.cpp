#include "support/fakes/fake_local_authenticator.h"

#include <QCoroTimer>

#include <chrono>
#include <stdexcept>

namespace {
QCoro::Task<> nextTurn()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}
} // namespace

QCoro::Task<bool> FakeLocalAuthenticator::isDeviceSupported()
{
    co_await nextTurn();
    if (queriesThrow)
        throw std::runtime_error("local authentication query failed");
    co_return deviceSupported;
}

QCoro::Task<bool> FakeLocalAuthenticator::canCheckBiometrics()
{
    co_await nextTurn();
    if (queriesThrow)
        throw std::runtime_error("local authentication query failed");
    co_return biometricsCheckable;
}

QCoro::Task<QStringList> FakeLocalAuthenticator::enrolledBiometrics()
{
    co_await nextTurn();
    if (queriesThrow)
        throw std::runtime_error("local authentication query failed");
    co_return enrolled;
}

QCoro::Task<LocalAuthResult> FakeLocalAuthenticator::authenticate(QString reason, LocalAuthOptions options)
{
    m_prompts.append({reason, options});
    co_await nextTurn();
    if (m_outcomes.isEmpty())
        co_return failure(QString::fromLatin1("NotAvailable"));
    co_return m_outcomes.dequeue();
}
