#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class OfflineMediaReader;
class QQmlEngine;

// What the media images are read from. Every source is called on the thread that installed the provider (the UI
// thread), where the stores and the client live.
struct MediaImageSources {
    // Installed media of downloaded banks (EncryptedMediaManager); null: none.
    OfflineMediaReader *installed = nullptr;
    // The saved-media vault: an item, and a thumbnail through the thumbnail cache.
    std::function<QCoro::Task<std::optional<QByteArray>>(QString localId)> savedItem;
    std::function<QFuture<std::optional<QByteArray>>(QString localId)> savedThumbnail;
    // The study service, asked for installed media the store has no copy of; null or empty: no fallback.
    std::function<ApiClient *()> service;
    // The memory cache of decrypted media, in bytes.
    qint64 cacheBytes = 32 * 1024 * 1024;

    // The process's stores and client.
    static MediaImageSources defaults();
};

// Images of media for QML, decrypted in memory, never written to disk:
//
//     image://media/<step>/<name>     an installed medium of a downloaded bank (EncryptedMediaManager); when the
//                                     store has no copy, the study service's /media/<step>/<name> with the session,
//                                     whatever the status (a 404 body is the medium as well)
//     image://saved/<local id>        an item of the saved-media vault
//     image://saved/thumb/<local id>  its thumbnail (SavedMediaThumbnailCache)
//
// A medium that is not available (no copy, an empty copy, a failed request, no such item) gives the error image:
// the broken-picture mark over "Media unavailable", centred on a transparent image of the requested size, so a
// screen needs no error state of its own and QML logs no warning. Bytes that are no image give an empty image. A
// name ending in ".svg" is drawn by Qt Svg at the requested size. An empty copy in the store is final: the service
// is not asked.
//
// The stores, the vault and the client are reached on the UI thread; file reads, decryption and decoding run in
// thread pools. Decrypted media stay in a memory cache bounded in bytes, the least recently used leaving first.
// Use mediaSource() and savedSource() to build the addresses.
class MediaImageProvider : public QQuickAsyncImageProvider {
public:
    enum class Kind { Media, Saved };
    class Loader;

    // Registers the two providers ("media" and "saved") on the engine, which owns them. Call it on the UI thread.
    static void install(QQmlEngine &engine, MediaImageSources sources = MediaImageSources::defaults());

    // image://media/<step>/<name>, the name percent-encoded segment by segment.
    static QUrl mediaSource(qint64 step, const QString &name);
    // image://saved/<local id>, or image://saved/thumb/<local id>.
    static QUrl savedSource(const QString &localId, bool thumbnail = false);

    MediaImageProvider(Kind kind, std::shared_ptr<Loader> loader);
    ~MediaImageProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The image shown for a medium that is not available, at a requested size (invalid: its own size).
    static QImage errorImage(const QSize &requestedSize);
    // The decoded image: scaled down into the requested size, keeping its proportions (never up); an SVG drawn at
    // that size. An empty image when the bytes are no image.
    static QImage decode(const QByteArray &bytes, bool svg, const QSize &requestedSize);

private:
    Kind m_kind;
    std::shared_ptr<Loader> m_loader;
};
