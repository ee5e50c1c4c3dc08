#pragma once

#include "core/offline/db/sql/sql_value.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

struct sqlite3;
class SqlStatement;

// One SQLCipher connection (RAII over sqlite3*). Not thread-safe: it belongs to the one thread that uses it.
// Every call that fails throws SqlError.
class SqlConnection {
public:
    SqlConnection() = default;
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;
    SqlConnection(SqlConnection &&other) noexcept;
    SqlConnection &operator=(SqlConnection &&other) noexcept;

    // Opens (creating when missing) the file read-write.
    void open(const QString &path);
    // Sets the SQLCipher passphrase; a wrong passphrase shows only at the first read.
    void key(const QByteArray &passphrase);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Runs statements without arguments (schema text, BEGIN/COMMIT). Never pass outside values in the text.
    void exec(const QString &sql);
    SqlStatement prepare(const QString &sql);

    // Every row of a query with bound arguments, as column name -> value objects in column order.
    std::vector<nlohmann::ordered_json> query(const QString &sql, const SqlArgs &args = {});
    // The first column of the first row, or null.
    nlohmann::ordered_json scalar(const QString &sql, const SqlArgs &args = {});
    // Runs one statement with bound arguments and gives the number of rows it changed.
    int execute(const QString &sql, const SqlArgs &args = {});

    int changes() const;
    qint64 lastInsertRowId() const;
    bool inTransaction() const;

    sqlite3 *handle() const { return m_db; }

    // Throws SqlError with the connection's message when rc is an error code.
    void throwOnError(int rc) const;

private:
    sqlite3 *m_db = nullptr;
};
