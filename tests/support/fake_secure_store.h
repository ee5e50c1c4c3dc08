#pragma once

#include "core/platform/secure_store_backend.h"

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <optional>

// An in-memory secure store that answers on the next turn of the event loop, never inside the caller's stack.
// Failure switches let a test make reads or writes fail with a given kind; the locked mode behaves like a locked
// keyring seen through libsecret: every read answers "not found" and every write fails.
class FakeSecureStore final : public SecureStoreBackend {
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

    int readCount() const { return m_reads; }
    int writeCount() const { return m_writes; }
    int removeCount() const { return m_removes; }

private:
    QHash<QString, QString> m_values;
    std::optional<SecureStoreError::Kind> m_failReads;
    std::optional<SecureStoreError::Kind> m_failNextRead;
    std::optional<SecureStoreError::Kind> m_failWrites;
    bool m_locked = false;
    int m_reads = 0;
    int m_writes = 0;
    int m_removes = 0;
};
