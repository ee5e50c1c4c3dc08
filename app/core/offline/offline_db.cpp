#include "core/offline/offline_db.h"

#include "core/offline/offline_key_manager.h"
#include "core/offline/db/offline_schema.h"
#include "core/offline/db/sync_queue_watch.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "core/util/async_mutex.h"
#include "core/util/json_read.h"

#include <QFile>

#include <sqlite3.h>

#include <optional>
#include <stdexcept>

namespace {
OfflineDb *g_instance = nullptr;

AsyncMutex &openMutex()
{
    static AsyncMutex mutex;
    return mutex;
}

// The file's pages: SQLCipher 3's default, which every file of ours was written with. Its first 16 bytes are the salt.
constexpr qint64 kPageSize = 1024;
constexpr qint64 kSaltSize = 16;
// A write waits this long for another connection's lock (another copy of the program, a tool) before it fails.
constexpr int kBusyTimeoutMs = 5000;

// What is wrong with a file whose first page did not decrypt, or nothing when it has the shape of a whole encrypted
// database (then the key is what does not fit). SQLCipher gives the same "not a database" for both.
std::optional<QString> damageOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size < kSaltSize)
        return u"it holds only " + QString::number(size) + u" bytes, less than its " + QString::number(kSaltSize) +
               u"-byte header";
    if (size < kPageSize)
        return u"it holds only " + QString::number(size) + u" bytes, less than one " + QString::number(kPageSize) +
               u"-byte page";
    if (size % kPageSize != 0)
        return u"its " + QString::number(size) + u" bytes are not a whole number of " + QString::number(kPageSize) +
               u"-byte pages";
    if (file.read(16) == QByteArray("SQLite format 3\0", 16))
        return QStringLiteral("it is a plain SQLite file, not an encrypted database");
    return std::nullopt;
}

// The first read of a file: a failure says whether the file is damaged or the key does not fit. Nothing is written.
void proveReadable(SqlConnection &db, const QString &path)
{
    try {
        db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    } catch (const SqlError &e) {
        const int primary = e.code() & 0xff;
        if (primary != SQLITE_NOTADB && primary != SQLITE_CORRUPT)
            throw SqlError(QStringLiteral("the database file cannot be read: ") + e.message(), e.code());
        if (const std::optional<QString> damage = damageOf(path))
            throw SqlError(QStringLiteral("the database file is damaged: ") + *damage, e.code());
        if (primary == SQLITE_CORRUPT)
            throw SqlError(QStringLiteral("the database file is damaged: ") + e.message(), e.code());
        throw SqlError(QStringLiteral("the key does not open the database file: the file is whole, but its pages do "
                                      "not decrypt with the stored key"),
                       e.code());
    }
}

// On the database thread: open, key, prove the key and the cipher, then bring the schema to version 12.
void openConnection(SqlConnection &db, const QString &path, const QByteArray &passphrase, SyncQueueWatch *watch)
{
    try {
        db.open(path);
        db.key(passphrase);
        db.exec(QStringLiteral("PRAGMA busy_timeout = ") + QString::number(kBusyTimeoutMs));
        // SQLCipher reports a wrong key only at the first read.
        proveReadable(db, path);
        // A plain SQLite library answers nothing here, and would have written the file unencrypted.
        if (JsonRead::text(db.scalar(QStringLiteral("PRAGMA cipher_version"))).isEmpty())
            throw std::runtime_error("the SQLite library in use is not SQLCipher");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        // A write-ahead log with NORMAL syncing: a commit appends to the log without waiting for the disk, so the
        // thousands of single-row inserts of a bank download stay fast. A crash of the program loses nothing
        // committed; the file can never be left half written.
        db.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        db.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // SQLCipher decrypts every page it reads into this cache; with the default 2 MB a sync queue of a few
        // thousand rows is decrypted again on every payload scan.
        db.exec(QStringLiteral("PRAGMA cache_size = -16384"));
        OfflineSchema::bringUpToDate(db);
        watch->install(db);
    } catch (...) {
        db.close();
        throw;
    }
}
} // namespace

OfflineDb::OfflineDb(QString documentsDir, QString path, QString key)
    : m_documentsDir(std::move(documentsDir))
    , m_path(std::move(path))
    , m_key(std::move(key))
    , m_queueWatch(std::make_unique<SyncQueueWatch>())
    , m_executor(std::make_unique<DbExecutor>())
{
}

OfflineDb::~OfflineDb() = default;

OfflineDb *OfflineDb::instance()
{
    return g_instance;
}

QCoro::Task<DbResult<OfflineDb *>> OfflineDb::open()
{
    auto guard = co_await openMutex().lock();
    if (g_instance)
        co_return g_instance;
    QString documents = AppPaths::documents();
    auto opened = co_await openIn(&SecureStore::instance(), std::move(documents));
    if (!opened.ok())
        co_return opened.error();
    // Never closed: the one connection serves the whole run.
    g_instance = std::move(opened).value().release();
    co_return g_instance;
}

QCoro::Task<DbResult<std::unique_ptr<OfflineDb>>> OfflineDb::openIn(SecureStore *store, QString documentsDir)
{
    if (!AppPaths::ensurePrivateDir(documentsDir)) {
        logLine("Offline", QStringLiteral("open failed: the documents folder cannot be created"));
        co_return DbError{QStringLiteral("the documents folder cannot be created")};
    }
    const QString path = documentsDir + u'/' + QLatin1String(OfflineKeyManager::kDatabaseFileName);
    const DbResult<QString> key = co_await OfflineKeyManager::getOrCreateDbKey(store, path);
    if (!key.ok()) {
        logLine("Offline", QStringLiteral("open failed: ") + key.error().message);
        co_return key.error();
    }
    std::unique_ptr<OfflineDb> db(new OfflineDb(documentsDir, path, key.value()));
    const QByteArray passphrase = key.value().toUtf8();
    SyncQueueWatch *watch = db->m_queueWatch.get();
    auto work = [path, passphrase, watch](SqlConnection &connection) {
        openConnection(connection, path, passphrase, watch);
    };
    const DbResult<void> opened = co_await db->job<void>(std::move(work), "open");
    if (!opened.ok())
        co_return opened.error();
    co_return std::move(db);
}

void OfflineDb::resetInstanceForTesting()
{
    delete g_instance;
    g_instance = nullptr;
}

QString OfflineDb::mediaDir(qint64 stepInt) const
{
    return m_documentsDir + QStringLiteral("/offline_media/") + QString::number(stepInt);
}

QCoro::Task<DbResult<std::vector<DbRow>>> OfflineDb::rawQuery(QString sql, SqlArgs args)
{
    auto work = [sql, args](SqlConnection &db) { return db.query(sql, args); };
    co_return co_await job<std::vector<DbRow>>(std::move(work), "rawQuery");
}
