#include "core/offline/offline_db.h"

#include "core/offline/db/db_json.h"
#include "core/offline/offline_key_manager.h"
#include "support/offline_db_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {
using json = nlohmann::ordered_json;
using Ids = std::vector<qint64>;

std::set<qint64> asSet(const Ids &ids)
{
    return {ids.begin(), ids.end()};
}

class OfflineDbQuestions : public OfflineDbFixture {
protected:
    json storedColumn(qint64 questionId, const char *column)
    {
        const auto rows = query(QStringLiteral("SELECT ") + QLatin1String(column) +
                                    QStringLiteral(" FROM offline_questions WHERE question_id = ?"),
                                {questionId});
        return rows.empty() ? json() : rows[0].front();
    }
};
} // namespace

TEST_F(OfflineDbQuestions, InsertNormalisesIdLists)
{
    struct Case {
        const char *name;
        std::optional<QString> text;
        json stored;
    };
    const Case cases[] = {
        {"blanks around ids", QStringLiteral(" 6, 10 ,66"), ",6,10,66,"},
        {"already enclosed", QStringLiteral(",6,10,"), ",6,10,"},
        {"kept as written", QStringLiteral("007,+5,5,5"), ",007,+5,5,5,"},
        {"non-numbers dropped", QStringLiteral("a,3,x4,,9 "), ",3,9,"},
        {"nothing numeric", QStringLiteral(" , ,abc"), nullptr},
        {"empty text", QString(), nullptr},
        {"null", std::nullopt, nullptr},
    };
    qint64 id = 1;
    for (const Case &c : cases) {
        auto row = question(QStringLiteral("step1"), 1, id);
        row.subIds = c.text;
        row.sysIds = c.text;
        insertQuestion(row);
        EXPECT_EQ(storedColumn(id, "sub_ids"), c.stored) << c.name;
        EXPECT_EQ(storedColumn(id, "sys_ids"), c.stored) << c.name;
        ++id;
    }
}

TEST_F(OfflineDbQuestions, QuestionMapHasTheModelKeysInOrder)
{
    auto row = question(QStringLiteral("step1"), 3, 42);
    row.title = QStringLiteral("Title");
    row.questionHtml = QString::fromUtf8("<p>Stem \u2013 \u03b2</p>");
    row.answersJson = QStringLiteral(R"([{"id":1,"text":"A"},{"id":2,"text":"B"}])");
    row.corrAns = QStringLiteral("2");
    row.isSata = true;
    row.subId = 6;
    row.sysName = QStringLiteral("Cardio");
    row.pplTaken = 10;
    row.corrTaken = 7;
    row.mediaName = QStringLiteral("a.png");
    row.otherMedias = QStringLiteral(R"(["b.png"])");
    row.questionType = QStringLiteral("mcq");
    row.parentQId = 40;
    insertQuestion(row);

    const auto map = value(db().getQuestion(QStringLiteral("step1"), 42));
    ASSERT_TRUE(map.has_value());
    std::vector<std::string> keys;
    for (const auto &[k, v] : map->items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "question", "explanation", "answers", "refs", "corrAns",
                                              "isSATA", "subId", "sysId", "subName", "sysName", "pplTaken", "corrTaken",
                                              "mediaName", "otherMediasList", "questionType", "stepInt"}));
    const json expected = json::parse(R"({"id":42,"title":"Title","question":"<p>Stem \u2013 \u03b2</p>",
        "explanation":"Explanation 42","answers":[{"id":1,"text":"A"},{"id":2,"text":"B"}],"refs":[],"corrAns":2,
        "isSATA":true,"subId":6,"sysId":null,"subName":"","sysName":"Cardio","pplTaken":10,"corrTaken":7,
        "mediaName":"a.png","otherMediasList":["b.png"],"questionType":"mcq","stepInt":3})");
    EXPECT_EQ(*map, expected);
    EXPECT_EQ(value(db().getQuestionByStepInt(3, 42)), map);
    EXPECT_FALSE(value(db().getQuestion(QStringLiteral("step1"), 43)).has_value());
    EXPECT_FALSE(value(db().getQuestionByStepInt(4, 42)).has_value());

    // The texts are stored only encrypted, in the field layout.
    const auto stored = query(QStringLiteral("SELECT question_html, downloaded_at FROM offline_questions"));
    const auto &blob = stored[0]["question_html"].get_binary();
    EXPECT_EQ(blob.size(), size_t(row.questionHtml.toUtf8().size() + 28));
    const QByteArray bytes(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
    EXPECT_FALSE(bytes.contains("Stem"));
    EXPECT_EQ(*OfflineKeyManager::decryptField(bytes, db().keyText()), row.questionHtml);
    EXPECT_FALSE(stored[0]["downloaded_at"].get<std::string>().empty());
}

