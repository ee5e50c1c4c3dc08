#pragma once

#include "core/util/single_flight.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QString>

#include <functional>
#include <list>
#include <optional>
#include <utility>

#include <QCoroTask>

class SavedMediaVault;

// Decrypted thumbnails for the saved-media list: the 60 most recently used (a missing thumbnail is remembered as
// none), and one shared read per id while it is in flight, so tiles that ask together cost one file read.
class SavedMediaThumbnailCache {
public:
    static constexpr int kCapacity = 60;
    using Thumbnail = std::optional<QByteArray>;

    static SavedMediaThumbnailCache &instance();

    using Reader = std::function<QCoro::Task<Thumbnail>(QString localId)>;

    // reader: the vault's readThumbnail.
    explicit SavedMediaThumbnailCache(Reader reader);

    QFuture<Thumbnail> get(const QString &localId);
    // Forgets the id; a read in flight still stores its result when it completes.
    void invalidate(const QString &localId);

    int size() const { return int(m_recent.size()); }
    bool contains(const QString &localId) const { return m_index.contains(localId); }

private:
    static QCoro::Task<Thumbnail> read(Reader reader, QString localId);
    void store(const QString &localId, Thumbnail value);

    Reader m_reader;
    // Least recently used first.
    std::list<std::pair<QString, Thumbnail>> m_recent;
    QHash<QString, std::list<std::pair<QString, Thumbnail>>::iterator> m_index;
    SingleFlight<Thumbnail> m_reads;
};
