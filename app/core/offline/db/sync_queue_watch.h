#pragma once

#include <QMutex>
#include <QString>

#include <unordered_set>

class SqlConnection;

// What the connection keeps beside sync_queue so that a replay needs no scan and no re-read per operation. Nothing
// of it is stored in the file: TEMP objects (in memory) and functions of the one connection.
// - The rows changed or removed since a replay pass read its rows, noted by TEMP triggers: a row that was not
//   changed is sent as the pass read it, without being read again.
// - queued_answers, a TEMP index of the pending block_answer rows by the block and question texts their payloads
//   hold (`"_local_block_id":"<block>"` and `"question_id":<question>,`), kept by the same triggers: how many answers
//   wait for one question is one indexed lookup.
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

    // The keys under which queued_answers files an answer: the block id and the question id as the payload holds
    // them (the block id JSON-escaped, without its quotes).
    static QString blockKey(const QString &blockId);
    static QString questionKey(qint64 questionId);

    // On the database thread, from the triggers: the row was changed or removed.
    void note(qint64 id);

private:
    mutable QMutex m_mutex;
    bool m_watching = false;
    std::unordered_set<qint64> m_changed;
};
