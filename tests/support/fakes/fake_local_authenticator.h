#pragma once

#include "core/platform/local_authenticator.h"

#include "support/fakes/fake_calls.h"

#include <QList>
#include <QQueue>

// Local authentication with scripted capabilities and prompt outcomes, in the fakes' one shape (FakeCalls): every
// call is recorded and answered on the next event-loop turn. Prompts without a scripted outcome fail with
// "NotAvailable"; `prompts()` gives each prompt's reason and options.
class FakeLocalAuthenticator : public LocalAuthenticator, public FakeCalls {
public:
    struct Prompt {
        QString reason;
        LocalAuthOptions options;
    };

    bool deviceSupported = true;
    bool biometricsCheckable = true;
    QStringList enrolled{QStringLiteral("fingerprint")};
    // A query that throws stands for a platform call that failed.
    bool queriesThrow = false;

    void queueOutcome(LocalAuthResult result) { m_outcomes.enqueue(std::move(result)); }
    const QList<Prompt> &prompts() const { return m_prompts; }

    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<QStringList> enrolledBiometrics() override;
    QCoro::Task<LocalAuthResult> authenticate(QString reason, LocalAuthOptions options) override;

    static LocalAuthResult authenticated() { return {LocalAuthResult::Kind::Authenticated, {}, {}}; }
    static LocalAuthResult notAuthenticated() { return {LocalAuthResult::Kind::NotAuthenticated, {}, {}}; }
    static LocalAuthResult failure(const QString &code) { return {LocalAuthResult::Kind::Failure, code, code}; }

private:
    QQueue<LocalAuthResult> m_outcomes;
    QList<Prompt> m_prompts;
};
