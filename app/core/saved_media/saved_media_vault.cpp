/*
 * Seals saved media with the vault key and stores it in files named by local id. Saving writes the
 * item first and then, for images, a thumbnail whose failure leaves the result unchanged. Both
 * read methods go through readFile, which runs the disk read and the decryption on pool threads
 * and looks up the key between them. The path builders do not check the id, so the methods that
 * touch files do so first.
 */
#include "core/saved_media/saved_media_vault.h"

#include "core/offline/media/media_file_cipher.h"
#include "core/saved_media/saved_media_key_manager.h"
#include "core/storage/app_paths.h"
#include "core/storage/atomic_file.h"
#include "core/util/log.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <exception>

namespace {
const char kTag[] = "SavedMediaVault";

QString vaultDir()
{
    return AppPaths::documents() + QStringLiteral("/saved_media");
}

QString thumbsDir()
{
    return vaultDir() + QStringLiteral("/thumbs");
}

// What a pool thread hands back from one file read. Absence is kept apart from an error because a
// missing file is an ordinary answer that is not logged, while an error is.
struct SealedFile {
    bool exists = false;
    QByteArray bytes;
    QString error;
};

SealedFile readSealed(const QString &path)
{
    SealedFile read;
    QFile file(path);
    if (!file.exists())
        return read;
    read.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = file.errorString();
        return read;
    }
    read.bytes = file.readAll();
    return read;
}

} // namespace

SavedMediaVault &SavedMediaVault::instance()
{
    static SavedMediaVault vault(SavedMediaKeyManager::instance());
    return vault;
}

SavedMediaVault::SavedMediaVault(SavedMediaKeyManager &keys)
    : m_keys(keys)
{
}

bool SavedMediaVault::isValidLocalId(const QString &localId)
{
    // An accepted id holds no slash or dot, so the path built from it stays inside the vault
    // folder.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(localId).hasMatch();
}

QString SavedMediaVault::itemPath(const QString &localId)
{
    return vaultDir() + u'/' + localId + QStringLiteral(".enc");
}

QString SavedMediaVault::thumbnailPath(const QString &localId)
{
    return thumbsDir() + u'/' + localId + QStringLiteral(".enc");
}

