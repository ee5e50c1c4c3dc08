#include "core/offline/offline_db.h"

#include "core/offline/db_json.h"
#include "core/offline/offline_key_manager.h"
#include "core/offline/offline_schema.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "core/util/async_mutex.h"

#include <QFile>

#include <stdexcept>

namespace {
OfflineDb *g_instance = nullptr;

AsyncMutex &openMutex()
{
    static AsyncMutex mutex;
    return mutex;
}

// On the database thread: open, key, prove the key and the cipher, then bring the schema to version 12.
void openConnection(SqlConnection &db, const QString &path, const QByteArray &passphrase)
{
    try {
        db.open(path);
        db.key(passphrase);
        // SQLCipher reports a wrong key only at the first read.
        try {
            db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        } catch (const SqlError &e) {
            throw SqlError(QStringLiteral("the key does not open the database file: ") + e.message(), e.code());
        }
        // A plain SQLite library answers nothing here, and would have written the file unencrypted.
        if (DbJson::text(db.scalar(QStringLiteral("PRAGMA cipher_version"))).isEmpty())
            throw std::runtime_error("the SQLite library in use is not SQLCipher");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        // A write-ahead log with NORMAL syncing: a commit appends to the log without waiting for the disk, so the
        // thousands of single-row inserts of a bank download stay fast. A crash of the program loses nothing
        // committed; the file can never be left half written.
        db.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        db.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        OfflineSchema::bringUpToDate(db);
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
    auto work = [path, passphrase](SqlConnection &connection) { openConnection(connection, path, passphrase); };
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
