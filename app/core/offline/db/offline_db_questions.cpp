// Question rows: the downloaded questions of each bank, their three encrypted texts and the filters that build a
// block from them.
#include "core/offline/offline_db.h"

#include "core/offline/db/db_json.h"
#include "core/offline/offline_key_manager.h"
#include "core/offline/db/sql/sql_statement.h"
#include "core/offline/db/sql/sql_transaction.h"
#include "core/util/json_read.h"
#include "core/util/local_time.h"

#include <QStringList>

#include <stdexcept>

namespace {
using json = nlohmann::ordered_json;

// SQLite 3.15 accepts at most 999 bound values in one statement; longer id lists go through a TEMP table.
constexpr size_t kMaxBoundValues = 999;

// ",a,b," from "a, b" keeping the pieces that are integers exactly as written, or NULL when none is left.
std::optional<QString> normaliseIdList(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QStringList kept;
    const QStringList pieces = text->split(u',');
    for (const QString &piece : pieces) {
        const QString trimmed = piece.trimmed();
        bool ok = false;
        // The number itself is thrown away; the call only tests whether the piece is an integer.
        // "5, x, 66" keeps "5" and "66" and ends as ",5,66,".
        trimmed.toLongLong(&ok);
        if (!trimmed.isEmpty() && ok)
            kept.append(trimmed);
    }
    if (kept.isEmpty())
        return std::nullopt;
    // The outer commas give the first and last elements the same shape as the middle ones.
    // likePattern depends on this: "%,5,%" finds 5 in ",5,66,", but would miss it in "5,66".
    return u',' + kept.join(u',') + u',';
}

// Turns a failed DbResult into an exception, so that code building a whole row can stop at the
// first failure without checking each field.
QByteArray encryptOrThrow(const QString &text, const QString &key)
{
    DbResult<QByteArray> field = OfflineKeyManager::encryptField(text, key);
    if (!field.ok())
        throw std::runtime_error(field.error().message.toStdString());
    return std::move(field).value();
}

QString decryptOrThrow(const QByteArray &field, const QString &key)
{
    DbResult<QString> text = OfflineKeyManager::decryptField(field, key);
    if (!text.ok())
        throw std::runtime_error(text.error().message.toStdString());
    return std::move(text).value();
}

// The text in what names the source in the error, as in "answers_json is not JSON", since the
// parse result alone does not say which column was bad.
json parseOrThrow(const QString &text, const char *what)
{
    auto value = DbJson::parse(text);
    if (!value)
        throw std::runtime_error(std::string(what) + " is not JSON");
    return std::move(*value);
}

json jsonListColumn(const SqlStatement &row, const char *column)
{
    const QString name = QLatin1String(column);
    // NULL reads as an empty list, so the key is still present in the map. Text that is there but
    // does not parse throws and fails the whole read.
    if (row.isNull(name))
        return json::array();
    return parseOrThrow(row.text(name), column);
}

json textOrNull(const SqlStatement &row, const char *column)
{
    const QString name = QLatin1String(column);
    // Both branches are wrapped in json because the conditional operator needs one common type. A
    // NULL column gives a JSON null under its key rather than a missing key.
    return row.isNull(name) ? json(nullptr) : json(row.text(name).toStdString());
}

json intOrNull(const SqlStatement &row, const char *column)
{
    const QString name = QLatin1String(column);
    // NULL is tested first because SQLite reads a NULL column as the integer 0, which could not be
    // told apart from a stored 0.
    return row.isNull(name) ? json(nullptr) : json(std::int64_t(row.integer(name)));
}

// corr_ans as the bank download writes it: "" (none), an answer id, or a JSON list of ids.
json correctAnswer(const SqlStatement &row)
{
    if (row.isNull(QStringLiteral("corr_ans")))
        return nullptr;
    const QString text = row.text(QStringLiteral("corr_ans"));
    if (text.isEmpty())
        return nullptr;
    // A list that does not parse is no error here, unlike in jsonListColumn. It falls through,
    // fails the integer test as well, and is returned as plain text.
    if (text.startsWith(u'[')) {
        if (auto list = DbJson::parse(text))
            return std::move(*list);
    }
    bool ok = false;
    // "7" becomes the number 7, "[3,7]" has already been returned as a list, and a text such as
    // "B" stays a string.
    const qint64 id = text.toLongLong(&ok);
    if (ok)
        return std::int64_t(id);
    return text.toStdString();
}

// The reading of one offline_questions row, with the keys the question model reads, in its order.
DbRow questionMap(const SqlStatement &row, const QString &key)
{
    // Stem, then explanation, then answers: any failure fails the whole read.
    const QString question = decryptOrThrow(row.blob(QStringLiteral("question_html")), key);
    const QString explanation = decryptOrThrow(row.blob(QStringLiteral("explanation_html")), key);
    const QString answers = decryptOrThrow(row.blob(QStringLiteral("answers_json")), key);

    // The ordered JSON type keeps keys in the order they are first assigned, so moving a line
    // below changes the order of the output.
    DbRow map = json::object();
    map["id"] = std::int64_t(row.integer(QStringLiteral("question_id")));
    map["title"] = textOrNull(row, "title");
    map["question"] = question.toStdString();
    map["explanation"] = explanation.toStdString();
    // The answers are JSON inside an encrypted field, so they are parsed from the decrypted text,
    // while refs_json below is read straight from its column.
    map["answers"] = parseOrThrow(answers, "answers_json");
    map["refs"] = jsonListColumn(row, "refs_json");
    map["corrAns"] = correctAnswer(row);
    // True only for a stored 1, which is what insertRow writes for isSata. NULL and other numbers
    // read as false.
    map["isSATA"] = !row.isNull(QStringLiteral("is_sata")) && row.integer(QStringLiteral("is_sata")) == 1;
    map["subId"] = intOrNull(row, "sub_id");
    map["sysId"] = intOrNull(row, "sys_id");
    // Read without the NULL test used for title, so subName and sysName are strings in the map and
    // never JSON null.
    map["subName"] = row.text(QStringLiteral("sub_name")).toStdString();
    map["sysName"] = row.text(QStringLiteral("sys_name")).toStdString();
    map["pplTaken"] = intOrNull(row, "ppl_taken");
    map["corrTaken"] = intOrNull(row, "corr_taken");
    map["mediaName"] = textOrNull(row, "media_name");
    map["otherMediasList"] = jsonListColumn(row, "other_medias");
    map["questionType"] = textOrNull(row, "question_type");
    map["stepInt"] = std::int64_t(row.integer(QStringLiteral("step_int")));
    return map;
}

// The SQL must return every column questionMap reads, which is why the callers use SELECT *. Only
// the first row is read. No row gives nullopt, while a failed decryption or parse throws, so a
// missing question and an unreadable one stay distinct.
std::optional<DbRow> readQuestion(SqlConnection &db, const QString &sql, const SqlArgs &args, const QString &key)
{
    SqlStatement statement = db.prepare(sql);
    statement.bindAll(args);
    if (!statement.step())
        return std::nullopt;
    return questionMap(statement, key);
}

using IdList = std::optional<std::vector<qint64>>;

// An empty list counts as no filter, the same as an absent one. Check this before calling tags:
// with no ids its inline form would produce an empty pair of brackets after AND, which is not
// valid SQL.
bool given(const IdList &ids)
{
    return ids && !ids->empty();
}

QString placeholders(size_t count)
{
    QStringList marks;
    marks.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(u',');
}

QString likePattern(qint64 id)
{
    // For id 6 this gives "%,6,%". It works only on columns written through normaliseIdList, which
    // puts a comma on both sides of each element.
    return QStringLiteral("%,") + QString::number(id) + QStringLiteral(",%");
}

// The WHERE clause of the question filters and its arguments, in the order the parts are appended. Long id lists
// are bound through rows of a TEMP table instead of placeholders; the rows matched are the same.
class QuestionFilter {
public:
    // The clause starts with a placeholder that has no value yet. step() must therefore be called
    // once, before any call that adds arguments, or every later value is bound one place off.
    QuestionFilter(SqlConnection &db, bool useTempTable)
        : m_db(db)
        , m_temp(useTempTable)
    {
        m_sql = QStringLiteral("step_int = ?");
        if (m_temp) {
            // A TEMP table lives as long as its connection, so a later filter finds it already
            // there. The kind column keeps subjects, systems and question ids apart, so that id 5
            // can be both a subject and a system.
            m_db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS offline_filter_ids "
                                     "(kind TEXT NOT NULL, id INTEGER NOT NULL, pattern TEXT NOT NULL)"));
            // Clears rows an earlier filter may have left behind when the cleanup in its
            // destructor failed. Otherwise old ids would widen this filter.
            m_db.exec(QStringLiteral("DELETE FROM temp.offline_filter_ids"));
        }
    }
    ~QuestionFilter()
    {
        if (!m_temp)
            return;
        // An exception must not leave a destructor, least of all while another one is already
        // unwinding the job, so a failed cleanup is swallowed.
        try {
            m_db.exec(QStringLiteral("DELETE FROM temp.offline_filter_ids"));
        } catch (...) {
            // Emptied again before its next use.
        }
    }

    void step(qint64 stepInt) { m_args.push_back(stepInt); }

    // ((C IN (...)) OR (L IS NOT NULL AND (L LIKE ? OR ...))): a question matches on its single id or on a whole
    // element of its id list (",6," never matches 66).
    void tags(const char *kind, const char *single, const char *list, const std::vector<qint64> &ids)
    {
        const QString c = QLatin1String(single);
        const QString l = QLatin1String(list);
        if (m_temp) {
            // In this mode the ids go into the table and nothing is added to m_args. The main
            // statement then binds only the step and the status values, however long the lists
            // are.
            fill(kind, ids);
            const QString k = QLatin1String(kind);
            // The kind and the column names are pasted into the SQL as text, so they must be
            // literals from the code, never values from a caller. Ids reach the statement only as
            // bound values or table rows.
            m_sql += QStringLiteral(" AND ((") + c +
                     QStringLiteral(" IN (SELECT id FROM temp.offline_filter_ids WHERE kind = '") + k +
                     QStringLiteral("')) OR (") + l +
                     QStringLiteral(" IS NOT NULL AND EXISTS (SELECT 1 FROM temp.offline_filter_ids f WHERE "
                                    "f.kind = '") +
                     k + QStringLiteral("' AND ") + l + QStringLiteral(" LIKE f.pattern)))");
            return;
        }
        QStringList likes;
        for (size_t i = 0; i < ids.size(); ++i)
            likes.append(l + QStringLiteral(" LIKE ?"));
        // For subjects 5 and 6 this adds " AND ((sub_id IN (?,?)) OR (sub_ids IS NOT NULL AND
        // (sub_ids LIKE ? OR sub_ids LIKE ?)))".
        m_sql += QStringLiteral(" AND ((") + c + QStringLiteral(" IN (") + placeholders(ids.size()) +
                 QStringLiteral(")) OR (") + l + QStringLiteral(" IS NOT NULL AND (") +
                 likes.join(QStringLiteral(" OR ")) + QStringLiteral(")))");
        // Two loops instead of one, because all the IN placeholders come before all the LIKE ones.
        // Subjects 5 and 6 must be bound as 5, 6, "%,5,%", "%,6,%".
        for (qint64 id : ids)
            m_args.push_back(id);
        for (qint64 id : ids)
            m_args.push_back(likePattern(id));
    }

    void questionIds(const std::vector<qint64> &ids)
    {
        if (m_temp) {
            fill("qid", ids);
            m_sql += QStringLiteral(" AND question_id IN (SELECT id FROM temp.offline_filter_ids WHERE kind = 'qid')");
            return;
        }
        m_sql += QStringLiteral(" AND question_id IN (") + placeholders(ids.size()) + u')';
        for (qint64 id : ids)
            m_args.push_back(id);
    }

    // The condition has to bring its own leading " AND ", with args in the order of its question
    // marks. An empty condition adds nothing, which is how an absent difficulty passes through.
    void append(const QString &condition, const SqlArgs &args = {})
    {
        m_sql += condition;
        m_args.insert(m_args.end(), args.begin(), args.end());
    }

    const QString &sql() const { return m_sql; }
    const SqlArgs &args() const { return m_args; }

    // Bound values of the inline form: step, 2 per subject and system, 1 per question id, up to 2 for the status.
    static size_t boundValues(const IdList &subjects, const IdList &systems, const IdList &ids)
    {
        // One for the step and two for the "incorrect" status, the costliest case, counted even
        // when no status is given. With 498 subjects the sum is 3 + 996 = 999 and stays inline;
        // one more gives 1001 and switches to the table.
        size_t n = 1 + 2;
        if (given(subjects))
            n += 2 * subjects->size();
        if (given(systems))
            n += 2 * systems->size();
        if (given(ids))
            n += ids->size();
        return n;
    }

