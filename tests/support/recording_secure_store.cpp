/*
 * Passes calls on to the fake store beneath, logging writes and removals, and answers with an
 * injected failure for the keys a test has picked.
 */
#include "support/recording_secure_store.h"

namespace {
SecureStoreError injected()
{
    return {SecureStoreError::Kind::Unavailable, QStringLiteral("injected failure")};
}
} // namespace

QCoro::Task<SecureStoreRead> RecordingSecureStore::read(QString key)
{
    // Awaited even for a failing key, so that failure also comes after the inner store's answer.
    SecureStoreRead result = co_await m_inner.read(key);
    if (failReadsOf.contains(key))
        co_return SecureStoreRead::failure(injected());
    co_return result;
}

QCoro::Task<SecureStoreWrite> RecordingSecureStore::write(QString key, QString value)
{
    // Logged before the failure check, so failed attempts appear too.
    m_log.append(u"write " + key);
    if (failWritesOf.contains(key)) {
        co_await m_inner.read(key); // keeps the answer on a later turn
        co_return SecureStoreWrite::failure(injected());
    }
    co_return co_await m_inner.write(key, value);
}

QCoro::Task<SecureStoreWrite> RecordingSecureStore::remove(QString key)
{
    m_log.append(u"remove " + key);
    // The inner value stays in place when a removal is made to fail.
    if (failRemovesOf.contains(key)) {
        co_await m_inner.read(key);
        co_return SecureStoreWrite::failure(injected());
    }
    co_return co_await m_inner.remove(key);
}
