#include "support/fake_secure_store.h"

using namespace Qt::Literals::StringLiterals;

namespace {
SecureStoreError injected(SecureStoreError::Kind kind)
{
    return {kind, u"injected failure"_s};
}
} // namespace

QCoro::Task<SecureStoreRead> FakeSecureStore::read(QString key)
{
    record("read", key);
    co_await fake::nextTurn();
    if (m_failNextRead) {
        const SecureStoreError::Kind kind = *m_failNextRead;
        m_failNextRead.reset();
        co_return SecureStoreRead::failure(injected(kind));
    }
    if (m_failReads)
        co_return SecureStoreRead::failure(injected(*m_failReads));
    if (m_locked || !m_values.contains(key))
        co_return SecureStoreRead::absent();
    co_return SecureStoreRead::value(m_values.value(key));
}

QCoro::Task<SecureStoreWrite> FakeSecureStore::write(QString key, QString value)
{
    record("write", key);
    co_await fake::nextTurn();
    if (m_failWrites)
        co_return SecureStoreWrite::failure(injected(*m_failWrites));
    if (m_locked)
        co_return SecureStoreWrite::failure({SecureStoreError::Kind::Locked, u"the keyring is locked"_s});
    m_values.insert(key, value);
    co_return SecureStoreWrite::success();
}

QCoro::Task<SecureStoreWrite> FakeSecureStore::remove(QString key)
{
    record("remove", key);
    co_await fake::nextTurn();
    if (m_failWrites)
        co_return SecureStoreWrite::failure(injected(*m_failWrites));
    if (m_locked)
        co_return SecureStoreWrite::failure({SecureStoreError::Kind::Locked, u"the keyring is locked"_s});
    m_values.remove(key);
    co_return SecureStoreWrite::success();
}
