#pragma once

#include "core/my_app.h"
#include "features/auth/presentation/sign_in_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <optional>

// The unlock screen: the prompt (app lock only, or a new session from the stored refresh token), what each outcome
// shows and where it leads.
class BiometricUnlockController : public SignInController {
    Q_OBJECT
    Q_PROPERTY(bool lockOnly READ lockOnly WRITE setLockOnly NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    QML_ELEMENT

public:
    explicit BiometricUnlockController(QObject *parent = nullptr);
    BiometricUnlockController(SignInServices services, bool lockOnly, QObject *parent = nullptr);

    bool lockOnly() const { return m_lockOnly; }
    void setLockOnly(bool lockOnly);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    const std::optional<QString> &email() const { return m_email; }
    // The masked e-mail, or "Unlock to continue" without one.
    QString subtitle() const;
    void setPasswordDelay(std::chrono::milliseconds delay) { m_passwordDelay = delay; }

    // Called by the screen as it opens: starts reading the stored e-mail, without waiting for it.
    Q_INVOKABLE void open();
    // Called by the screen after its first frame: the prompt (and the e-mail read, when open() was not called).
    Q_INVOKABLE void start();
    Q_INVOKABLE void unlock();
    Q_INVOKABLE void usePassword();

    QCoro::Task<> loadEmail();
    QCoro::Task<> attempt();

    // "ab@x.org" -> "a•••@x.org", "abcde@x.org" -> "a•••e@x.org"; unchanged without "@" or with fewer than two
    // characters before it.
    static QString maskedEmail(const QString &email);

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> _loadEmail(QPointer<BiometricUnlockController> self);
    static QCoro::Task<> _attempt(QPointer<BiometricUnlockController> self);
    static QCoro::Task<> _goToPassword(QPointer<BiometricUnlockController> self, std::chrono::milliseconds delay);

    bool m_lockOnly = false;
    bool m_busy = false;
    bool m_opened = false;
    bool m_started = false;
    std::optional<QString> m_error;
    std::optional<QString> m_email;
    std::chrono::milliseconds m_passwordDelay{900};
};
