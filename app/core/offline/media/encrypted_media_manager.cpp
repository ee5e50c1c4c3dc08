#include "core/offline/media/encrypted_media_manager.h"

#include "core/offline/transfer/raw_file.h"
#include "core/offline/media/hardware_key_manager.h"
#include "core/offline/media/media_file_cipher.h"
#include "core/storage/app_paths.h"
#include "core/util/log.h"

#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <stdexcept>

namespace {
QString lowerExtension(const QString &text)
{
    const qsizetype dot = text.lastIndexOf(u'.');
    return dot < 0 ? text : text.left(dot) + text.mid(dot).toLower();
}

bool isSafeRelative(const QByteArray &name)
{
    if (name.startsWith('/'))
        return false;
    for (const QByteArray &segment : name.split('/')) {
        if (segment == "..")
            return false;
    }
    return true;
}

struct FileRead {
    bool exists = false;
    QByteArray bytes;
    QString error;
};

FileRead readWhole(const QByteArray &path)
{
    FileRead result;
    if (RawFile::lengthOf(path) < 0)
        return result;
    result.exists = true;
    try {
        RawFile file(path, RawFile::Mode::Read);
        result.bytes.resize(file.size());
        result.bytes.resize(file.readFull(result.bytes.data(), result.bytes.size()));
    } catch (const std::exception &e) {
        result.error = QString::fromStdString(e.what());
    }
    return result;
}

struct SealedMedium {
    bool found = false;
    QByteArray bytes;
    QString error;
};

// The first candidate that exists with enough bytes for a medium; a read error ends the search. Candidates that are
// too short are passed over like missing ones.
SealedMedium readFirstCandidate(const QByteArray &dir, const QList<QByteArray> &candidates)
{
    SealedMedium medium;
    for (const QByteArray &candidate : candidates) {
        FileRead read = readWhole(dir + '/' + candidate);
        if (!read.exists)
            continue;
        if (!read.error.isEmpty()) {
            medium.error = read.error;
            break;
        }
        if (read.bytes.size() < MediaFileCipher::kOverhead)
            continue;
        medium.found = true;
        medium.bytes = std::move(read.bytes);
        break;
    }
    return medium;
}

// Both steps in one job, once the key is known.
MediaFileCipher::Opened readAndOpen(const QByteArray &key, const QByteArray &dir, const QList<QByteArray> &candidates)
{
    const SealedMedium medium = readFirstCandidate(dir, candidates);
    if (!medium.found) {
        MediaFileCipher::Opened none;
        none.error = medium.error;
        return none;
    }
    return MediaFileCipher::openToResult(key, medium.bytes);
}
} // namespace

EncryptedMediaManager &EncryptedMediaManager::instance()
{
    // The application root sets the session's e-mail once the session manager exists (setSignedInEmail); until then
    // nobody counts as signed in.
    static EncryptedMediaManager manager(HardwareKeyManager::instance(), [] { return QString(); });
    return manager;
}

EncryptedMediaManager::EncryptedMediaManager(HardwareKeyManager &keys, std::function<QString()> signedInEmail)
    : m_keys(keys)
    , m_signedInEmail(std::move(signedInEmail))
{
}

QList<QByteArray> EncryptedMediaManager::candidateNames(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    const QString base = slash < 0 ? name : name.mid(slash + 1);
    const QString forms[] = {name, base, lowerExtension(name), lowerExtension(base), name.toLower(), base.toLower()};
    QList<QByteArray> plain;
    for (const QString &form : forms) {
        const QByteArray bytes = form.toUtf8();
        if (!bytes.isEmpty() && !plain.contains(bytes))
            plain.append(bytes);
    }
    QList<QByteArray> all = plain;
    for (const QByteArray &bytes : plain) {
        const QByteArray decoded = QByteArray::fromPercentEncoding(bytes);
        if (!decoded.isEmpty() && !all.contains(decoded))
            all.append(decoded);
    }
    QList<QByteArray> safe;
    for (const QByteArray &candidate : all) {
        if (isSafeRelative(candidate))
            safe.append(candidate);
    }
    return safe;
}

QCoro::Task<std::optional<QByteArray>> EncryptedMediaManager::getOfflineMedia(int stepInt, QString name)
{
    // The files are read and decrypted in the thread pool, so that a screen full of media never stalls the UI
    // thread; only the key is looked up here, and only once a file was found.
    const QByteArray dir =
        QFile::encodeName(AppPaths::documents() + QStringLiteral("/offline_media/") + QString::number(stepInt));
    const QList<QByteArray> candidates = candidateNames(name);
    if (m_key) {
        QFuture<MediaFileCipher::Opened> job = QtConcurrent::run(readAndOpen, *m_key, dir, candidates);
        MediaFileCipher::Opened done = co_await job;
        if (!done.error.isEmpty()) {
            logLine("DECRYPT", QStringLiteral("getOfflineMedia %1: %2").arg(name, done.error));
            co_return std::nullopt;
        }
        co_return std::move(done.plain);
    }
    QFuture<SealedMedium> reading = QtConcurrent::run(readFirstCandidate, dir, candidates);
    const SealedMedium medium = co_await reading;
    std::optional<QByteArray> plain;
    QString failure = medium.error;
    if (medium.found) {
        std::optional<QByteArray> key;
        try {
            key = co_await deviceSecretKey();
        } catch (const std::exception &e) {
            failure = QString::fromStdString(e.what());
        }
        // Without a key no spelling can be read: the medium is not on this device.
        if (key) {
            QFuture<MediaFileCipher::Opened> opening =
                QtConcurrent::run(MediaFileCipher::openToResult, *key, medium.bytes);
            MediaFileCipher::Opened opened = co_await opening;
            if (opened.plain)
                plain = std::move(opened.plain);
            else
                failure = opened.error;
        }
    }
    if (!failure.isEmpty()) {
        logLine("DECRYPT", QStringLiteral("getOfflineMedia %1: %2").arg(name, failure));
        co_return std::nullopt;
    }
    co_return plain;
}

QCoro::Task<std::optional<QByteArray>> EncryptedMediaManager::deviceSecretKey()
{
    if (m_key) {
        std::optional<QByteArray> cached = *m_key;
        co_return cached;
    }
    auto key = co_await m_keys.getStableMediaKey();
    const QString email = m_signedInEmail ? m_signedInEmail() : QString();
    if (!key && !email.isEmpty()) {
        if (!m_deviceId) {
            const SecureStoreRead id = co_await m_keys.getDeviceId();
            if (id.isError())
                throw std::runtime_error("device id: " + id.error().message.toStdString());
            m_deviceId = id.text();
        }
        co_await m_keys.migrateLegacyMediaKey(email, *m_deviceId);
        key = co_await m_keys.getStableMediaKey();
    }
    if (key)
        m_key = key;
    co_return key;
}
