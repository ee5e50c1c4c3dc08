#pragma once

#include "support/fake_secure_store.h"

#include <QSet>
#include <QStringList>

// A secure store over a FakeSecureStore that logs every write and delete in order ("write user_email",
// "remove biometric_enabled") and can fail the calls for single keys. Answers on a later event-loop turn, as the
// store beneath it.
class RecordingSecureStore final : public SecureStoreBackend {
public:
    QCoro::Task<SecureStoreRead> read(QString key) override;
    QCoro::Task<SecureStoreWrite> write(QString key, QString value) override;
    QCoro::Task<SecureStoreWrite> remove(QString key) override;

    FakeSecureStore &inner() { return m_inner; }
    QHash<QString, QString> &values() { return m_inner.values(); }
    const QStringList &log() const { return m_log; }
    void clearLog() { m_log.clear(); }

    QSet<QString> failReadsOf;
    QSet<QString> failWritesOf;
    QSet<QString> failRemovesOf;

private:
    FakeSecureStore m_inner;
    QStringList m_log;
};
