#include "core/offline/encrypted_media_manager.h"

#include "core/offline/box_file.h"
#include "core/offline/hardware_key_manager.h"
#include "core/offline/media_file_cipher.h"
#include "core/storage/app_paths.h"
#include "core/util/log.h"

#include <QFile>
#include <QtConcurrent>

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
    if (BoxFile::lengthOf(path) < 0)
        return result;
    result.exists = true;
    try {
        BoxFile file(path, BoxFile::Mode::Read);
        result.bytes.resize(file.size());
        result.bytes.resize(file.readFull(result.bytes.data(), result.bytes.size()));
    } catch (const std::exception &e) {
        result.error = QString::fromStdString(e.what());
    }
    return result;
}
} // namespace

EncryptedMediaManager &EncryptedMediaManager::instance()
{
    // The session's e-mail comes in once the session manager exists; until then nobody counts as signed in.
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
    try {
        const QByteArray dir =
            QFile::encodeName(AppPaths::documents() + QStringLiteral("/offline_media/") + QString::number(stepInt));
        for (const QByteArray &candidate : candidateNames(name)) {
            const QByteArray path = dir + '/' + candidate;
            const FileRead read = co_await QtConcurrent::run([path] { return readWhole(path); });
            if (!read.exists)
                continue;
            if (!read.error.isEmpty())
                throw std::runtime_error(read.error.toStdString());
            if (read.bytes.size() < MediaFileCipher::kOverhead)
                continue;
            const auto key = co_await deviceSecretKey();
            if (!key)
                continue;
            QString error;
            const QByteArray bytes = read.bytes;
            const QByteArray k = *key;
            auto plain =
                co_await QtConcurrent::run([bytes, k, &error] { return MediaFileCipher::open(k, bytes, &error); });
            if (!plain)
                throw std::runtime_error(error.toStdString());
            co_return plain;
        }
    } catch (const std::exception &e) {
        logLine("DECRYPT", QStringLiteral("getOfflineMedia %1: %2").arg(name, QString::fromStdString(e.what())));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> EncryptedMediaManager::deviceSecretKey()
{
    if (m_key)
        co_return m_key;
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
