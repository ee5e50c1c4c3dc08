#include "plugins/keychain_secure_store.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <QCoroDBus>
#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include "core/util/log.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {
using Kind = SecureStoreError::Kind;

// What the Secret Service says about its default collection, the one that libsecret stores new items in.
enum class Collection {
    Unlocked,
    Locked,
    Missing,     // no default collection yet (nothing was ever stored), so "not found" is genuine
    NoService,   // nobody owns org.freedesktop.secrets and it cannot be started
    Unreachable, // no session bus, or the service did not answer in time
    Unknown,     // the service answered the check with an error of its own
};

Collection fromBusError(const QDBusMessage &reply)
{
    switch (QDBusError(reply).type()) {
    case QDBusError::ServiceUnknown:
        return Collection::NoService;
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::NoNetwork:
        return Collection::Unreachable;
    case QDBusError::UnknownObject:
        return Collection::Missing;
    default:
        return Collection::Unknown;
    }
}

QCoro::Task<Collection> defaultCollection(std::chrono::milliseconds timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return Collection::Unreachable;
    const int timeoutMs = int(timeout.count());
    const QString service = u"org.freedesktop.secrets"_s;

    QDBusMessage readAlias = QDBusMessage::createMethodCall(service, u"/org/freedesktop/secrets"_s,
                                                            u"org.freedesktop.Secret.Service"_s, u"ReadAlias"_s);
    readAlias << u"default"_s;
    const QDBusPendingCall aliasCall = bus.asyncCall(readAlias, timeoutMs);
    const QDBusMessage aliasReply = co_await aliasCall;
    if (aliasReply.type() != QDBusMessage::ReplyMessage)
        co_return fromBusError(aliasReply);
    const QString path = aliasReply.arguments().value(0).value<QDBusObjectPath>().path();
    if (path.isEmpty() || path == u"/"_s)
        co_return Collection::Missing;

    QDBusMessage getLocked =
        QDBusMessage::createMethodCall(service, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    getLocked << u"org.freedesktop.Secret.Collection"_s << u"Locked"_s;
    const QDBusPendingCall lockedCall = bus.asyncCall(getLocked, timeoutMs);
    const QDBusMessage lockedReply = co_await lockedCall;
    if (lockedReply.type() != QDBusMessage::ReplyMessage)
        co_return fromBusError(lockedReply);
    const QVariant locked = lockedReply.arguments().value(0).value<QDBusVariant>().variant();
    if (locked.typeId() != QMetaType::Bool)
        co_return Collection::Unknown;
    co_return locked.toBool() ? Collection::Locked : Collection::Unlocked;
}

SecureStoreError lockedError()
{
    return {Kind::Locked, u"the keyring is locked"_s};
}

SecureStoreError unreachableError(const QString &detail)
{
    return {Kind::Unavailable, u"the Secret Service cannot be reached: "_s + detail};
}

// "Not found" (or a delete that reported nothing) is trusted only when the default collection is open or absent.
// Without any Secret Service the answer came from another keychain (KWallet), which does not have this trap.
QCoro::Task<std::optional<SecureStoreError>> checkNotFound(std::chrono::milliseconds timeout)
{
    const Collection collection = co_await defaultCollection(timeout);
    switch (collection) {
    case Collection::Locked:
        co_return lockedError();
    case Collection::Unreachable:
        co_return unreachableError(u"no answer to the lock check"_s);
    case Collection::Unknown:
        logLine("KEYCHAIN", u"the Secret Service refused the lock check; taking \"not found\" as given"_s);
        co_return std::nullopt;
    case Collection::Unlocked:
    case Collection::Missing:
    case Collection::NoService:
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

// Every keychain failure other than "not found" as one of our kinds; the Secret Service tells apart the failures
// that QtKeychain reports alike.
QCoro::Task<SecureStoreError> mapFailure(QKeychain::Error error, QString message, std::chrono::milliseconds timeout)
{
    switch (error) {
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
    case QKeychain::OtherError: {
        // libsecret gives AccessDenied for SECRET_ERROR_IS_LOCKED and OtherError for a write into a locked
        // collection; a missing session bus or Secret Service is OtherError too.
        const Collection collection = co_await defaultCollection(timeout);
        if (collection == Collection::Locked)
            co_return lockedError();
        if (error != QKeychain::OtherError)
            co_return SecureStoreError{Kind::Denied, message};
        if (collection == Collection::NoService || collection == Collection::Unreachable)
            co_return unreachableError(message);
        co_return SecureStoreError{Kind::Other, message};
    }
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        co_return SecureStoreError{Kind::Unavailable, message};
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        break;
    }
    co_return SecureStoreError{Kind::Other, message};
}

struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString message;
};

// Owns one keychain job. libsecret's callbacks keep a raw pointer to the job, so a job still running when we stop
// waiting for it is not deleted under them: it deletes itself once it finishes.
template<typename JobType> class OwnedJob {
public:
    OwnedJob(const QString &serviceName, const QString &key)
        : m_job(new JobType(serviceName))
    {
        m_job->setAutoDelete(false);
        m_job->setInsecureFallback(false);
        m_job->setKey(key);
    }
    OwnedJob(const OwnedJob &) = delete;
    OwnedJob &operator=(const OwnedJob &) = delete;
    ~OwnedJob()
    {
        if (m_finished)
            delete m_job;
        else
            QObject::connect(m_job, &QKeychain::Job::finished, m_job, &QObject::deleteLater);
    }

    JobType *operator->() const { return m_job; }

    QCoro::Task<JobOutcome> run(std::chrono::milliseconds timeout)
    {
        auto finished = qCoro(static_cast<QKeychain::Job *>(m_job), &QKeychain::Job::finished, timeout);
        m_job->start();
        const std::optional<QKeychain::Job *> done = co_await std::move(finished);
        if (!done)
            co_return JobOutcome{false, QKeychain::OtherError, u"the keychain did not answer in time"_s};
        m_finished = true;
        co_return JobOutcome{true, m_job->error(), m_job->errorString()};
    }

private:
    JobType *m_job;
    bool m_finished = false;
};

// The error of a finished job, or none. "Not found", and a delete that reports success (libsecret reports a delete
// in a locked collection as done without removing anything), are checked against the Secret Service first.
QCoro::Task<std::optional<SecureStoreError>> failureOf(JobOutcome outcome, bool verifySuccess,
                                                       std::chrono::milliseconds busTimeout)
{
    if (!outcome.finished)
        co_return SecureStoreError{Kind::Unavailable, outcome.message};
    if (outcome.error == QKeychain::NoError && !verifySuccess)
        co_return std::nullopt;
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound) {
        const std::optional<SecureStoreError> notFound = co_await checkNotFound(busTimeout);
        co_return notFound;
    }
    const SecureStoreError failure = co_await mapFailure(outcome.error, outcome.message, busTimeout);
    co_return failure;
}
} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName, Timeouts timeouts)
    : m_serviceName(std::move(serviceName))
    , m_timeouts(timeouts)
{
}

