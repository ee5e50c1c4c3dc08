#pragma once

#include "core/platform/secure_store_backend.h"

#include "support/fakes/fake_calls.h"

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <optional>

// An in-memory secure store in the fakes' one shape (FakeCalls): each call is recorded with its key and answered on
// the next turn of the event loop, never inside the caller's stack. Failure switches let a test make reads or writes
// fail with a given kind; the locked mode behaves like a locked keyring seen through libsecret: every read answers
// "not found" and every write fails.
class FakeSecureStore final : public SecureStoreBackend, public FakeCalls {
public:
    QCoro::Task<SecureStoreRead> read(QString key) override;
    QCoro::Task<SecureStoreWrite> write(QString key, QString value) override;
    QCoro::Task<SecureStoreWrite> remove(QString key) override;

    // The stored values: seed them before a call, inspect them after.
    QHash<QString, QString> &values() { return m_values; }

    void failEveryRead(std::optional<SecureStoreError::Kind> kind) { m_failReads = kind; }
    void failNextRead(SecureStoreError::Kind kind) { m_failNextRead = kind; }
    // Writes and removes.
    void failWrites(std::optional<SecureStoreError::Kind> kind) { m_failWrites = kind; }
    void setLocked(bool locked) { m_locked = locked; }

    int readCount() const { return count("read"); }
    int writeCount() const { return count("write"); }
    int removeCount() const { return count("remove"); }

private:
    QHash<QString, QString> m_values;
    std::optional<SecureStoreError::Kind> m_failReads;
    std::optional<SecureStoreError::Kind> m_failNextRead;
    std::optional<SecureStoreError::Kind> m_failWrites;
    bool m_locked = false;
};
