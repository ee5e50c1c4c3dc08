#include "core/offline/db/sql/sql_connection.h"

#include "core/offline/db/sql/sql_error.h"
#include "core/offline/db/sql/sql_statement.h"

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <utility>

SqlConnection::~SqlConnection()
{
    close();
}

SqlConnection::SqlConnection(SqlConnection &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
{
}

SqlConnection &SqlConnection::operator=(SqlConnection &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

void SqlConnection::open(const QString &path)
{
    close();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw SqlError(message, rc);
    }
    m_db = db;
    sqlite3_extended_result_codes(m_db, 1);
}

void SqlConnection::key(const QByteArray &passphrase)
{
    throwOnError(sqlite3_key(m_db, passphrase.constData(), int(passphrase.size())));
}

void SqlConnection::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqlConnection::exec(const QString &sql)
{
    if (!m_db)
        throw SqlError(QStringLiteral("database is not open"), SQLITE_MISUSE);
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_free(error);
        throw SqlError(message, rc);
    }
}

SqlStatement SqlConnection::prepare(const QString &sql)
{
    if (!m_db)
        throw SqlError(QStringLiteral("database is not open"), SQLITE_MISUSE);
    return SqlStatement(m_db, sql);
}

std::vector<nlohmann::ordered_json> SqlConnection::query(const QString &sql, const SqlArgs &args)
{
    SqlStatement statement = prepare(sql);
    statement.bindAll(args);
    std::vector<nlohmann::ordered_json> rows;
    while (statement.step())
        rows.push_back(statement.row());
    return rows;
}

nlohmann::ordered_json SqlConnection::scalar(const QString &sql, const SqlArgs &args)
{
    SqlStatement statement = prepare(sql);
    statement.bindAll(args);
    if (!statement.step() || statement.columnCount() == 0)
        return nullptr;
    return statement.value(0);
}

int SqlConnection::execute(const QString &sql, const SqlArgs &args)
{
    SqlStatement statement = prepare(sql);
    statement.bindAll(args);
    while (statement.step()) {
    }
    return changes();
}

int SqlConnection::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

qint64 SqlConnection::lastInsertRowId() const
{
    return m_db ? qint64(sqlite3_last_insert_rowid(m_db)) : 0;
}

bool SqlConnection::inTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

void SqlConnection::throwOnError(int rc) const
{
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return;
    throw SqlError(m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc)), rc);
}
