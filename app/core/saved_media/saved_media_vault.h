#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

class SavedMediaKeyManager;

// The encrypted files of the media a user saved: "saved_media/<local_id>.enc" for the item and, for images,
// "saved_media/thumbs/<local_id>.enc" for a PNG thumbnail 220 pixels wide, both under the documents folder.
// Each file is a fresh 12-byte nonce, the AES-256-GCM ciphertext and the 16-byte tag under the vault key. Files
// are replaced atomically. A local id must be a UUID before it names a file; any other id is refused.
class SavedMediaVault {
public:
    static constexpr int kThumbnailWidth = 220;

    static SavedMediaVault &instance();

    explicit SavedMediaVault(SavedMediaKeyManager &keys);

    // True when the item file was written. A thumbnail that cannot be made is logged and skipped.
    QCoro::Task<bool> save(QByteArray bytes, QString localId, QString mediaType);
    QCoro::Task<std::optional<QByteArray>> read(QString localId);
    QCoro::Task<std::optional<QByteArray>> readThumbnail(QString localId);
    bool hasFile(const QString &localId) const;
    // Deletes the item file, then the thumbnail, each on its own.
    void remove(const QString &localId);

    static bool isValidLocalId(const QString &localId);
    static QString itemPath(const QString &localId);
    static QString thumbnailPath(const QString &localId);
    // The first frame decoded at kThumbnailWidth wide (height in proportion, EXIF orientation applied) as PNG.
    static std::optional<QByteArray> makeImageThumbnail(const QByteArray &bytes, QString *error);

private:
    QCoro::Task<std::optional<QByteArray>> readFile(QString localId, QString path, const char *what);

    SavedMediaKeyManager &m_keys;
};
