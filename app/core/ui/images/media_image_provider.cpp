#include "core/ui/images/media_image_provider.h"

#include "core/api/api_client.h"
#include "core/offline/media/encrypted_media_manager.h"
#include "core/offline/media/offline_media_reader.h"
#include "core/saved_media/saved_media_sync_service.h"
#include "core/saved_media/saved_media_thumbnail_cache.h"
#include "core/saved_media/saved_media_vault.h"
#include "core/ui/app_icon.h"
#include "core/util/log.h"
#include "core/util/spawn_detached.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickTextureFactory>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QThread>
#include <QThreadPool>

#include <QCoroFuture>

#include <atomic>
#include <deque>
#include <exception>
#include <list>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {
const char kTag[] = "MEDIA";
const QString kThumbPrefix = QStringLiteral("thumb/");
constexpr QSize kErrorSize(240, 80);

class MediaImageResponse;

// The meeting point of one response and the work for it. The response lives on the engine's image thread and may be
// destroyed there at any time after it was cancelled; the work finishes it from other threads. Finishing posts to
// the response's own thread, so the engine sees finished() where it expects it, once.
struct Delivery {
    QMutex mutex;
    MediaImageResponse *response = nullptr;
    bool done = false;
    std::atomic<bool> cancelled{false};

    void finish(QImage image);
};

class MediaImageResponse : public QQuickImageResponse {
public:
    explicit MediaImageResponse(std::shared_ptr<Delivery> delivery)
        : m_delivery(std::move(delivery))
    {
        QMutexLocker lock(&m_delivery->mutex);
        m_delivery->response = this;
    }

    ~MediaImageResponse() override
    {
        QMutexLocker lock(&m_delivery->mutex);
        m_delivery->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    void cancel() override
    {
        // The engine still waits for finished(); the work stops at its next step.
        m_delivery->cancelled = true;
        m_delivery->finish(QImage());
    }

    void complete(QImage image)
    {
        m_image = std::move(image);
        Q_EMIT finished();
    }

private:
    std::shared_ptr<Delivery> m_delivery;
    QImage m_image;
};

void Delivery::finish(QImage image)
{
    QMutexLocker lock(&mutex);
    if (done || !response)
        return;
    done = true;
    MediaImageResponse *target = response;
    QMetaObject::invokeMethod(
        target, [target, image = std::move(image)]() mutable { target->complete(std::move(image)); },
        Qt::QueuedConnection);
}

// Decrypted media, least recently used first, bounded by the sum of their sizes. UI thread only.
class ByteCache {
public:
    explicit ByteCache(qint64 budget)
        : m_budget(budget)
    {
    }

    std::optional<QByteArray> take(const QString &key)
    {
        const auto found = m_index.constFind(key);
        if (found == m_index.cend())
            return std::nullopt;
        m_entries.splice(m_entries.end(), m_entries, *found);
        return m_entries.back().second;
    }

    void put(const QString &key, const QByteArray &bytes)
    {
        remove(key);
        // One medium may take at most a quarter of the cache, so a large one cannot empty it.
        if (bytes.isEmpty() || bytes.size() > m_budget / 4)
            return;
        m_entries.emplace_back(key, bytes);
        m_index.insert(key, std::prev(m_entries.end()));
        m_bytes += bytes.size();
        while (m_bytes > m_budget && !m_entries.empty())
            remove(m_entries.front().first);
    }

private:
    void remove(const QString &key)
    {
        const auto found = m_index.find(key);
        if (found == m_index.end())
            return;
        m_bytes -= (*found)->second.size();
        m_entries.erase(*found);
        m_index.erase(found);
    }

