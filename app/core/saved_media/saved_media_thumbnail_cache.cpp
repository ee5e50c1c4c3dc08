/*
 * Keeps decrypted thumbnails in a list ordered by use, beside a hash from id to list node, so a
 * lookup or an eviction needs no walk through the list. A hit in get moves its node to the recent
 * end; a miss joins or starts a read, whose result reaches store through the callback given to
 * m_reads. Entries come in and old ones are evicted in store.
 */
#include "core/saved_media/saved_media_thumbnail_cache.h"

#include "core/saved_media/saved_media_vault.h"
#include "core/util/log.h"

#include <QCoroTask>

#include <exception>
#include <memory>

SavedMediaThumbnailCache &SavedMediaThumbnailCache::instance()
{
    static SavedMediaThumbnailCache cache(
        [](QString localId) { return SavedMediaVault::instance().readThumbnail(std::move(localId)); });
    return cache;
}

SavedMediaThumbnailCache::SavedMediaThumbnailCache(Reader reader)
    : m_reader(std::move(reader))
    , m_reads(Thumbnail(), [this](const QString &localId, const Thumbnail &value) { store(localId, value); })
{
}

QCoro::Task<SavedMediaThumbnailCache::Thumbnail> SavedMediaThumbnailCache::read(Reader reader, QString localId)
{
    try {
        // The task is made from this coroutine's own copy of the reader, so the function object
        // stays alive while the read is suspended.
        QCoro::Task<Thumbnail> reading = reader(localId);
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        logLine("SavedMediaVault", u"readThumbnail error for " + localId + u": " + QString::fromUtf8(e.what()));
    }
    co_return Thumbnail();
}

QFuture<SavedMediaThumbnailCache::Thumbnail> SavedMediaThumbnailCache::get(const QString &localId)
{
    if (const auto found = m_index.constFind(localId); found != m_index.cend()) {
        // Splicing relinks the node without invalidating the iterator kept in m_index, so the
        // index needs no update.
        m_recent.splice(m_recent.end(), m_recent, *found);
        return QtFuture::makeReadyFuture(m_recent.back().second);
    }
    // Tiles that ask while a read is in flight share it; the read stores its result when it lands.
    SingleFlight<Thumbnail>::Work work = [reader = m_reader, localId] { return read(reader, localId); };
    return m_reads.run(localId, std::move(work), QStringLiteral("thumbnail read"));
}

void SavedMediaThumbnailCache::store(const QString &localId, Thumbnail value)
{
    // An id must have one node at most: with two, evicting the older one would also drop the index
    // entry of the newer.
    if (const auto found = m_index.constFind(localId); found != m_index.cend()) {
        m_recent.erase(*found);
        m_index.erase(found);
    }
    m_recent.emplace_back(localId, std::move(value));
    m_index.insert(localId, std::prev(m_recent.end()));
    while (m_recent.size() > size_t(kCapacity)) {
        // The index entry goes first because its key is read from the node that is about to be
        // freed.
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
    m_reads.forget(localId);
}
