#pragma once

#include "core/platform/secure_store_backend.h"

#include <QString>

#include <QCoroTask>

#include <chrono>

// The secure store on Linux: QtKeychain over the Secret Service (libsecret or KWallet, whichever QtKeychain picks),
// never a plain-file fallback. Only the keychain's own "entry not found" reads as absent. Over libsecret a locked
// collection also reads as "not found", so such an answer is checked against the Secret Service: a locked default
// collection is reported as Kind::Locked and an unreachable service as Kind::Unavailable.
class KeychainSecureStore final : public SecureStoreBackend {
public:
    struct Timeouts {
        // A keychain job may wait on an unlock prompt; past this it counts as unavailable.
        std::chrono::milliseconds job;
        std::chrono::milliseconds bus;
    };
    static constexpr Timeouts kDefaultTimeouts{std::chrono::seconds(30), std::chrono::seconds(5)};

    explicit KeychainSecureStore(QString serviceName, Timeouts timeouts = kDefaultTimeouts);

    QCoro::Task<SecureStoreRead> read(QString key) override;
    QCoro::Task<SecureStoreWrite> write(QString key, QString value) override;
    QCoro::Task<SecureStoreWrite> remove(QString key) override;

private:
    QString m_serviceName;
    Timeouts m_timeouts;
};
