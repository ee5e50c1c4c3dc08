#pragma once

#include "core/my_app.h"
#include "features/auth/presentation/sign_in_controller.h"
#include "features/splash/presentation/splash_routing.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <optional>

// The splash screen's work: probes the stored session, looks at biometric unlock and the network, and replaces the
// splash with the first screen. Every step after a wait stops when the screen (and with it this object) is gone.
class SplashController : public SignInController {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit SplashController(QObject *parent = nullptr);
    SplashController(SignInServices services, QObject *parent = nullptr);

    void setBootstrapLimit(std::chrono::milliseconds limit) { m_bootstrapLimit = limit; }

    // Started by the screen after its first frame; runs once.
    Q_INVOKABLE void start();
    QCoro::Task<> boot();

    // The target of the last decision (tests read it).
    std::optional<SplashTarget> target() const { return m_target; }

Q_SIGNALS:

private:
    static QCoro::Task<> _boot(QPointer<SplashController> self);
    static QCoro::Task<SplashTarget> _decide(SignInServices services);

    std::chrono::milliseconds m_bootstrapLimit{10000};
    bool m_started = false;
    std::optional<SplashTarget> m_target;
};
