#pragma once

#include <QMutex>
#include <QString>

#include <unordered_set>

class SqlConnection;

// What the connection keeps beside sync_queue so that a replay needs no scan and no re-read per operation. Nothing
// of it is stored in the file: TEMP objects (in memory) and functions of the one connection.
// - The rows changed or removed since a replay pass read its rows, noted by TEMP triggers: a row that was not
//   changed is sent as the pass read it, without being read again.
// - queued_rows, a TEMP index of the pending rows whose delivery marks a local row (block_answer, note_save,
//   fav_toggle, reflection) by the texts their payloads name that row with: the block (`"_local_block_id":"<id>"`)
//   or bank (`"step":"<key>"`, a reflection's `"qbank_id":"<key>"`), and the question (`"question_id":<id>,`, a
//   reflection's `"question_id":"<id>"`). Kept by the same triggers, so how many operations wait for one row is one
//   indexed lookup.
class SyncQueueWatch {
public:
    // On the database thread, once per connection, after the schema is up to date.
    void install(SqlConnection &db);

    // On the database thread, in the job that reads a pass: from now on every changed or removed row is noted.
    void restart();
    // Any thread: stops noting and forgets what was noted.
    void stop();
    // Any thread: whether the row was changed or removed since restart().
    bool changedSinceRestart(qint64 id) const;

    // How many pending operations of the type (at most 2) name the row and question; the keys as the payloads hold
    // them (textKey, questionKey).
    static qint64 countWaiting(SqlConnection &db, const char *opType, const QString &rowKey,
                               const QString &questionKey);
    // A text as a payload holds it inside its quotes (JSON-escaped); a question id as its digits.
    static QString textKey(const QString &text);
    static QString questionKey(qint64 questionId);

    // On the database thread, from the triggers: the row was changed or removed.
    void note(qint64 id);

private:
    mutable QMutex m_mutex;
    bool m_watching = false;
    std::unordered_set<qint64> m_changed;
};