TEST_F(OfflineDbQuestions, ABatchStoresWhatSingleInsertsStoreOrNothingWhenOneRowFails)
{
    // The same rows through the single insert (bank "one") and through one batch (bank "many"); a later row of the
    // batch replaces an earlier one with the same id, as a later single insert would.
    std::vector<OfflineQuestionRow> batch;
    for (qint64 id = 1; id <= 4; ++id) {
        auto row = question(QStringLiteral("one"), 1, id);
        row.subIds = QStringLiteral(" 6, 10");
        row.title = QStringLiteral("Title %1").arg(id);
        insertQuestion(row);
        row.stepKey = QStringLiteral("many");
        batch.push_back(row);
    }
    auto replaced = question(QStringLiteral("one"), 1, 2);
    replaced.questionHtml = QStringLiteral("<p>Replaced</p>");
    insertQuestion(replaced);
    replaced.stepKey = QStringLiteral("many");
    batch.push_back(replaced);
    ASSERT_TRUE(run(db().insertQuestions(batch)).ok());

    const QString columns = QStringLiteral("SELECT question_id, title, sub_ids, sys_ids, corr_ans, step_int FROM "
                                           "offline_questions WHERE step_key = ? ORDER BY question_id");
    EXPECT_EQ(query(columns, {QStringLiteral("many")}), query(columns, {QStringLiteral("one")}));
    for (qint64 id = 1; id <= 4; ++id)
        EXPECT_EQ(value(db().getQuestion(QStringLiteral("many"), id)),
                  value(db().getQuestion(QStringLiteral("one"), id)))
            << id;
    EXPECT_EQ((*value(db().getQuestion(QStringLiteral("many"), 2)))["question"], "<p>Replaced</p>");
    EXPECT_TRUE(run(db().insertQuestions({})).ok());

    // A row the file refuses fails the batch, and none of its rows is kept.
    exec(QStringLiteral("CREATE TEMP TRIGGER refuse_seventh BEFORE INSERT ON offline_questions WHEN "
                        "NEW.question_id = 7 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    std::vector<OfflineQuestionRow> failing;
    for (qint64 id = 5; id <= 9; ++id)
        failing.push_back(question(QStringLiteral("many"), 1, id));
    const auto refused = run(db().insertQuestions(failing));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.errorMessage().contains(QStringLiteral("refused"))) << refused.errorMessage().toStdString();
    EXPECT_EQ(query(QStringLiteral("SELECT question_id FROM offline_questions WHERE step_key = 'many' AND "
                                   "question_id >= 5"))
                  .size(),
              0u);
    exec(QStringLiteral("DROP TRIGGER temp.refuse_seventh"));
}

TEST_F(OfflineDbQuestions, CorrectAnswerReadsBackByItsForm)
{
    struct Case {
        const char *name;
        std::optional<QString> stored;
        json read;
    };
    const Case cases[] = {
        {"integer", QStringLiteral("2"), 2},
        {"list", QStringLiteral("[1,3]"), json::array({1, 3})},
        {"empty", QString(), nullptr},
        {"null", std::nullopt, nullptr},
        {"bracket but no JSON", QStringLiteral("[x"), "[x"},
        {"other text", QStringLiteral("B"), "B"},
    };
    qint64 id = 1;
    for (const Case &c : cases) {
        auto row = question(QStringLiteral("step1"), 1, id);
        row.corrAns = c.stored;
        insertQuestion(row);
        const auto map = value(db().getQuestion(QStringLiteral("step1"), id));
        ASSERT_TRUE(map.has_value());
        EXPECT_EQ((*map)["corrAns"], c.read) << c.name;
        ++id;
    }
}

TEST_F(OfflineDbQuestions, ReadFailsWhenAFieldDoesNotDecryptOrParse)
{
    auto row = question(QStringLiteral("step1"), 1, 1);
    row.answersJson = QStringLiteral("not json");
    insertQuestion(row);
    EXPECT_FALSE(run(db().getQuestion(QStringLiteral("step1"), 1)).ok());

    insertQuestion(question(QStringLiteral("step1"), 1, 2));
    exec(QStringLiteral("UPDATE offline_questions SET explanation_html = X'00' WHERE question_id = 2"));
    const auto broken = run(db().getQuestion(QStringLiteral("step1"), 2));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.errorMessage(), QStringLiteral("Encrypted field too short: 1 bytes"));
}