private:
    void fill(const char *kind, const std::vector<qint64> &ids)
    {
        // One prepared insert serves all ids and binds three values per row, so the limit on bound
        // values is not reached here. Duplicate ids do no harm, because the rows are only tested
        // through IN and EXISTS and cannot double a question.
        SqlStatement insert =
            m_db.prepare(QStringLiteral("INSERT INTO temp.offline_filter_ids (kind, id, pattern) VALUES (?, ?, ?)"));
        for (qint64 id : ids) {
            insert.bindAll({QString::fromLatin1(kind), id, likePattern(id)});
            insert.step();
            // SQLite does not accept new values on a statement that has been stepped and not
            // reset, so this must come before the next id is bound.
            insert.reset();
        }
    }

    SqlConnection &m_db;
    bool m_temp;
    // Grows together with m_args: after step(), the question marks here and the values there must
    // agree in number and order.
    QString m_sql;
    SqlArgs m_args;
};

// Subjects and systems are joined by AND, while the ids within one list are alternatives. Subjects
// 5, 6 with system 2 finds questions of system 2 that belong to subject 5 or 6.
void filterByTags(QuestionFilter &filter, const IdList &subjects, const IdList &systems)
{
    if (given(subjects))
        filter.tags("sub", "sub_id", "sub_ids", *subjects);
    if (given(systems))
        filter.tags("sys", "sys_id", "sys_ids", *systems);
}

