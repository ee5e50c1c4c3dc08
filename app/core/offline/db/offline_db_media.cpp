// Downloaded lectures, recently opened lectures and the user's saved media.
#include "core/offline/offline_db.h"

#include "core/offline/db/db_rows.h"
#include "core/offline/db/local_rows.h"
#include "core/util/local_time.h"

namespace {
// Counts lectures, not days. Once recordRecentLecture has inserted the 21st lecture, its trim
// keeps the 20 rows with the newest opened_at and deletes the remaining one.
constexpr int kRecentLectures = 20;
} // namespace

// ---- lectures

QCoro::Task<DbResult<void>> OfflineDb::upsertLecture(qint64 lectureId, QString title, std::optional<QString> source,
                                                     std::optional<QString> subject, std::optional<QString> chapter,
                                                     qint64 sizePlain, qint64 fileBytes)
{
    // Taken when the function is called, not inside the job, so downloaded_at does not shift if
    // the job has to wait for its turn.
    const QString now = LocalTime::nowLocal();
    return job<void>(
        [=](SqlConnection &db) {
            // OR REPLACE drops a row that conflicts on a unique key and writes a whole new one. A
            // repeated download therefore has to pass every value again, since nothing of the old
            // row is merged in.
            db.execute(
                QStringLiteral("INSERT OR REPLACE INTO offline_lectures (lecture_id, title, source, subject, "
                               "chapter, size_plain, file_bytes, downloaded_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {lectureId, title, source, subject, chapter, sizePlain, fileBytes, now});
        },
        "upsertLecture");
}

QCoro::Task<DbResult<std::optional<DbRow>>> OfflineDb::getLecture(qint64 lectureId)
{
    return job<std::optional<DbRow>>(
        [lectureId](SqlConnection &db) {
            return DbRows::first(db, QStringLiteral("SELECT * FROM offline_lectures WHERE lecture_id = ? LIMIT 1"),
                                 {lectureId});
        },
        "getLecture");
}

QCoro::Task<DbResult<void>> OfflineDb::deleteLecture(qint64 lectureId)
{
    return job<void>(
        [lectureId](SqlConnection &db) {
            // Removes the table row only. The recent_lectures entry stays, so getMostRecentLecture
            // can still return a lecture deleted here. An id without a row deletes nothing and is
            // not an SQL error.
            db.execute(QStringLiteral("DELETE FROM offline_lectures WHERE lecture_id = ?"), {lectureId});
        },
        "deleteLecture");
}

QCoro::Task<DbResult<void>> OfflineDb::recordRecentLecture(qint64 lectureId, qint64 n, QString title,
                                                           std::optional<qint64> sizeBytes,
                                                           std::optional<QString> sourceName,
                                                           std::optional<QString> subjectName,
                                                           std::optional<QString> chapterName)
{
    // UTC, unlike downloaded_at, because this value is sorted on. Local time steps back when
    // daylight saving ends, which could place a later opening behind an earlier one and make the
    // trim drop the wrong lecture.
    const QString now = LocalTime::nowUtc();
    return job<void>(
        [=](SqlConnection &db) {
            // The insert has to run before the trim, so that the new row is counted among those
            // kept. The other way round, the table could be left one row over the limit.
            db.execute(QStringLiteral("INSERT OR REPLACE INTO recent_lectures (lecture_id, n, title, size_byte, "
                                      "source_name, subject_name, chapter_name, opened_at) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {lectureId, n, title, sizeBytes, sourceName, subjectName, chapterName, now});
            // A separate statement: when it fails, the next opening trims the list again.
            db.execute(QStringLiteral("DELETE FROM recent_lectures WHERE lecture_id NOT IN (SELECT lecture_id FROM "
                                      "recent_lectures ORDER BY opened_at DESC LIMIT ?)"),
                       {kRecentLectures});
        },
        "recordRecentLecture");
}

QCoro::Task<DbResult<std::optional<DbRow>>> OfflineDb::getMostRecentLecture()
{
    return job<std::optional<DbRow>>(
        [](SqlConnection &db) {
            // Uses the same order as the trim in recordRecentLecture, so the row found here is the
            // last one the trim would remove.
            return DbRows::first(db, QStringLiteral("SELECT * FROM recent_lectures ORDER BY opened_at DESC LIMIT 1"),
                                 {});
        },
        "getMostRecentLecture");
}

// ---- saved media

QCoro::Task<DbResult<void>> OfflineDb::upsertSavedMedia(DbRow row)
{
    // The row is moved into the closure because the parameter ends with this function, while the
    // job may run after it has returned.
    return job<void>([row = std::move(row)](SqlConnection &db) { LocalRows::upsertSavedMedia(db, row); },
                     "upsertSavedMedia");
}

QCoro::Task<DbResult<std::optional<DbRow>>> OfflineDb::findSavedMedia(QString stepKey, qint64 questionId,
                                                                      QString filename)
{
    return job<std::optional<DbRow>>(
        [stepKey, questionId, filename](SqlConnection &db) {
            // All three values must match: the same filename under another question is a separate
            // saved item. The test on deleted means an item marked as deleted is reported as not
            // saved, although its row may still exist.
            return DbRows::first(
                db,
                QStringLiteral("SELECT * FROM local_saved_media WHERE step_key = ? AND question_id = ? "
                               "AND filename = ? AND deleted = 0 LIMIT 1"),
                {stepKey, questionId, filename});
        },
        "findSavedMedia");
}

QCoro::Task<DbResult<std::optional<DbRow>>> OfflineDb::getSavedMediaByLocalId(QString localId)
{
    return job<std::optional<DbRow>>(
        [localId](SqlConnection &db) { return LocalRows::savedMediaByLocalId(db, localId); }, "getSavedMediaByLocalId");
}

QCoro::Task<DbResult<std::vector<DbRow>>> OfflineDb::getAllSavedMedia()
{
    return job<std::vector<DbRow>>(
        [](SqlConnection &db) {
            // Newest change first. Rows with deleted set are left out, as in findSavedMedia, so
            // the two agree on what counts as saved.
            return db.query(
                QStringLiteral("SELECT * FROM local_saved_media WHERE deleted = 0 ORDER BY updated_at DESC"));
        },
        "getAllSavedMedia");
}

QCoro::Task<DbResult<void>> OfflineDb::setSavedMediaServerId(QString localId, qint64 serverId)
{
    return job<void>(
        [localId, serverId](SqlConnection &db) {
            // Both columns change in one UPDATE, so this call cannot leave a row marked 'synced'
            // without its server id. There is no test on deleted: a row marked as deleted in the
            // meantime gets its server id too. An unknown local_id changes nothing and raises no
            // error.
            db.execute(
                QStringLiteral("UPDATE local_saved_media SET server_id = ?, sync_status = 'synced' WHERE local_id = ?"),
                {serverId, localId});
        },
        "setSavedMediaServerId");
}

QCoro::Task<DbResult<void>> OfflineDb::markSavedMediaDeleted(QString localId)
{
    return job<void>([localId](SqlConnection &db) { LocalRows::markSavedMediaDeleted(db, localId); },
                     "markSavedMediaDeleted");
}

QCoro::Task<DbResult<void>> OfflineDb::purgeSavedMedia(QString localId)
{
    return job<void>([localId](SqlConnection &db) { LocalRows::purgeSavedMedia(db, localId); }, "purgeSavedMedia");
}