namespace {
struct FilterCase {
    const char *name;
    std::optional<QString> difficulty;
    std::optional<Ids> ids;
    std::optional<QString> status;
    std::optional<Ids> subjects;
    std::optional<Ids> systems;
    std::set<qint64> expected;
};
} // namespace

TEST_F(OfflineDbQuestions, QuestionIdsFollowEveryFilter)
{
    const QString bank = QStringLiteral("step_1");
    auto add = [&](qint64 id, std::optional<qint64> subId, std::optional<QString> subIds, std::optional<qint64> sysId,
                   std::optional<qint64> ppl, std::optional<qint64> corr) {
        auto row = question(bank, 1, id);
        row.subId = subId;
        row.subIds = subIds;
        row.sysId = sysId;
        row.pplTaken = ppl;
        row.corrTaken = corr;
        insertQuestion(row);
    };
    add(1, 6, std::nullopt, 1, 10, 7);                        // share 0.70: easy
    add(2, std::nullopt, QStringLiteral("10,6"), 2, 10, 5);   // share 0.50: medium
    add(3, std::nullopt, QStringLiteral("66"), 1, 10, 4);     // hard
    add(4, 7, std::nullopt, 2, std::nullopt, 3);              // no peers
    add(5, 7, std::nullopt, 3, 0, 0);                         // no peers
    add(6, 7, std::nullopt, 3, 100, 69);                      // 0.69: medium
    insertQuestion(question(QStringLiteral("stepX1"), 2, 1)); // another bank, same id

    // Answers: 1 wrong then right, 2 only wrong, 3 right, 4 only in a deleted block (its answer is gone).
    insertResponse(QStringLiteral("b1"), 1, bank, false);
    insertResponse(QStringLiteral("b2"), 1, bank, true);
    insertResponse(QStringLiteral("b1"), 2, bank, false);
    insertResponse(QStringLiteral("b2"), 2, bank, false);
    insertResponse(QStringLiteral("b1"), 3, bank, true);
    insertResponse(QStringLiteral("gone"), 4, bank, false);
    exec(QStringLiteral("DELETE FROM local_responses WHERE block_local_id = 'gone'"));
    insertResponse(QStringLiteral("other"), 5, QStringLiteral("stepX1"), true); // another bank's answer

    const FilterCase cases[] = {
        {"no filter", {}, {}, {}, {}, {}, {1, 2, 3, 4, 5, 6}},
        {"subject 6: single id and whole list element, never 66", {}, {}, {}, Ids{6}, {}, {1, 2}},
        {"subject 66", {}, {}, {}, Ids{66}, {}, {3}},
        {"subjects 6 and 7", {}, {}, {}, Ids{6, 7}, {}, {1, 2, 4, 5, 6}},
        {"empty subject list filters nothing", {}, {}, {}, Ids{}, {}, {1, 2, 3, 4, 5, 6}},
        {"system 1", {}, {}, {}, {}, Ids{1}, {1, 3}},
        {"subject and system", {}, {}, {}, Ids{7}, Ids{3}, {5, 6}},
        {"ids", {}, Ids{2, 3, 99}, {}, {}, {}, {2, 3}},
        {"easy includes exactly 0.70", QStringLiteral("easy"), {}, {}, {}, {}, {1}},
        {"medium includes exactly 0.50", QStringLiteral("medium"), {}, {}, {}, {}, {2, 6}},
        {"hard", QStringLiteral("hard"), {}, {}, {}, {}, {3}},
        {"unknown difficulty", QStringLiteral("tough"), {}, {}, {}, {}, {1, 2, 3, 4, 5, 6}},
        {"unused (answers of deleted blocks do not count)", {}, {}, QStringLiteral("unused"), {}, {}, {4, 5, 6}},
        {"correct", {}, {}, QStringLiteral("correct"), {}, {}, {1, 3}},
        {"incorrect: answered and never right", {}, {}, QStringLiteral("incorrect"), {}, {}, {2}},
        {"unknown status", {}, {}, QStringLiteral("marked"), {}, {}, {1, 2, 3, 4, 5, 6}},
        {"all together", QStringLiteral("medium"), Ids{2, 6}, QStringLiteral("unused"), Ids{7}, Ids{3}, {6}},
    };
    for (const FilterCase &c : cases) {
        const auto ids = value(db().getQuestionIdsByStepInt(1, c.difficulty, c.ids, c.status, c.subjects, c.systems));
        EXPECT_EQ(asSet(ids), c.expected) << c.name;
    }
    EXPECT_TRUE(value(db().getQuestionIdsByStepInt(9, {}, {}, QStringLiteral("unused"), {}, {})).empty());
}

