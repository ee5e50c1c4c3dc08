#include "core/saved_media/saved_media_thumbnail_cache.h"

#include "core/saved_media/saved_media_vault.h"
#include "core/util/log.h"

#include <QPromise>

#include <QCoroTask>

#include <exception>
#include <memory>

namespace {
QCoro::Task<> readInto(SavedMediaThumbnailCache::Reader reader, QString localId,
                       std::shared_ptr<QPromise<SavedMediaThumbnailCache::Thumbnail>> promise,
                       std::function<void(SavedMediaThumbnailCache::Thumbnail)> done)
{
    SavedMediaThumbnailCache::Thumbnail value;
    try {
        value = co_await reader(localId);
    } catch (const std::exception &e) {
        logLine("SavedMediaVault", QStringLiteral("readThumbnail error for ") + localId + QStringLiteral(": ") +
                                       QString::fromUtf8(e.what()));
    }
    done(value);
    promise->addResult(value);
    promise->finish();
}
} // namespace

SavedMediaThumbnailCache &SavedMediaThumbnailCache::instance()
{
    static SavedMediaThumbnailCache cache(
        [](QString localId) { return SavedMediaVault::instance().readThumbnail(std::move(localId)); });
    return cache;
}

SavedMediaThumbnailCache::SavedMediaThumbnailCache(Reader reader)
    : m_reader(std::move(reader))
{
}

QFuture<SavedMediaThumbnailCache::Thumbnail> SavedMediaThumbnailCache::get(const QString &localId)
{
    if (const auto found = m_index.constFind(localId); found != m_index.cend()) {
        m_recent.splice(m_recent.end(), m_recent, *found);
        return QtFuture::makeReadyFuture(m_recent.back().second);
    }
    if (const auto flying = m_inFlight.constFind(localId); flying != m_inFlight.cend())
        return flying->future;
    return startRead(localId, ++m_generation);
}

QFuture<SavedMediaThumbnailCache::Thumbnail> SavedMediaThumbnailCache::startRead(QString localId, quint64 generation)
{
    auto promise = std::make_shared<QPromise<Thumbnail>>();
    promise->start();
    QFuture<Thumbnail> future = promise->future();
    m_inFlight.insert(localId, InFlight{future, generation});
    auto done = [this, localId, generation](Thumbnail value) {
        // A newer read after an invalidate owns the in-flight entry now; only this read's own entry goes.
        const auto flying = m_inFlight.constFind(localId);
        if (flying != m_inFlight.cend() && flying->generation == generation)
            m_inFlight.erase(flying);
        store(localId, std::move(value));
    };
    readInto(m_reader, std::move(localId), std::move(promise), std::move(done));
    return future;
}

void SavedMediaThumbnailCache::store(const QString &localId, Thumbnail value)
{
    if (const auto found = m_index.constFind(localId); found != m_index.cend()) {
        m_recent.erase(*found);
        m_index.erase(found);
    }
    m_recent.emplace_back(localId, std::move(value));
    m_index.insert(localId, std::prev(m_recent.end()));
    while (m_recent.size() > size_t(kCapacity)) {
        m_index.remove(m_recent.front().first);
        m_recent.pop_front();
    }
}

void SavedMediaThumbnailCache::invalidate(const QString &localId)
{
    if (const auto found = m_index.constFind(localId); found != m_index.cend()) {
        m_recent.erase(*found);
        m_index.erase(found);
    }
    m_inFlight.remove(localId);
}