std::optional<QByteArray> SavedMediaVault::makeImageThumbnail(const QByteArray &bytes, QString *error)
{
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAutoTransform(true);
    // The scaled size applies before the orientation is turned, so a quarter turn swaps the sides asked for.
    const QSize stored = reader.size();
    // Knowing the size before decoding lets the reader scale while it decodes. When the size
    // cannot be told in advance, the image is decoded in full and scaled after the read.
    if (stored.isValid() && stored.width() > 0 && stored.height() > 0) {
        // The 90-degree bit is also set in the 270-degree turn and in the mirrored quarter turns,
        // so this one test covers every sideways orientation.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize shown = turned ? stored.transposed() : stored;
        // A photo stored as 4000x3000 with a quarter turn is shown as 3000x4000: the height is
        // 4000 * 220 / 3000, rounded to 293, and the decoder is asked for 293x220. The minimum of
        // 1 matters for very flat images: 5000x10 would otherwise round 0.44 down to a height of
        // 0.
        const int height = qMax(1, qRound(double(shown.height()) * kThumbnailWidth / shown.width()));
        const QSize target(kThumbnailWidth, height);
        reader.setScaledSize(turned ? target.transposed() : target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return std::nullopt;
    }
    // Catches the images whose size was unknown before decoding, and a decoder that returned
    // another width than the one asked for.
    if (image.width() != kThumbnailWidth)
        image = image.scaledToWidth(kThumbnailWidth, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer output(&png);
    output.open(QIODevice::WriteOnly);
    if (!image.save(&output, "PNG")) {
        *error = QStringLiteral("PNG encoding failed");
        return std::nullopt;
    }
    return png;
}

QCoro::Task<bool> SavedMediaVault::save(QByteArray bytes, QString localId, QString mediaType)
{
    if (!isValidLocalId(localId)) {
        logLine(kTag, QStringLiteral("save error for ") + localId + QStringLiteral(": the local id is not a UUID"));
        co_return false;
    }
    const std::optional<QByteArray> key = co_await m_keys.getOrCreateKey();
    if (!key)
        co_return false;
    // Failed steps are thrown so that they share one log line and one false result with whatever
    // the sealing itself may throw.
    try {
        QString error;
        if (!AppPaths::ensurePrivateDir(vaultDir()))
            throw std::runtime_error("cannot create the vault folder");
        if (!AtomicFile::write(itemPath(localId), MediaFileCipher::seal(*key, bytes), &error))
            throw std::runtime_error(error.toStdString());
    } catch (const std::exception &e) {
        logLine(kTag, QStringLiteral("save error for ") + localId + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        co_return false;
    }

    // The thumbnail is made from the plain bytes still in memory, so the item file is not read
    // back. Any other media type gets none, and readThumbnail then finds no file.
    if (mediaType == u"image") {
        try {
            QString error;
            const std::optional<QByteArray> thumb = makeImageThumbnail(bytes, &error);
            if (!thumb)
                throw std::runtime_error(error.toStdString());
            if (!AppPaths::ensurePrivateDir(thumbsDir()))
                throw std::runtime_error("cannot create the thumbnail folder");
            if (!AtomicFile::write(thumbnailPath(localId), MediaFileCipher::seal(*key, *thumb), &error))
                throw std::runtime_error(error.toStdString());
        } catch (const std::exception &e) {
            logLine(kTag, QStringLiteral("thumbnail generation failed: ") + QString::fromUtf8(e.what()));
        }
    }
    co_return true;
}

QCoro::Task<std::optional<QByteArray>> SavedMediaVault::read(QString localId)
{
    // The path needs its own statement because localId is moved away in the next call. A refused
    // id travels as an empty path, which lets readFile log it under the name of the operation.
    const QString path = isValidLocalId(localId) ? itemPath(localId) : QString();
    co_return co_await readFile(std::move(localId), path, "read");
}

QCoro::Task<std::optional<QByteArray>> SavedMediaVault::readThumbnail(QString localId)
{
    const QString path = isValidLocalId(localId) ? thumbnailPath(localId) : QString();
    co_return co_await readFile(std::move(localId), path, "readThumbnail");
}

// The pointer in what is used after suspensions, so it must outlive the task; the callers pass
// string literals.
QCoro::Task<std::optional<QByteArray>> SavedMediaVault::readFile(QString localId, QString path, const char *what)
{
    const auto fail = [&](const QString &why) {
        logLine(kTag, QLatin1String(what) + QStringLiteral(" error for ") + localId + QStringLiteral(": ") + why);
        return std::nullopt;
    };
    if (path.isEmpty())
        co_return fail(QStringLiteral("the local id is not a UUID"));
    // The file is read and decrypted in the thread pool; the key is looked up here.
    QFuture<SealedFile> reading = QtConcurrent::run(readSealed, path);
    const SealedFile sealed = co_await reading;
    if (!sealed.exists)
        co_return std::nullopt;
    if (!sealed.error.isEmpty())
        co_return fail(sealed.error);
    // With a 12-byte nonce and a 16-byte tag the smallest sealed file has 28 bytes, that of an
    // empty item. A shorter one is rejected before the key is looked up.
    if (sealed.bytes.size() < MediaFileCipher::kOverhead)
        co_return fail(QStringLiteral("file too short (%1 bytes)").arg(sealed.bytes.size()));
    const std::optional<QByteArray> key = co_await m_keys.getOrCreateKey();
    if (!key)
        co_return fail(QStringLiteral("no vault key"));
    // QtConcurrent::run copies its arguments, so the worker owns its key and ciphertext.
    QFuture<MediaFileCipher::Opened> opening = QtConcurrent::run(MediaFileCipher::openToResult, *key, sealed.bytes);
    MediaFileCipher::Opened opened = co_await opening;
    if (!opened.plain)
        co_return fail(opened.error);
    co_return std::move(opened.plain);
}

bool SavedMediaVault::hasFile(const QString &localId) const
{
    // Looks at the item file alone: true does not mean that it can be decrypted or that a
    // thumbnail exists.
    return isValidLocalId(localId) && QFileInfo(itemPath(localId)).isFile();
}

void SavedMediaVault::remove(const QString &localId)
{
    if (!isValidLocalId(localId)) {
        logLine(kTag, QStringLiteral("delete error: the local id is not a UUID"));
        return;
    }
    for (const QString &path : {itemPath(localId), thumbnailPath(localId)}) {
        QFile file(path);
        // A file that is already gone is no error, so removing an id twice, or an item without a
        // thumbnail, logs nothing.
        if (file.exists() && !file.remove())
            logLine(kTag, QStringLiteral("delete error: ") + file.errorString());
    }
}