// Lists longer than SQLite's 999 bound values give the same rows as short ones.
TEST_F(OfflineDbQuestions, LongIdListsWork)
{
    const QString key = db().keyText();
    auto fill = [key](SqlConnection &c) {
        const QByteArray field = *OfflineKeyManager::encryptField(QStringLiteral("x"), key);
        c.exec(QStringLiteral("BEGIN"));
        for (qint64 id = 1; id <= 2000; ++id)
            c.execute(QStringLiteral("INSERT INTO offline_questions (step_key, step_int, question_id, question_html, "
                                     "explanation_html, answers_json, sub_id, sys_ids, downloaded_at) VALUES ('k', "
                                     "1, ?, ?, ?, ?, ?, ?, 't')"),
                      {id, field, field, field, id % 3 == 0 ? SqlValue(id) : SqlValue(),
                       QString(QStringLiteral(",") + QString::number(id) + u',')});
        c.exec(QStringLiteral("COMMIT"));
    };
    value(db().job<void>(fill));

    Ids wanted;
    for (qint64 id = 1; id <= 2400; id += 2)
        wanted.push_back(id); // 1,200 ids, 200 of them not stored
    Ids subjects;
    for (qint64 id = 3; id <= 1800; id += 3)
        subjects.push_back(id); // 600 ids: 1,200 bound values on their own
    std::set<qint64> expected;
    for (qint64 id = 1; id <= 1800; ++id) {
        if (id % 2 == 1 && id % 3 == 0)
            expected.insert(id);
    }
    EXPECT_EQ(asSet(value(db().getQuestionIdsByStepInt(1, {}, wanted, {}, subjects, {}))), expected);

    // Systems match through the list column only, 1,000 of them.
    Ids systems;
    for (qint64 id = 1001; id <= 2000; ++id)
        systems.push_back(id);
    EXPECT_EQ(value(db().getQuestionIdsByStepInt(1, {}, {}, {}, {}, systems)).size(), 1000u);
    EXPECT_EQ(value(db().getQuestionPoolByStepInt(1, {}, systems)).size(), 1000u);

    // The temporary rows do not leak into the next query.
    EXPECT_EQ(asSet(value(db().getQuestionIdsByStepInt(1, {}, Ids{4, 5}, {}, {}, {}))), (std::set<qint64>{4, 5}));
}

TEST_F(OfflineDbQuestions, PoolPresenceAndStems)
{
    auto child = question(QStringLiteral("step1"), 1, 2);
    child.parentQId = 1;
    child.subIds = QStringLiteral("5");
    insertQuestion(question(QStringLiteral("step1"), 1, 1));
    insertQuestion(child);

    auto pool = value(db().getQuestionPoolByStepInt(1, {}, {}));
    std::sort(pool.begin(), pool.end(), [](const json &a, const json &b) { return a["id"] < b["id"]; });
    EXPECT_EQ(json(pool), json::parse(R"([{"id":1,"parentQId":null},{"id":2,"parentQId":1}])"));
    EXPECT_EQ(json(value(db().getQuestionPoolByStepInt(1, Ids{5}, {}))), json::parse(R"([{"id":2,"parentQId":1}])"));

    EXPECT_TRUE(value(db().hasQuestionsForStepInt(1)));
    EXPECT_FALSE(value(db().hasQuestionsForStepInt(2)));
    EXPECT_TRUE(value(db().hasOfflineQuestions(QStringLiteral("step1"))));
    EXPECT_FALSE(value(db().hasOfflineQuestions(QStringLiteral("step_"))));

    const auto stems = value(db().getEncryptedStems(QStringLiteral("step1")));
    ASSERT_EQ(stems.size(), 2u);
    const auto &blob = stems[0]["question_html"].get_binary();
    const QByteArray bytes(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
    EXPECT_TRUE(OfflineKeyManager::decryptField(bytes, db().keyText())->startsWith(QStringLiteral("Stem ")));
    EXPECT_TRUE(stems[0].contains("title"));
}
