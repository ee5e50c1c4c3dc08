#pragma once

#include "core/api/api_result.h"
#include "core/offline/db/db_result.h"
#include "features/qbank/models/question_search_result.h"
#include "features/qbank/services/offline_question_search.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class OfflineDb;
class QThreadPool;

// The lower-cased texts of a bank's entries one after another in one buffer, searched with memmem: a query that
// matches nothing costs one pass over contiguous memory instead of a search per entry. Each UTF-16 unit is written as
// its own one to three bytes (the UTF-8 form of that unit, a surrogate as three bytes of its own), so a run of units
// occurs in a text exactly when its bytes occur in the text's bytes.
class OfflineSearchText {
public:
    void append(QStringView lower);
    // The first entry at or after `from` whose text contains needle (encode() of the query), or -1.
    qsizetype find(const QByteArray &needle, qsizetype from) const;
    qsizetype count() const { return qsizetype(m_starts.size()); }
    static QByteArray encode(QStringView text);

private:
    QByteArray m_bytes;
    std::vector<qsizetype> m_starts; // where each entry's bytes begin; a 0 byte follows each entry
};

// Search over the question stems of one downloaded bank while the study service cannot be reached. The stems are
// stored encrypted, so the index decrypts them once per bank into plain text in memory (on a worker thread, so the
// screen never stalls) and answers by substring over that text.
//
// One bank at a time: asking for another bank drops the one held, and a build that finishes after the bank changed
// is thrown away. The index remembers how many questions the bank had when it was built and builds again when that
// number changes (a download, a removal, a reset). An index without entries is not kept, so the next search tries
// again. Used from the UI thread only.
class OfflineSearchIndex : public OfflineQuestionSearch {
public:
    struct IndexEntry {
        qint64 questionId = 0;
        QString title;
        QString text;  // the stem as plain text
        QString lower; // text in lower case; a built index keeps it in its search text and leaves this empty
    };

    static constexpr int kPageSize = 30;
    static constexpr int kMinQueryLength = 2;
    static constexpr int kSnippetContext = 60;
    static constexpr int kSnippetHead = 120;

    using DbSource = std::function<OfflineDb *()>;
    using KeySource = std::function<QCoro::Task<DbResult<QString>>()>;

    // db gives the open database (or null when none is open); key gives the database key text, which is also the key
    // of the field encryption; the entries are built on pool.
    OfflineSearchIndex(DbSource db, KeySource key, QThreadPool *pool);
    OfflineSearchIndex(const OfflineSearchIndex &) = delete;
    OfflineSearchIndex &operator=(const OfflineSearchIndex &) = delete;

    // Over OfflineDb::instance(), the stored database key and the global thread pool.
    static OfflineSearchIndex &instance();

    // The trimmed, lower-cased query in the entries of the bank, in question-id order: the hits after the first
    // `offset` ones, at most 30. A query under 2 characters gives no hits and builds nothing.
    QCoro::Task<ApiResult<QList<QuestionSearchResult>>> search(QString bankKey, QString query, int offset) override;
    // Builds the bank's index when it is not built yet; failures are ignored (the next search tries again).
    QCoro::Task<void> prewarm(QString bankKey);

    const std::optional<QString> &bankKey() const { return m_bankKey; }
    // The finished entries of the bank held, or null while none are.
    const std::vector<IndexEntry> *entries() const { return m_entries ? &*m_entries : nullptr; }

    // An excerpt of text around the first case-insensitive occurrence of query: up to 60 UTF-16 units on either
    // side, "…" where text was cut; without an occurrence the first 120 units.
    static QString _snippet(const QString &text, const QString &query);

private:
    struct Build {
        QFuture<void> done;
        std::optional<DbError> error;
    };

    QCoro::Task<DbResult<void>> _ensureBuilt(QString bankKey);
    QCoro::Task<DbResult<void>> _startBuild(QString bankKey);
    QCoro::Task<DbResult<void>> _build(QString bankKey);
    QCoro::Task<DbResult<qint64>> _questionCount(QString bankKey);

    DbSource m_db;
    KeySource m_key;
    QThreadPool *m_pool;

    std::optional<QString> m_bankKey;
    std::optional<std::vector<IndexEntry>> m_entries;
    OfflineSearchText m_text; // the entries' lower-cased texts, in their order
    qint64 m_builtQuestionCount = 0;
    std::shared_ptr<Build> m_building;
};

// The entries of one bank from its stored rows {question_id, title, question_html (encrypted)} and the key text:
// each stem decrypted, its tags replaced by blanks, white space collapsed and trimmed. Rows that cannot be decrypted
// or read, and stems without text, are left out; the rest is sorted by question id. Runs on a worker thread.
std::vector<OfflineSearchIndex::IndexEntry> buildOfflineSearchEntries(std::vector<DbRow> rows, QString keyText);

// The stem as plain text: every "<...>" tag (at least one character between the brackets) replaced by a blank, every
// run of white space made one blank, both ends trimmed. Character references stay as written.
QString plainStemText(QStringView html);
// text.toLower(), without the Unicode tables when the text is ASCII.
QString searchLower(const QString &text);
