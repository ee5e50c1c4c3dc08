#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>
#include <utility>

#include "core/torvane_export.h"

// Why a keychain call did not give a value. "Entry not found" is not an error: it reads as absent.
struct SecureStoreError {
    enum class Kind {
        Unavailable, // no keychain service reachable (no D-Bus session, no Secret Service)
        Locked,      // the keychain is locked and did not unlock
        Denied,      // the user or the system refused access
        KeyWithheld, // absent although data encrypted under this key exists (a locked keyring can read as absent)
        Other,
    };
    Kind kind = Kind::Other;
    QString message;
};

// The outcome of one read: a value, absent (the store's own "not found"), or an error.
class SecureStoreRead {
public:
    static SecureStoreRead value(QString text) { return SecureStoreRead(std::move(text), std::nullopt); }
    static SecureStoreRead absent() { return SecureStoreRead(std::nullopt, std::nullopt); }
    static SecureStoreRead failure(SecureStoreError error) { return SecureStoreRead(std::nullopt, std::move(error)); }

    bool hasValue() const { return m_value.has_value(); }
    bool isAbsent() const { return !m_value && !m_error; }
    bool isError() const { return m_error.has_value(); }

    // The text when a value is present, otherwise empty.
    QString text() const { return m_value.value_or(QString()); }
    const std::optional<QString> &optional() const { return m_value; }
    const SecureStoreError &error() const { return *m_error; }

private:
    SecureStoreRead(std::optional<QString> value, std::optional<SecureStoreError> error)
        : m_value(std::move(value))
        , m_error(std::move(error))
    {
    }
    std::optional<QString> m_value;
    std::optional<SecureStoreError> m_error;
};

// The outcome of a write or a delete.
struct SecureStoreWrite {
    std::optional<SecureStoreError> error;
    bool ok() const { return !error; }
    static SecureStoreWrite success() { return {}; }
    static SecureStoreWrite failure(SecureStoreError e) { return {std::move(e)}; }
};

// The platform's keychain-backed store of text values. Every key of the program lives under one service name.
class TORVANE_EXPORT SecureStoreBackend {
public:
    virtual ~SecureStoreBackend() = default;
    virtual QCoro::Task<SecureStoreRead> read(QString key) = 0;
    virtual QCoro::Task<SecureStoreWrite> write(QString key, QString value) = 0;
    // Deleting a key that does not exist succeeds.
    virtual QCoro::Task<SecureStoreWrite> remove(QString key) = 0;
};