QString difficultyCondition(const std::optional<QString> &difficulty)
{
    // No difficulty, like an unknown one at the end, adds no condition, so all questions pass. The
    // three known ranges do not overlap: 7 correct of 10 is easy, 69 of 100 and 50 of 100 are
    // medium, 49 of 100 is hard.
    if (!difficulty)
        return {};
    // The cast is needed because SQLite divides integers without a fraction, and 7 / 10 would be
    // 0. The test ppl_taken > 0 prevents a division by zero and leaves out questions without
    // figures, so these appear under none of the three difficulties.
    if (*difficulty == QLatin1String("easy"))
        return QStringLiteral(" AND ppl_taken > 0 AND CAST(corr_taken AS REAL) / ppl_taken >= 0.70");
    if (*difficulty == QLatin1String("medium"))
        return QStringLiteral(" AND ppl_taken > 0 AND CAST(corr_taken AS REAL) / ppl_taken >= 0.50 AND "
                              "CAST(corr_taken AS REAL) / ppl_taken < 0.70");
    if (*difficulty == QLatin1String("hard"))
        return QStringLiteral(" AND ppl_taken > 0 AND CAST(corr_taken AS REAL) / ppl_taken < 0.50");
    return {};
}

// Every stored answer of the bank counts, in any block: "incorrect" is answered at least once and never correctly.
void filterByStatus(SqlConnection &db, QuestionFilter &filter, qint64 stepInt, const std::optional<QString> &status)
{
    if (!status)
        return;
    const bool unused = *status == QLatin1String("unused");
    const bool correct = *status == QLatin1String("correct");
    const bool incorrect = *status == QLatin1String("incorrect");
    // An unknown status is treated as no filter rather than as an error.
    if (!unused && !correct && !incorrect)
        return;
    // Responses are stored by step_key, but the caller knows only step_int, so the key is taken
    // from some question of that bank. LIMIT 1 relies on all questions of one step_int sharing the
    // same step_key.
    const QString stepKey = JsonRead::idText(
        db.scalar(QStringLiteral("SELECT step_key FROM offline_questions WHERE step_int = ? LIMIT 1"), {stepInt}),
        JsonRead::kNumbersAsJson);
    // Without a question for this step there is no key to compare with, and the main query, which
    // also tests step_int, finds nothing anyway.
    if (stepKey.isEmpty())
        return;
    if (unused)
        filter.append(QStringLiteral(" AND question_id NOT IN (SELECT question_id FROM local_responses WHERE "
                                     "step_key = ?)"),
                      {stepKey});
    else if (correct)
        filter.append(QStringLiteral(" AND question_id IN (SELECT question_id FROM local_responses WHERE step_key = "
                                     "? AND is_correct = 1)"),
                      {stepKey});
    else
        filter.append(QStringLiteral(" AND question_id IN (SELECT question_id FROM local_responses WHERE step_key = "
                                     "?) AND question_id NOT IN (SELECT question_id FROM local_responses WHERE "
                                     "step_key = ? AND is_correct = 1)"),
                      {stepKey, stepKey});
}
} // namespace