    qint64 m_budget;
    qint64 m_bytes = 0;
    std::list<std::pair<QString, QByteArray>> m_entries;
    QHash<QString, std::list<std::pair<QString, QByteArray>>::iterator> m_index;
};

bool isSvgName(const QString &name)
{
    return name.toLower().endsWith(u".svg");
}

// The size asked for with its proportions kept: both sides given fit the image inside, one side scales it to that
// side. Never larger than the image itself.
QSize fittedSize(const QSize &natural, const QSize &requested, bool mayGrow)
{
    if (!natural.isValid() || natural.isEmpty())
        return natural;
    QSize target = natural;
    if (requested.width() > 0 && requested.height() > 0)
        target = natural.scaled(requested, Qt::KeepAspectRatio);
    else if (requested.width() > 0)
        target =
            QSize(requested.width(), qMax(1, qRound(double(natural.height()) * requested.width() / natural.width())));
    else if (requested.height() > 0)
        target =
            QSize(qMax(1, qRound(double(natural.width()) * requested.height() / natural.height())), requested.height());
    if (!mayGrow && (target.width() > natural.width() || target.height() > natural.height()))
        return natural;
    return target.expandedTo(QSize(1, 1));
}

// The broken-picture mark over its caption, drawn once at twice the error image's own size.
QImage renderErrorMark()
{
    const qreal scale = 2;
    QImage mark(kErrorSize * scale, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const QColor grey = QColor::fromRgb(0x8A9A99);
    // The application's broken-picture icon, 32 across, in grey.
    const QRectF icon(kErrorSize.width() / 2.0 - 16, 6, 32, 32);
    QSvgRenderer drawing(QStringLiteral(":/assets/icons/broken_image.svg"));
    const QImage drawn = AppIcon::render(drawing, (icon.size() * scale).toSize(), grey);
    p.drawImage(icon, drawn);
    p.setPen(grey);
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(QRectF(0, 46, kErrorSize.width(), 24), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Media unavailable"));
    return mark;
}

const QImage &errorMark()
{
    static const QImage mark = renderErrorMark();
    return mark;
}

struct MediaId {
    qint64 step = 0;
    QString name;
};

// "<step>/<name>" up to a literal "?" or "#", the name percent-decoded; none when the step is no number.
std::optional<MediaId> parseMediaId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)/([^?#]+)"));
    const QRegularExpressionMatch match = pattern.match(id);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 step = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return MediaId{step, QUrl::fromPercentEncoding(match.captured(2).toUtf8())};
}

QString cutAtQuery(const QString &id)
{
    const qsizetype end = id.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return end < 0 ? id : id.left(end);
}
} // namespace

// The work of every request: on the UI thread it looks in the cache and asks the stores and the client; the reading
// and decrypting happen in their thread pools, the decoding in this loader's.
class MediaImageProvider::Loader : public std::enable_shared_from_this<MediaImageProvider::Loader> {
public:
    explicit Loader(MediaImageSources sources)
        : m_sources(std::move(sources))
        , m_cache(m_sources.cacheBytes)
        , m_context(std::make_unique<QObject>())
    {
        m_decoders.setMaxThreadCount(qBound(2, QThread::idealThreadCount(), 4));
    }

    ~Loader() { m_decoders.waitForDone(); }

    QObject *context() const { return m_context.get(); }

    struct Request {
        Kind kind;
        QString id;
        QSize size;
        std::shared_ptr<Delivery> delivery;
    };

    // On the UI thread. A screen full of images asks for all of them at once: they are started a few milliseconds'
    // worth at a time, so the UI thread gets back to its events in between.
    void enqueue(Request request)
    {
        // Drawn here at the first request, with the UI thread's fonts, before any worker can need it; not when the
        // provider is installed, which a start does before its first frame.
        errorMark();
        // A request that comes alone starts at once. Requests that come in a burst (each within a millisecond of
        // the last) start for the first few milliseconds; the rest wait for a later turn.
        const bool alone = !m_lastStart.isValid() || m_lastStart.nsecsElapsed() > kBurstGapNs;
        if (m_queue.empty() && alone)
            m_slice.start();
        if (m_queue.empty() && m_slice.nsecsElapsed() < kSliceNs) {
            start(std::move(request));
            return;
        }
        m_queue.push_back(std::move(request));
        postDrain();
    }

    static QCoro::Task<> run(std::shared_ptr<Loader> self, Kind kind, QString id, QSize requested,
                             std::shared_ptr<Delivery> delivery)
    {
        if (delivery->cancelled)
            co_return;
        Bytes bytes;
        try {
            bytes = co_await self->bytesFor(kind, id, delivery);
        } catch (const std::exception &e) {
            logLine(kTag, u"Failed to read "_s + id + u": "_s + QString::fromUtf8(e.what()));
            bytes = Bytes{};
        } catch (...) {
            logLine(kTag, u"Failed to read "_s + id);
            bytes = Bytes{};
        }
        if (delivery->cancelled)
            co_return;
        const bool svg = kind == Kind::Media && isSvgName(cutAtQuery(id));
        self->m_decoders.start([bytes = std::move(bytes), svg, requested, delivery] {
            if (delivery->cancelled)
                return;
            QImage image = bytes.available ? decode(bytes.data, svg, requested) : errorImage(requested);
            delivery->finish(std::move(image));
        });
    }

private:
    static constexpr qint64 kSliceNs = 3'000'000;
    static constexpr qint64 kBurstGapNs = 1'000'000;

    void start(Request r)
    {
        m_lastStart.start();
        spawnDetached(run(shared_from_this(), r.kind, std::move(r.id), r.size, std::move(r.delivery)),
                      QStringLiteral("media image"));
    }

    // The rest on a later turn of the event loop: what is posted now waits until the events before it ran.
    void postDrain()
    {
        if (m_drainPosted)
            return;
        m_drainPosted = true;
        QMetaObject::invokeMethod(
            m_context.get(), [self = shared_from_this()] { self->drain(); }, Qt::QueuedConnection);
    }

    void drain()
    {
        m_drainPosted = false;
        m_slice.start();
        while (!m_queue.empty() && m_slice.nsecsElapsed() < kSliceNs) {
            Request r = std::move(m_queue.front());
            m_queue.pop_front();
            start(std::move(r));
        }
        if (!m_queue.empty())
            postDrain();
    }

    struct Bytes {
        bool available = false;
        QByteArray data;
    };

    static Bytes available(QByteArray data) { return Bytes{!data.isEmpty(), std::move(data)}; }

    QCoro::Task<Bytes> bytesFor(Kind kind, QString id, std::shared_ptr<Delivery> delivery)
    {
        if (kind == Kind::Saved && id.startsWith(kThumbPrefix)) {
            // The thumbnail cache keeps its own recent thumbnails (and forgets a deleted item's).
            const QString localId = cutAtQuery(id.mid(kThumbPrefix.size()));
            if (!m_sources.savedThumbnail)
                co_return Bytes{};
            QFuture<std::optional<QByteArray>> reading = m_sources.savedThumbnail(localId);
            const std::optional<QByteArray> thumbnail = co_await reading;
            co_return thumbnail ? available(*thumbnail) : Bytes{};
        }
        const QString key = (kind == Kind::Saved ? u"saved/"_s : u"media/"_s) + cutAtQuery(id);
        if (std::optional<QByteArray> cached = m_cache.take(key))
            co_return available(std::move(*cached));
        Bytes bytes;
        if (kind == Kind::Saved)
            bytes = co_await savedItem(cutAtQuery(id));
        else
            bytes = co_await installedMedium(id, delivery);
        if (bytes.available)
            m_cache.put(key, bytes.data);
        co_return bytes;
    }

    QCoro::Task<Bytes> savedItem(QString localId)
    {
        if (!m_sources.savedItem)
            co_return Bytes{};
        const std::optional<QByteArray> item = co_await m_sources.savedItem(localId);
        co_return item ? available(*item) : Bytes{};
    }

    // The store first; a copy there, even an empty one, is the answer. Then the study service, whose answer body is
    // the medium whatever its status.
    QCoro::Task<Bytes> installedMedium(QString id, std::shared_ptr<Delivery> delivery)
    {
        const std::optional<MediaId> media = parseMediaId(id);
        if (!media) {
            logLine(kTag, u"Not a media address: "_s + id);
            co_return Bytes{};
        }
        if (m_sources.installed) {
            const std::optional<QByteArray> offline =
                co_await m_sources.installed->getOfflineMedia(int(media->step), media->name);
            if (offline)
                co_return available(*offline);
        }
        if (delivery->cancelled)
            co_return Bytes{};
        ApiClient *api = m_sources.service ? m_sources.service() : nullptr;
        const std::optional<QString> path = SavedMediaSyncService::mediaPath(media->step, media->name);
        if (!api || !path)
            co_return Bytes{};
        RequestOptions options;
        options.responseType = RequestOptions::ResponseType::Bytes;
        const ApiResult<ApiResponse> answer = co_await api->get(*path, options);
        if (!answer) {
            logLine(kTag, u"Failed to fetch "_s + *path + u": "_s + answer.error->message);
            co_return Bytes{};
        }
        if (answer.data->body.isEmpty())
            logLine(kTag, u"Empty response for %1 (status %2)"_s.arg(*path).arg(answer.data->status));
        co_return available(answer.data->body);
    }

    MediaImageSources m_sources;
    ByteCache m_cache;
    std::unique_ptr<QObject> m_context;
    std::deque<Request> m_queue;
    QElapsedTimer m_slice;
    QElapsedTimer m_lastStart;
    bool m_drainPosted = false;
    QThreadPool m_decoders;
};

MediaImageSources MediaImageSources::defaults()
{
    MediaImageSources sources;
    sources.installed = &EncryptedMediaManager::instance();
    sources.savedItem = [](QString localId) { return SavedMediaVault::instance().read(std::move(localId)); };
    sources.savedThumbnail = [](QString localId) { return SavedMediaThumbnailCache::instance().get(localId); };
    sources.service = []() -> ApiClient * {
        try {
            return &ApiClient::instance();
        } catch (const std::exception &e) {
            logLine(kTag, QStringLiteral("no HTTP client: ") + QString::fromUtf8(e.what()));
            return nullptr;
        }
    };
    return sources;
}

void MediaImageProvider::install(QQmlEngine &engine, MediaImageSources sources)
{
    auto loader = std::make_shared<Loader>(std::move(sources));
    engine.addImageProvider(QStringLiteral("media"), new MediaImageProvider(Kind::Media, loader));
    engine.addImageProvider(QStringLiteral("saved"), new MediaImageProvider(Kind::Saved, loader));
}

QUrl MediaImageProvider::mediaSource(qint64 step, const QString &name)
{
    QStringList segments;
    for (const QString &segment : name.split(u'/'))
        segments.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    return QUrl(QStringLiteral("image://media/") + QString::number(step) + u'/' + segments.join(u'/'),
                QUrl::StrictMode);
}

QUrl MediaImageProvider::savedSource(const QString &localId, bool thumbnail)
{
    return QUrl(QStringLiteral("image://saved/") + (thumbnail ? kThumbPrefix : QString()) +
                    QString::fromLatin1(QUrl::toPercentEncoding(localId)),
                QUrl::StrictMode);
}

MediaImageProvider::MediaImageProvider(Kind kind, std::shared_ptr<Loader> loader)
    : m_kind(kind)
    , m_loader(std::move(loader))
{
}

MediaImageProvider::~MediaImageProvider() = default;

QQuickImageResponse *MediaImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto delivery = std::make_shared<Delivery>();
    auto *response = new MediaImageResponse(delivery);
    // The engine asks from its image thread; the work starts on the UI thread, where the stores and the client live.
    QMetaObject::invokeMethod(
        m_loader->context(),
        [loader = m_loader, kind = m_kind, id, requestedSize, delivery] {
            loader->enqueue(Loader::Request{kind, id, requestedSize, delivery});
        },
        Qt::QueuedConnection);
    return response;
}

QImage MediaImageProvider::errorImage(const QSize &requestedSize)
{
    const QSize size = fittedSize(kErrorSize, requestedSize, true);
    const QSize canvas = requestedSize.width() > 0 && requestedSize.height() > 0 ? requestedSize : size;
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The mark keeps its own size in a larger image and shrinks into a smaller one.
    const QSize markSize = fittedSize(kErrorSize, canvas, false);
    const QRect target(QPoint((canvas.width() - markSize.width()) / 2, (canvas.height() - markSize.height()) / 2),
                       markSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, errorMark());
    return image;
}

QImage MediaImageProvider::decode(const QByteArray &bytes, bool svg, const QSize &requestedSize)
{
    if (svg) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid())
            return {};
        const QSize size = fittedSize(renderer.defaultSize(), requestedSize, true);
        if (size.isEmpty())
            return {};
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        renderer.render(&p, QRectF(QPointF(0, 0), size));
        return image;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize natural = reader.size();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        natural.transpose();
    const QSize target = fittedSize(natural, requestedSize, false);
    if (target.isValid() && target != natural) {
        // The reader scales before it turns the picture, so a quarter turn swaps the sides asked for.
        reader.setScaledSize(reader.transformation() & QImageIOHandler::TransformationRotate90 ? target.transposed()
                                                                                               : target);
    }
    return reader.read();
}
