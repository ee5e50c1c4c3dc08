// Bank rows: the download state and owner of each downloaded bank, its size and its removal.
#include "core/offline/offline_db.h"

#include "core/offline/db/sql/sql_statement.h"
#include "core/offline/db/sql/sql_transaction.h"
#include "core/util/json_read.h"
#include "core/util/local_time.h"

#include <QFile>
#include <QStringList>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {
using json = nlohmann::ordered_json;

// The columns a row map may name. db_size_bytes is left out on purpose: nothing writes it, it always reads 0.
const char *const kBankColumns[] = {
    "step_key",         "step_int",    "bank_name",   "total_questions", "downloaded_q", "media_total",
    "media_downloaded", "phase1_done", "phase2_done", "phase3_done",     "last_updated", "owner_email",
};

// Returns the pointer from kBankColumns and not the caller's text, so only names written in that
// list can reach the SQL. An unknown name gives nullptr.
const char *bankColumn(const std::string &name)
{
    for (const char *column : kBankColumns) {
        if (name == column)
            return column;
    }
    return nullptr;
}

// Used on writing, on reading and on the signed-in address, so case and surrounding blanks never
// make two owners of one.
QString normaliseEmail(const QString &email)
{
    return email.trimmed().toLower();
}

std::filesystem::path fsPath(const QString &path)
{
    // On Unix these are the bytes Qt itself uses for the name, so both libraries reach the same
    // folder.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The bytes of every file under the folder, recursively; 0 when the folder does not exist.
qint64 folderSize(const QString &folder)
{
    std::error_code ec;
    const auto root = fsPath(folder);
    if (!std::filesystem::exists(root, ec)) {
        // A missing folder is no error to exists(); the code is set only when the state of the
        // path could not be found out.
        if (ec)
            throw std::runtime_error("cannot read the media folder: " + ec.message());
        return 0;
    }
    qint64 total = 0;
    std::filesystem::recursive_directory_iterator it(root, ec);
    const std::filesystem::recursive_directory_iterator end;
    // A failed increment sets the error and ends the walk. The check after the loop then throws,
    // so a partial sum is never returned as the size.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        // Folders and other entries that are not regular files add nothing to the sum.
        if (it->is_regular_file(fileError)) {
            const auto size = it->file_size(fileError);
            if (fileError)
                throw std::runtime_error("cannot read the media folder: " + fileError.message());
            total += qint64(size);
        }
    }
    if (ec)
        throw std::runtime_error("cannot list the media folder: " + ec.message());
    return total;
}

std::optional<DbRow> firstRow(std::vector<DbRow> rows)
{
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

// Gives none both when the bank has no row and when its owner is not a text; rowExists tells the
// two apart for checkBankOwner.
std::optional<QString> storedOwner(SqlConnection &db, const QString &stepKey, bool &rowExists)
{
    const auto row = firstRow(
        db.query(QStringLiteral("SELECT owner_email FROM offline_banks WHERE step_key = ? LIMIT 1"), {stepKey}));
    rowExists = row.has_value();
    if (!row || !(*row)["owner_email"].is_string())
        return std::nullopt;
    return normaliseEmail(JsonRead::text((*row)["owner_email"]));
}

// An update only: without a row for the bank nothing is stored.
void writeOwner(SqlConnection &db, const QString &stepKey, const QString &email)
{
    db.execute(QStringLiteral("UPDATE offline_banks SET owner_email = ? WHERE step_key = ?"),
               {normaliseEmail(email), stepKey});
}
} // namespace