QCoro::Task<SecureStoreRead> KeychainSecureStore::read(QString key)
{
    OwnedJob<QKeychain::ReadPasswordJob> job(m_serviceName, key);
    const JobOutcome outcome = co_await job.run(m_timeouts.job);
    if (outcome.finished && outcome.error == QKeychain::NoError)
        co_return SecureStoreRead::value(job->textData());
    const std::optional<SecureStoreError> failure = co_await failureOf(outcome, false, m_timeouts.bus);
    co_return failure ? SecureStoreRead::failure(*failure) : SecureStoreRead::absent();
}

QCoro::Task<SecureStoreWrite> KeychainSecureStore::write(QString key, QString value)
{
    OwnedJob<QKeychain::WritePasswordJob> job(m_serviceName, key);
    job->setTextData(value);
    const JobOutcome outcome = co_await job.run(m_timeouts.job);
    const std::optional<SecureStoreError> failure = co_await failureOf(outcome, false, m_timeouts.bus);
    co_return failure ? SecureStoreWrite::failure(*failure) : SecureStoreWrite::success();
}

QCoro::Task<SecureStoreWrite> KeychainSecureStore::remove(QString key)
{
    OwnedJob<QKeychain::DeletePasswordJob> job(m_serviceName, key);
    const JobOutcome outcome = co_await job.run(m_timeouts.job);
    const std::optional<SecureStoreError> failure = co_await failureOf(outcome, true, m_timeouts.bus);
    co_return failure ? SecureStoreWrite::failure(*failure) : SecureStoreWrite::success();
}
