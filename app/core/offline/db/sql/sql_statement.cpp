#include "core/offline/db/sql/sql_statement.h"

#include "core/offline/db/sql/sql_error.h"

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <utility>

SqlStatement::SqlStatement(sqlite3 *db, const QString &sql)
    : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw SqlError(QString::fromUtf8(sqlite3_errmsg(m_db)), rc);
    }
    if (!m_stmt)
        throw SqlError(QStringLiteral("empty statement"), SQLITE_MISUSE);
    const int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(m_stmt, i));
        if (!m_columns.contains(name))
            m_columns.insert(name, i);
    }
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_stmt);
}

SqlStatement::SqlStatement(SqlStatement &&other) noexcept
    : m_db(other.m_db)
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_columns(std::move(other.m_columns))
{
}

void SqlStatement::bind(int index, const SqlValue &value)
{
    int rc = SQLITE_OK;
    std::visit(
        [&](const auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                rc = sqlite3_bind_null(m_stmt, index);
            } else if constexpr (std::is_same_v<V, qint64>) {
                rc = sqlite3_bind_int64(m_stmt, index, sqlite3_int64(v));
            } else if constexpr (std::is_same_v<V, double>) {
                rc = sqlite3_bind_double(m_stmt, index, v);
            } else if constexpr (std::is_same_v<V, QString>) {
                const QByteArray utf8 = v.toUtf8();
                rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            } else {
                // A zero-length blob must still be a blob, not NULL: give SQLite a non-null pointer.
                static const char empty = 0;
                rc = sqlite3_bind_blob(m_stmt, index, v.isEmpty() ? &empty : v.constData(), int(v.size()),
                                       SQLITE_TRANSIENT);
            }
        },
        value.storage());
    throwOnError(rc);
}

void SqlStatement::bindAll(const SqlArgs &values)
{
    for (size_t i = 0; i < values.size(); ++i)
        bind(int(i + 1), values[i]);
}

bool SqlStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw SqlError(QString::fromUtf8(sqlite3_errmsg(m_db)), rc);
}

void SqlStatement::reset()
{
    sqlite3_reset(m_stmt);
}

void SqlStatement::clearBindings()
{
    sqlite3_clear_bindings(m_stmt);
}

int SqlStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqlStatement::columnName(int index) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, index));
}

int SqlStatement::indexOf(const QString &name) const
{
    const auto it = m_columns.constFind(name);
    if (it == m_columns.constEnd())
        throw SqlError(QStringLiteral("no such column in result: ") + name, SQLITE_RANGE);
    return it.value();
}

bool SqlStatement::isNull(const QString &name) const
{
    return sqlite3_column_type(m_stmt, indexOf(name)) == SQLITE_NULL;
}

qint64 SqlStatement::integer(const QString &name) const
{
    return qint64(sqlite3_column_int64(m_stmt, indexOf(name)));
}

double SqlStatement::real(const QString &name) const
{
    return sqlite3_column_double(m_stmt, indexOf(name));
}

QString SqlStatement::text(const QString &name) const
{
    const int i = indexOf(name);
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, i)) : QString();
}

QByteArray SqlStatement::blob(const QString &name) const
{
    const int i = indexOf(name);
    const void *data = sqlite3_column_blob(m_stmt, i);
    const int size = sqlite3_column_bytes(m_stmt, i);
    return data ? QByteArray(static_cast<const char *>(data), size) : QByteArray();
}

nlohmann::ordered_json SqlStatement::value(const QString &name) const
{
    return value(indexOf(name));
}

nlohmann::ordered_json SqlStatement::value(int index) const
{
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        return std::int64_t(sqlite3_column_int64(m_stmt, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, index);
    case SQLITE_TEXT: {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, index));
        return std::string(data, size_t(sqlite3_column_bytes(m_stmt, index)));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const std::uint8_t *>(sqlite3_column_blob(m_stmt, index));
        const int size = sqlite3_column_bytes(m_stmt, index);
        return nlohmann::ordered_json::binary(std::vector<std::uint8_t>(data, data + size));
    }
    default:
        return nullptr;
    }
}

nlohmann::ordered_json SqlStatement::row() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const int count = columnCount();
    for (int i = 0; i < count; ++i)
        out[columnName(i).toStdString()] = value(i);
    return out;
}

void SqlStatement::throwOnError(int rc) const
{
    if (rc != SQLITE_OK)
        throw SqlError(QString::fromUtf8(sqlite3_errmsg(m_db)), rc);
}