// Builds the statement from the names in the map, so {step_key, bank_name} becomes "(step_key,
// bank_name) VALUES (?, ?)". When the row replaces a stored one, SQLite deletes the old row first,
// and columns left out of the map fall back to their defaults. Use updateBankProgress to change
// single columns of an existing bank.
QCoro::Task<DbResult<void>> OfflineDb::upsertBankState(DbRow row)
{
    auto work = [row](SqlConnection &db) {
        if (!row.is_object())
            throw std::runtime_error("a bank row must be an object");
        QStringList columns;
        SqlArgs args;
        for (const auto &[name, value] : row.items()) {
            // Skipped instead of refused, so a row read with SELECT * can be passed back in.
            if (name == "db_size_bytes")
                continue;
            const char *column = bankColumn(name);
            if (!column)
                throw std::runtime_error("offline_banks has no column " + name);
            // Name and value are appended together, which keeps each value at the position of its
            // mark.
            columns.append(QLatin1String(column));
            args.push_back(SqlValue::fromJson(value));
        }
        // Reached for an empty map and also for one that holds nothing but db_size_bytes.
        if (columns.isEmpty())
            throw std::runtime_error("a bank row needs its columns");
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks.append(QStringLiteral("?"));
        db.execute(QStringLiteral("INSERT OR REPLACE INTO offline_banks (") + columns.join(QStringLiteral(", ")) +
                       QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + u')',
                   args);
    };
    co_return co_await job<void>(std::move(work), "upsertBankState");
}

// Writes only the values that are set. With downloadedQ 40 and mediaTotal 9 the statement sets
// last_updated, downloaded_q and media_total and leaves the other columns alone. A set value of 0
// is written, and a bank without a row stays without one.
QCoro::Task<DbResult<void>> OfflineDb::updateBankProgress(QString stepKey, BankProgress progress)
{
    auto work = [stepKey, progress](SqlConnection &db) {
        QString sql = QStringLiteral("UPDATE offline_banks SET last_updated = ?");
        // The arguments follow the order of the marks: the time first, then the values as set()
        // adds them, and the step key last for the WHERE.
        SqlArgs args{LocalTime::nowLocal()};
        const auto set = [&](const std::optional<qint64> &value, const char *column) {
            if (!value)
                return;
            sql += QStringLiteral(", ") + QLatin1String(column) + QStringLiteral(" = ?");
            args.push_back(*value);
        };
        set(progress.downloadedQ, "downloaded_q");
        set(progress.totalQuestions, "total_questions");
        set(progress.mediaDownloaded, "media_downloaded");
        set(progress.mediaTotal, "media_total");
        set(progress.phase1Done, "phase1_done");
        set(progress.phase2Done, "phase2_done");
        set(progress.phase3Done, "phase3_done");
        sql += QStringLiteral(" WHERE step_key = ?");
        args.push_back(stepKey);
        db.execute(sql, args);
    };
    co_return co_await job<void>(std::move(work), "updateBankProgress");
}

QCoro::Task<DbResult<std::optional<DbRow>>> OfflineDb::getBankState(QString stepKey)
{
    auto work = [stepKey](SqlConnection &db) {
        return firstRow(db.query(QStringLiteral("SELECT * FROM offline_banks WHERE step_key = ? LIMIT 1"), {stepKey}));
    };
    co_return co_await job<std::optional<DbRow>>(std::move(work), "getBankState");
}

QCoro::Task<DbResult<std::vector<DbRow>>> OfflineDb::getAllBankStates()
{
    auto work = [](SqlConnection &db) { return db.query(QStringLiteral("SELECT * FROM offline_banks")); };
    co_return co_await job<std::vector<DbRow>>(std::move(work), "getAllBankStates");
}

// Looks at the first phase alone: phase1_done must be 1, whatever the later phases say. A missing
// row or a null reads as 0 and gives false.
QCoro::Task<DbResult<bool>> OfflineDb::isBankDownloaded(QString stepKey)
{
    auto work = [stepKey](SqlConnection &db) {
        const auto done = JsonRead::integer(
            db.scalar(QStringLiteral("SELECT phase1_done FROM offline_banks WHERE step_key = ? LIMIT 1"), {stepKey}),
            JsonRead::kNumbersOrTexts);
        return done.value_or(0) == 1;
    };
    co_return co_await job<bool>(std::move(work), "isBankDownloaded");
}

// Adds the estimate for the questions to the real size of the media folder: 200 questions count as
// 200 * 1500 = 300000 bytes. A bank without questions or media gives 0.
QCoro::Task<DbResult<qint64>> OfflineDb::bankTotalSizeBytes(QString stepKey, qint64 stepInt)
{
    const QString folder = mediaDir(stepInt);
    auto work = [stepKey, folder](SqlConnection &db) {
        const qint64 count =
            JsonRead::integer(db.scalar(QStringLiteral("SELECT COUNT(*) as cnt FROM offline_questions WHERE "
                                                       "step_key = ?"),
                                        {stepKey}),
                              JsonRead::kNumbersOrTexts)
                .value_or(0);
        // An estimate of the bank's share of the database file.
        return count * 1500 + folderSize(folder);
    };
    co_return co_await job<qint64>(std::move(work), "bankTotalSizeBytes");
}

