#pragma once

#include "core/offline/db/sql/sql_value.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement (RAII over sqlite3_stmt*). Values are bound by 1-based index; columns of the current row are
// read by name, because the column order of a table depends on how the file reached its version.
class SqlStatement {
public:
    SqlStatement(sqlite3 *db, const QString &sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;
    SqlStatement(SqlStatement &&other) noexcept;
    SqlStatement &operator=(SqlStatement &&other) = delete;

    void bind(int index, const SqlValue &value);
    // Binds the values to ?1, ?2, ... in order.
    void bindAll(const SqlArgs &values);

    // Advances to the next row: true when there is one, false when the statement is done.
    bool step();
    // Back to before the first row; the bindings stay.
    void reset();
    void clearBindings();

    int columnCount() const;
    QString columnName(int index) const;
    bool hasColumn(const QString &name) const { return m_columns.contains(name); }

    bool isNull(const QString &name) const;
    qint64 integer(const QString &name) const;
    double real(const QString &name) const;
    QString text(const QString &name) const;
    QByteArray blob(const QString &name) const;
    // The value as JSON: INTEGER int64, REAL double, TEXT string, BLOB binary, NULL null.
    nlohmann::ordered_json value(const QString &name) const;
    nlohmann::ordered_json value(int index) const;
    // The whole current row, column name -> value in column order.
    nlohmann::ordered_json row() const;

private:
    int indexOf(const QString &name) const;
    void throwOnError(int rc) const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QHash<QString, int> m_columns;
};
