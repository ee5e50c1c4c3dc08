#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "core/torvane_export.h"

// The platform's answer to one authentication prompt: authenticated, not authenticated, or a failure with a code
// ("NotAvailable", "PasscodeNotSet", "NotEnrolled", "LockedOut", "PermanentlyLockedOut", or any other code).
struct LocalAuthResult {
    enum class Kind { Authenticated, NotAuthenticated, Failure };
    Kind kind = Kind::Failure;
    QString code;
    QString message;
};

struct LocalAuthOptions {
    bool useErrorDialogs = true;
    bool stickyAuth = true;     // the prompt survives the application going to the background
    bool biometricOnly = false; // the device password is accepted too
};

// Local biometric or device-owner authentication.
class TORVANE_EXPORT LocalAuthenticator {
public:
    virtual ~LocalAuthenticator() = default;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // The enrolled kinds ("fingerprint", "face", ...); empty when none.
    virtual QCoro::Task<QStringList> enrolledBiometrics() = 0;
    virtual QCoro::Task<LocalAuthResult> authenticate(QString reason, LocalAuthOptions options) = 0;
};