QCoro::Task<DbResult<qint64>> OfflineDb::mediaDirSizeBytes(qint64 stepInt)
{
    const QString folder = mediaDir(stepInt);
    auto work = [folder](SqlConnection &) { return folderSize(folder); };
    co_return co_await job<qint64>(std::move(work), "mediaDirSizeBytes");
}

// Removes the bank's rows in one transaction, then its media folder. An error from the second step
// therefore means the rows are already gone.
QCoro::Task<DbResult<void>> OfflineDb::clearBankData(QString stepKey)
{
    const QString documents = m_documentsDir;
    auto work = [stepKey, documents](SqlConnection &db) {
        // Read before the transaction, because the deletes below remove the row that holds
        // step_int, and without it the folder cannot be named.
        const auto stepInt = JsonRead::integer(
            db.scalar(QStringLiteral("SELECT step_int FROM offline_banks WHERE step_key = ? LIMIT 1"), {stepKey}),
            JsonRead::kNumbersOrTexts);
        {
            SqlTransaction transaction(db);
            for (const char *table :
                 {"offline_questions", "offline_banks", "local_notes", "local_favorites", "local_highlights"})
                db.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table) +
                               QStringLiteral(" WHERE step_key = ?"),
                           {stepKey});
            transaction.commit();
        }
        // Files go only after the rows are gone for good: a failed batch leaves rows and files as they were.
        if (!stepInt)
            return;
        std::error_code ec;
        // A folder that does not exist is no error to remove_all, so a bank that never had media
        // passes here.
        std::filesystem::remove_all(fsPath(documents + QStringLiteral("/offline_media/") + QString::number(*stepInt)),
                                    ec);
        if (ec)
            throw std::runtime_error("the bank's rows were removed but its media folder was not: " + ec.message());
    };
    co_return co_await job<void>(std::move(work), "clearBankData");
}

QCoro::Task<DbResult<std::optional<QString>>> OfflineDb::bankOwner(QString stepKey)
{
    auto work = [stepKey](SqlConnection &db) {
        bool exists = false;
        return storedOwner(db, stepKey, exists);
    };
    co_return co_await job<std::optional<QString>>(std::move(work), "bankOwner");
}

// Compares the stored owner with the signed-in user and lets the first user claim a bank that has
// none. With a user given, the result is owned or foreign when an owner is stored, and adopted
// when the owner was blank. With no user, a bank that has an owner is foreign, and one without an
// owner counts as notDownloaded although its row exists.
QCoro::Task<DbResult<BankOwnership>> OfflineDb::checkBankOwner(QString stepKey, std::optional<QString> signedInEmail)
{
    auto work = [stepKey, signedInEmail](SqlConnection &db) {
        bool exists = false;
        const QString owner = storedOwner(db, stepKey, exists).value_or(QString());
        if (!exists)
            return BankOwnership::notDownloaded;
        const QString given = normaliseEmail(signedInEmail.value_or(QString()));
        if (!given.isEmpty()) {
            if (!owner.isEmpty())
                return owner == given ? BankOwnership::owned : BankOwnership::foreign;
            // The claim is stored in the same job as the check, so the next check for this user
            // gives owned.
            writeOwner(db, stepKey, given);
            return BankOwnership::adopted;
        }
        return owner.isEmpty() ? BankOwnership::notDownloaded : BankOwnership::foreign;
    };
    co_return co_await job<BankOwnership>(std::move(work), "checkBankOwner");
}

QCoro::Task<DbResult<void>> OfflineDb::setBankOwner(QString stepKey, QString email)
{
    auto work = [stepKey, email](SqlConnection &db) { writeOwner(db, stepKey, email); };
    co_return co_await job<void>(std::move(work), "setBankOwner");
}