namespace {
// The columns must stay in the same order as the values array in insertRow, which binds by
// position. A new column needs a name, a question mark and a value at the same place in both.
const QString kInsertQuestionSql = QStringLiteral(
    "INSERT OR REPLACE INTO offline_questions (step_key, step_int, question_id, title, question_html, "
    "explanation_html, answers_json, refs_json, corr_ans, is_sata, sub_id, sys_id, sub_ids, sys_ids, sub_name, "
    "sys_name, ppl_taken, corr_taken, media_name, other_medias, question_type, parent_q_id, downloaded_at) VALUES "
    "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// Binds one row (its three texts encrypted) to the prepared insert and runs it.
void insertRow(SqlStatement &insert, const OfflineQuestionRow &row, const QString &key, const QString &now)
{
    // The whole array is built before the statement is touched, so a failed encryption throws
    // while no value of this row has been bound.
    const SqlValue values[] = {row.stepKey,
                               row.stepInt,
                               row.questionId,
                               row.title,
                               encryptOrThrow(row.questionHtml, key),
                               encryptOrThrow(row.explanationHtml, key),
                               encryptOrThrow(row.answersJson, key),
                               row.refsJson,
                               row.corrAns,
                               row.isSata ? 1 : 0,
                               row.subId,
                               row.sysId,
                               normaliseIdList(row.subIds),
                               normaliseIdList(row.sysIds),
                               row.subName,
                               row.sysName,
                               row.pplTaken,
                               row.corrTaken,
                               row.mediaName,
                               row.otherMedias,
                               row.questionType,
                               row.parentQId,
                               now};
    // Makes the statement ready for another row, since insertQuestions runs the same one for its
    // whole batch. On a fresh statement it has no effect.
    insert.reset();
    // SQLite numbers its parameters from 1, so values[0] goes to parameter 1.
    for (int i = 0; i < int(std::size(values)); ++i)
        insert.bind(i + 1, values[i]);
    // Runs the insert to its end. An INSERT without RETURNING yields no rows, so the body has
    // nothing to do.
    while (insert.step()) {
    }
}
} // namespace

QCoro::Task<DbResult<void>> OfflineDb::insertQuestion(OfflineQuestionRow row)
{
    // The key is copied into the closure, so the job does not read the member while it runs.
    const QString key = m_key;
    auto work = [row, key](SqlConnection &db) {
        SqlStatement insert = db.prepare(kInsertQuestionSql);
        insertRow(insert, row, key, LocalTime::nowLocal());
    };
    co_return co_await job<void>(std::move(work), "insertQuestion");
}

QCoro::Task<DbResult<void>> OfflineDb::insertQuestions(std::vector<OfflineQuestionRow> batch)
{
    const QString key = m_key;
    // std::function requires a callable that can be copied. With the shared pointer, a copy of the
    // closure shares the batch instead of duplicating every question text, and const keeps the
    // shared rows unchanged.
    auto rows = std::make_shared<const std::vector<OfflineQuestionRow>>(std::move(batch));
    std::function<void(SqlConnection &)> work = [rows, key](SqlConnection &db) {
        // An empty batch ends here without an error, before a statement is prepared.
        if (rows->empty())
            return;
        SqlStatement insert = db.prepare(kInsertQuestionSql);
        // Read once, so all rows of a batch carry the same downloaded_at.
        const QString now = LocalTime::nowLocal();
        // A row that fails throws out of the loop, and the rows after it are not tried. The
        // exception leaves the closure, so inTransaction deals with the batch as a whole.
        for (const OfflineQuestionRow &row : *rows)
            insertRow(insert, row, key, now);
    };
    co_return co_await inTransaction<void>(std::move(work), "insertQuestions");
}

QCoro::Task<DbResult<std::optional<DbRow>>> OfflineDb::getQuestion(QString stepKey, qint64 questionId)
{
    const QString key = m_key;
    auto work = [stepKey, questionId, key](SqlConnection &db) {
        return readQuestion(
            db, QStringLiteral("SELECT * FROM offline_questions WHERE step_key = ? AND question_id = ? LIMIT 1"),
            {stepKey, questionId}, key);
    };
    co_return co_await job<std::optional<DbRow>>(std::move(work), "getQuestion");
}

QCoro::Task<DbResult<std::optional<DbRow>>> OfflineDb::getQuestionByStepInt(qint64 stepInt, qint64 questionId)
{
    const QString key = m_key;
    auto work = [stepInt, questionId, key](SqlConnection &db) {
        // The same reading as getQuestion, for callers that hold the numeric step instead of the
        // step key.
        return readQuestion(
            db, QStringLiteral("SELECT * FROM offline_questions WHERE step_int = ? AND question_id = ? LIMIT 1"),
            {stepInt, questionId}, key);
    };
    co_return co_await job<std::optional<DbRow>>(std::move(work), "getQuestionByStepInt");
}

QCoro::Task<DbResult<std::vector<qint64>>>
OfflineDb::getQuestionIdsByStepInt(qint64 stepInt, std::optional<QString> difficulty,
                                   std::optional<std::vector<qint64>> questionIds, std::optional<QString> status,
                                   std::optional<std::vector<qint64>> subjectIds,
                                   std::optional<std::vector<qint64>> systemIds)
{
    auto work = [=](SqlConnection &db) {
        // Decided once from all the lists together, before any part is added, because tags and
        // questionIds both follow this one choice. Lists that are short on their own can exceed
        // the limit in sum.
        const bool temp = QuestionFilter::boundValues(subjectIds, systemIds, questionIds) > kMaxBoundValues;
        // Must be declared before the select statement. Locals are destroyed in reverse order, so
        // the select is finished before the filter's destructor empties the table it reads from.
        QuestionFilter filter(db, temp);
        filter.step(stepInt);
        filterByTags(filter, subjectIds, systemIds);
        if (given(questionIds))
            filter.questionIds(*questionIds);
        filter.append(difficultyCondition(difficulty));
        filterByStatus(db, filter, stepInt, status);

        SqlStatement select =
            db.prepare(QStringLiteral("SELECT question_id FROM offline_questions WHERE ") + filter.sql());
        select.bindAll(filter.args());
        std::vector<qint64> ids;
        // The query has no ORDER BY, so callers must not rely on the order of the ids.
        while (select.step())
            ids.push_back(select.integer(QStringLiteral("question_id")));
        return ids;
    };
    co_return co_await job<std::vector<qint64>>(std::move(work), "getQuestionIdsByStepInt");
}

QCoro::Task<DbResult<std::vector<DbRow>>>
OfflineDb::getQuestionPoolByStepInt(qint64 stepInt, std::optional<std::vector<qint64>> subjectIds,
                                    std::optional<std::vector<qint64>> systemIds)
{
    auto work = [=](SqlConnection &db) {
        // The count still includes the two places for a status, although none is used here. The
        // table is thus chosen slightly early: 499 subjects need 999 values but are counted as
        // 1001. The questions found are the same.
        const bool temp = QuestionFilter::boundValues(subjectIds, systemIds, std::nullopt) > kMaxBoundValues;
        QuestionFilter filter(db, temp);
        filter.step(stepInt);
        filterByTags(filter, subjectIds, systemIds);

        SqlStatement select =
            db.prepare(QStringLiteral("SELECT question_id, parent_q_id FROM offline_questions WHERE ") + filter.sql());
        select.bindAll(filter.args());
        std::vector<DbRow> pool;
        while (select.step()) {
            DbRow entry = json::object();
            entry["id"] = std::int64_t(select.integer(QStringLiteral("question_id")));
            // Null for a question stored without a parent. No encrypted column is selected, so
            // building the pool needs no key.
            entry["parentQId"] = intOrNull(select, "parent_q_id");
            pool.push_back(std::move(entry));
        }
        return pool;
    };
    co_return co_await job<std::vector<DbRow>>(std::move(work), "getQuestionPoolByStepInt");
}

QCoro::Task<DbResult<bool>> OfflineDb::hasQuestionsForStepInt(qint64 stepInt)
{
    auto work = [stepInt](SqlConnection &db) {
        // Only the existence of a row matters, so the query selects a constant and stops at the
        // first match.
        return !db.query(QStringLiteral("SELECT 1 FROM offline_questions WHERE step_int = ? LIMIT 1"), {stepInt})
                    .empty();
    };
    co_return co_await job<bool>(std::move(work), "hasQuestionsForStepInt");
}

QCoro::Task<DbResult<bool>> OfflineDb::hasQuestionsForStepIntIfOpen(qint64 stepInt)
{
    OfflineDb *db = instance();
    // With no instance the answer is a successful false, not an error, so callers cannot tell it
    // from a bank without questions.
    if (!db)
        co_return false;
    co_return co_await db->hasQuestionsForStepInt(stepInt);
}

QCoro::Task<DbResult<bool>> OfflineDb::hasOfflineQuestions(QString stepKey)
{
    auto work = [stepKey](SqlConnection &db) {
        return !db.query(QStringLiteral("SELECT 1 FROM offline_questions WHERE step_key = ? LIMIT 1"), {stepKey})
                    .empty();
    };
    co_return co_await job<bool>(std::move(work), "hasOfflineQuestions");
}

QCoro::Task<DbResult<std::vector<DbRow>>> OfflineDb::getEncryptedStems(QString stepKey)
{
    auto work = [stepKey](SqlConnection &db) {
        // question_html comes back still encrypted, so the caller has to decrypt it with the key
        // it was stored under, while title is plain text. Unlike getQuestion, one unreadable stem
        // therefore cannot fail the whole list.
        return db.query(
            QStringLiteral("SELECT question_id, title, question_html FROM offline_questions WHERE step_key = ?"),
            {stepKey});
    };
    co_return co_await job<std::vector<DbRow>>(std::move(work), "getEncryptedStems");
}
