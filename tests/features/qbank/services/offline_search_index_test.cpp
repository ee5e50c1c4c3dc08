/*
 * Exercises the offline question search from its text helpers up to whole searches. The plain
 * tests feed rows, texts and queries straight to the snippet, entry-building, byte-search and
 * lower-casing functions. The fixture tests store encrypted questions in a database, search
 * through an index that reads the key via a counting callback, and compare the ids that come back.
 * That count stands for the number of index builds, so it shows whether an index was reused,
 * shared or built again. A queued gate holds a build at its key read, which lets a test fix the
 * order in which builds end.
 */
#include "features/qbank/services/offline_search_index.h"

#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

#include "core/offline/offline_key_manager.h"
#include "support/offline_db_fixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {
const QString kBankA = QStringLiteral("step1");
const QString kBankB = QStringLiteral("step2");
const QString kEllipsis = QStringLiteral("\u2026");

// The gate and the path are taken by value because a coroutine keeps its own copies of such
// parameters, so they outlive the lambda that started it. The store is only a pointer and has to
// live until the task ends.
QCoro::Task<DbResult<QString>> keyAfter(QFuture<void> gate, SecureStore *store, QString databasePath)
{
    co_await gate;
    co_return co_await OfflineKeyManager::getOrCreateDbKey(store, std::move(databasePath));
}

std::vector<qint64> idsOf(const QList<QuestionSearchResult> &results)
{
    std::vector<qint64> ids;
    for (const auto &result : results)
        ids.push_back(result.id);
    return ids;
}

// A null pointer gives an empty list here, the same as an index with no entries, so the tests
// compare entries() with nullptr where that difference matters.
std::vector<qint64> idsOf(const std::vector<OfflineSearchIndex::IndexEntry> *entries)
{
    std::vector<qint64> ids;
    if (entries) {
        for (const auto &entry : *entries)
            ids.push_back(entry.questionId);
    }
    return ids;
}

// Gives each test its own index over the fixture's database, with its own thread pool and a key
// callback that can be counted and held back.
class OfflineSearchIndexTest : public OfflineDbFixture {
protected:
    void SetUp() override
    {
        OfflineDbFixture::SetUp();
        m_index = std::make_unique<OfflineSearchIndex>([this] { return &db(); },
                                                       [this] {
                                                           // Counted before the gate is awaited, so a test can
                                                           // wait for the count to rise and know that a build
                                                           // has started and is being held.
                                                           ++keyReads;
                                                           // A future that is already finished lets a build go
                                                           // straight on when no gate is queued.
                                                           QFuture<void> gate = QtFuture::makeReadyFuture();
                                                           if (!gates.empty()) {
                                                               gate = gates.front();
                                                               gates.pop_front();
                                                           }
                                                           return keyAfter(gate, &secureStore(), db().databasePath());
                                                       },
                                                       &m_pool);
    }
    void TearDown() override
    {
        // The order matters: the index goes first, then the pool finishes what is still running,
        // and only then does the base fixture tear down the database and key store that the
        // index's callbacks use.
        m_index.reset();
        m_pool.waitForDone();
        OfflineDbFixture::TearDown();
    }

    OfflineSearchIndex &index() { return *m_index; }

    // Bank A gets step 1 and any other bank step 2. With no title given, the row keeps the one the
    // fixture's question() gave it.
    void addQuestion(const QString &bank, qint64 id, const QString &stemHtml, const QString &title = {})
    {
        auto row = question(bank, bank == kBankA ? 1 : 2, id);
        row.questionHtml = stemHtml;
        if (!title.isEmpty())
            row.title = title;
        insertQuestion(row);
    }

    // Waits for one search and returns its list. An error result fails the test here and then
    // counts as an empty list, so tests that expect an error call search() themselves.
    QList<QuestionSearchResult> hits(const QString &bank, const QString &query, int offset = 0)
    {
        auto result = ::waitFor(index().search(bank, query, offset));
        if (!result)
            return {};
        EXPECT_TRUE(result->ok()) << (result->error ? result->error->toString().toStdString() : std::string());
        return result->data.value_or(QList<QuestionSearchResult>{});
    }

    int keyReads = 0;
    // Each key read waits for the next gate, when one is queued.
    std::deque<QFuture<void>> gates;

private:
    // Declared before the index, which holds a pointer to it, so that the pool is also destroyed
    // after the index.
    QThreadPool m_pool;
    std::unique_ptr<OfflineSearchIndex> m_index;
};
} // namespace

// Pins the snippet window: up to 60 units on each side of the first match, or the first 120 units
// when nothing matches, with an ellipsis at each end where text was cut.
TEST(OfflineSearchSnippet, Cases)
{
    const QString longText = QString(200, u'x');
    const QString dotted = QString(10, QChar(0x0130)); // lower-cases to two units each
    struct Case {
        const char *name;
        QString text;
        QString query;
        QString expected;
    };
    // In the middle case the match starts at 100 and is 6 long, so the window runs from 40 to 166
    // of 206 units and both ends get an ellipsis. In the last case the lower-cased position is
    // 140, so the window would start at 80; the text has 72 units, so nothing but the leading
    // ellipsis is left.
    const Case cases[] = {
        {"not found, short text whole", QStringLiteral("Chest pain at rest"), QStringLiteral("fever"),
         QStringLiteral("Chest pain at rest")},
        {"not found, 120 units whole", QString(120, u'y'), QStringLiteral("zz"), QString(120, u'y')},
        {"not found, long text cut at 120", longText, QStringLiteral("zz"), QString(120, u'x') + kEllipsis},
        {"found at the start", QStringLiteral("Needle") + longText, QStringLiteral("needle"),
         QStringLiteral("Needle") + QString(60, u'x') + kEllipsis},
        {"found in the middle", QString(100, u'a') + QStringLiteral("NEEDLE") + QString(100, u'b'),
         QStringLiteral("needle"),
         kEllipsis + QString(60, u'a') + QStringLiteral("NEEDLE") + QString(60, u'b') + kEllipsis},
        {"found at the end", longText + QStringLiteral("needle"), QStringLiteral("Needle"),
         kEllipsis + QString(60, u'x') + QStringLiteral("needle")},
        {"found within the first 60 units", QString(59, u'a') + QStringLiteral("ab") + longText, QStringLiteral("ab"),
         QString(59, u'a') + QStringLiteral("ab") + QString(60, u'x') + kEllipsis},
        // The position in the lower-cased copy is 20, in the text 10: the window is taken from the text as is.
        {"lower-casing lengthens the text before the match", dotted + QStringLiteral("abc") + QString(5, u'z'),
         QStringLiteral("abc"), dotted + QStringLiteral("abc") + QString(5, u'z')},
        // The position in the lower-cased copy lies beyond the text's end: clamped, no crash.
        {"lower-cased position past the end", QString(70, QChar(0x0130)) + QStringLiteral("ab"), QStringLiteral("ab"),
         kEllipsis},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OfflineSearchIndex::_snippet(c.text, c.query), c.expected) << c.name;
    }
}

// Rows go in out of id order, good ones mixed with ones that cannot be used. The build has to skip
// the bad rows without failing and return the rest sorted by question id.
TEST(OfflineSearchEntries, TagsBlanksAndFailingRowsEachCostOnlyThemselves)
{
    const QString key = OfflineKeyManager::makeKeyText();
    const QString otherKey = OfflineKeyManager::makeKeyText();
    auto field = [](const QString &text, const QString &keyText) {
        const QByteArray bytes = OfflineKeyManager::encryptField(text, keyText).value();
        return DbRow::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    };
    auto row = [](qint64 id, DbRow html, DbRow title = nullptr) {
        DbRow r = DbRow::object();
        r["question_id"] = id;
        r["title"] = std::move(title);
        r["question_html"] = std::move(html);
        return r;
    };
    // The encrypted bytes may also arrive as an array of numbers. Each char goes through uint8_t
    // first, because a signed char would turn byte 0xF0 into -16 instead of 240.
    DbRow asList = DbRow::array();
    const QByteArray listed = OfflineKeyManager::encryptField(QStringLiteral("Listed <i>bytes</i>"), key).value();
    for (char b : listed)
        asList.push_back(int(std::uint8_t(b)));
    DbRow altered = field(QStringLiteral("Altered stem"), key);
    // One flipped bit is enough for decryption to refuse the field, so the row is left out rather
    // than indexed with damaged text.
    altered.get_binary()[14] ^= 0x01;

    std::vector<DbRow> rows;
    rows.push_back(
        row(9, field(QStringLiteral("<p>Patient with <b>chest</b>\n\n\tpain &amp; fever</p>"), key), "Cardio 9"));
    // A tag needs at least one character between its brackets and a closing one, so both the empty
    // pair and the unclosed bracket stay as text; only the double blank shrinks to one.
    rows.push_back(row(3, field(QStringLiteral("a<>b  <x"), key)));
    rows.push_back(row(5, asList));
    rows.push_back(row(7, field(QStringLiteral("<div> <br/> </div>\n"), key)));          // only tags and blanks
    rows.push_back(row(8, field(QStringLiteral("Written with another key"), otherKey))); // wrong key
    rows.push_back(row(10, altered));                                                    // altered byte
    rows.push_back(row(11, DbRow::binary({1, 2, 3})));                                   // too short
    rows.push_back(row(12, DbRow("a text, not bytes")));                                 // wrong type
    rows.push_back(row(13, nullptr));                                                    // no stem
    // No-break spaces count as white space: the leading one is trimmed, and the one before the
    // blank merges with it into a single blank.
    rows.push_back(row(1, field(QStringLiteral("\u00A0First\u00A0 question "), key)));

    const auto entries = buildOfflineSearchEntries(rows, key);
    std::vector<qint64> ids;
    for (const auto &entry : entries)
        ids.push_back(entry.questionId);
    // Ids 7, 8 and 10 to 13 are gone, and the four that remain are in ascending order although 9
    // went in first and 1 last.
    EXPECT_EQ(ids, (std::vector<qint64>{1, 3, 5, 9}));
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].text, QStringLiteral("First question"));
    EXPECT_EQ(entries[1].text, QStringLiteral("a<>b <x"));
    EXPECT_EQ(entries[2].text, QStringLiteral("Listed bytes"));
    // Entities stay as written.
    EXPECT_EQ(entries[3].text, QStringLiteral("Patient with chest pain &amp; fever"));
    EXPECT_EQ(entries[3].lower, QStringLiteral("patient with chest pain &amp; fever"));
    EXPECT_EQ(entries[3].title, QStringLiteral("Cardio 9"));
    // A null title in the row becomes an empty string.
    EXPECT_EQ(entries[0].title, QString());
}

TEST(OfflineSearchText, FindsExactlyTheEntriesWhoseTextHoldsTheQuery)
{
    // The byte form must answer what QString::contains answers, entry by entry, also where the texts are not ASCII,
    // where a surrogate pair is split by the query, and where a query would run from one entry into the next.
    const QString pair = QString::fromUtf16(u"\U0001F600");
    // The position in this array is the entry number that find() reports. Entry 5 holds a zero
    // character inside its text, entry 4 a lone high surrogate, and entry 7 is empty but still
    // takes up a number.
    const QString texts[] = {
        QStringLiteral("abc"),
        QStringLiteral("def"),
        QString::fromUtf16(u"caf\u00e9 na\u00efve \u03b2-blocker"),
        u'x' + pair + u'y',
        QString(QChar(0xD800)) + QStringLiteral("lone high"),
        QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"),
        QStringLiteral("cdef"),
        QString(),
        QStringLiteral("abcabc"),
    };
    OfflineSearchText text;
    for (const QString &t : texts)
        text.append(t);
    ASSERT_EQ(text.count(), qsizetype(std::size(texts)));

    // For example, "cd" must give entries 5 and 6 and not 0, although "abc" and "def" side by side
    // would spell it.
    const QString queries[] = {
        QStringLiteral("cd"), // "abc" then "def": never across two entries
        QStringLiteral("ef"),
        QStringLiteral("bc"),
        QString::fromUtf16(u"\u00e9 n"),
        QString::fromUtf16(u"\u03b2"),
        QString(pair[1]) + u'y', // the low half of a pair
        QString(pair[0]),        // the high half
        QString(QChar(0xD800)),
        QString(QChar(0xDC00)), // a low surrogate no text holds
        QString(QChar(0)) + u'c',
        QStringLiteral("c") + QChar(0) + u'd', // would join entries 0 and 1 through the separator
        QStringLiteral("zz"),
    };
    for (const QString &query : queries) {
        std::vector<qsizetype> expected;
        for (qsizetype i = 0; i < qsizetype(std::size(texts)); ++i) {
            if (texts[i].contains(query))
                expected.push_back(i);
        }
        std::vector<qsizetype> found;
        const QByteArray needle = OfflineSearchText::encode(query);
        // find() returns the number of an entry, not an offset in the text, so searching on from
        // at + 1 lists an entry once even if it holds the query twice, as "abcabc" does with "bc".
        // A negative number ends the loop.
        for (qsizetype at = text.find(needle, 0); at >= 0; at = text.find(needle, at + 1))
            found.push_back(at);
        EXPECT_EQ(found, expected) << query.toStdString();
    }
    // "abc" is in entries 0 and 8. Starting at 1 therefore gives 8, and starting at 9, one past
    // the last entry, gives -1, as does a search in an empty text.
    EXPECT_EQ(text.find(OfflineSearchText::encode(QStringLiteral("abc")), 1), 8);
    EXPECT_EQ(text.find(OfflineSearchText::encode(QStringLiteral("abc")), 9), -1);
    EXPECT_EQ(OfflineSearchText().find(OfflineSearchText::encode(QStringLiteral("abc")), 0), -1);
}

TEST_F(OfflineSearchIndexTest, QueriesOutsideAsciiMatchAsTheirLowerCase)
{
    addQuestion(kBankA, 1, QString::fromUtf16(u"<p>\u0392-Blocker overdose in a na\u00efve patient</p>"));
    addQuestion(kBankA, 2, QStringLiteral("<p>Beta blocker</p>"));
    addQuestion(kBankA, 3, QString::fromUtf16(u"<p>\u03b2-blocker dose</p>"));
    // The capital beta in stem 1 and the capitals in the query both lower to the same letters, so
    // 1 and 3 match. Stem 2 spells the letter out as "Beta" and does not.
    EXPECT_EQ(idsOf(hits(kBankA, QString::fromUtf16(u"\u03b2-BLOCKER"))), (std::vector<qint64>{1, 3}));
    EXPECT_EQ(idsOf(hits(kBankA, QString::fromUtf16(u"NA\u00cfVE"))), (std::vector<qint64>{1}));
    EXPECT_EQ(idsOf(hits(kBankA, QStringLiteral("blocker"))), (std::vector<qint64>{1, 2, 3}));
    // The query is matched as one string, not word by word: "overdose" alone would find question
    // 1.
    EXPECT_TRUE(hits(kBankA, QStringLiteral("overdose zz")).isEmpty());
}

TEST(OfflineSearchEntries, PlainTextIsTagsToBlanksThenCollapsedBlanks)
{
    // The plain text must equal the two-step form: each tag to one blank, then runs of white space to one blank.
    const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    const QString inputs[] = {
        QStringLiteral("<p>One</p><p>two</p>"),
        QStringLiteral("a<>b"),
        QStringLiteral("a < b and c > d"),
        QStringLiteral("<<b>>x"),
        QStringLiteral("x <unclosed"),
        QStringLiteral("<a\nhref=\"#\">link</a>"),
        QStringLiteral(" \t\n lead and trail \r\n"),
        QStringLiteral("nbsp\u00A0and\u2003em space"),
        QStringLiteral("<>"),
        QStringLiteral("<br/>"),
        QStringLiteral("&lt;b&gt; stays"),
        QStringLiteral("tail <"),
        QString(),
    };
    for (const QString &html : inputs) {
        // The slow form serves as the reference. With "a < b and c > d" the stretch from "<" to
        // ">" counts as a tag, which leaves "a d"; with "<<b>>x" the tag ends at the first ">",
        // which leaves ">x".
        const QString expected = QString(html).replace(tag, QStringLiteral(" ")).simplified();
        EXPECT_EQ(plainStemText(html), expected) << html.toStdString();
    }
    // U+0130 lowers to two units, so the result can be longer than the input and positions in the
    // two need not agree.
    for (const QString &text : {QStringLiteral("Chest PAIN 12"), QStringLiteral("Ärzte ÖL"),
                                QString(QString(QChar(0x0130)) + QStringLiteral("Z")), QString()}) {
        EXPECT_EQ(searchLower(text), text.toLower()) << text.toStdString();
    }
}

TEST_F(OfflineSearchIndexTest, PagesOfThirtyInQuestionIdOrderWithSnippets)
{
    // Inserted out of order, with questions that do not match between them.
    for (qint64 id = 60; id >= 1; --id) {
        const bool matches = id % 4 != 0; // 45 of 60
        addQuestion(kBankA, id,
                    QStringLiteral("<p>Case ") + QString::number(id) + QStringLiteral(": a patient with ") +
                        (matches ? QStringLiteral("<b>Chest</b> pain") : QStringLiteral("a headache")) +
                        QStringLiteral("</p>"),
                    QStringLiteral("Title ") + QString::number(id));
    }
    std::vector<qint64> matching;
    for (qint64 id = 1; id <= 60; ++id) {
        if (id % 4 != 0)
            matching.push_back(id);
    }

    // The query is trimmed and its case ignored. Ids divisible by 4 do not match, so the first 30
    // matches run from 1 to 39.
    const auto first = hits(kBankA, QStringLiteral("  CHEST pain "));
    EXPECT_EQ(idsOf(first), std::vector<qint64>(matching.begin(), matching.begin() + 30));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].title, QStringLiteral("Title 1"));
    // The snippet keeps the case of the stem, not that of the query, and the blanks that replace
    // the bold tags collapse into one.
    EXPECT_EQ(first[0].snippet, QStringLiteral("Case 1: a patient with Chest pain"));

    // The offset counts matches, not pages or ids: 30 skips the first page and leaves the 15
    // matches from 41 to 59, and 45 skips them all.
    const auto second = hits(kBankA, QStringLiteral("chest pain"), 30);
    EXPECT_EQ(idsOf(second), std::vector<qint64>(matching.begin() + 30, matching.end()));
    EXPECT_TRUE(hits(kBankA, QStringLiteral("chest pain"), 45).isEmpty());
    EXPECT_EQ(idsOf(hits(kBankA, QStringLiteral("headache"))),
              (std::vector<qint64>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60}));
    // One build served every search.
    EXPECT_EQ(keyReads, 1);
}

TEST_F(OfflineSearchIndexTest, ShortQueriesBuildNothing)
{
    // The stem contains both "a" and "b", so the empty results below come from the length of the
    // trimmed query, which has to be at least two, and not from a missing match.
    addQuestion(kBankA, 1, QStringLiteral("a b c"));
    for (const QString &query : {QString(), QStringLiteral("a"), QStringLiteral("   b  "), QStringLiteral(" \n")}) {
        EXPECT_TRUE(hits(kBankA, query).isEmpty());
    }
    // No bank is set and no key was read, so a short query is turned away before it touches the
    // index. prewarm() takes no query and does build.
    EXPECT_FALSE(index().bankKey().has_value());
    EXPECT_EQ(keyReads, 0);
    ::waitFor(index().prewarm(kBankA));
    EXPECT_EQ(idsOf(index().entries()), (std::vector<qint64>{1}));
}

TEST_F(OfflineSearchIndexTest, RowThatFailsToDecryptIsLeftOut)
{
    for (qint64 id = 1; id <= 4; ++id)
        addQuestion(kBankA, id, QStringLiteral("Stem about anemia ") + QString::number(id));
    // Question 2 gets 60 random bytes and question 3 only two. Neither can be decrypted, yet the
    // search must still succeed with the other rows.
    exec(QStringLiteral("UPDATE offline_questions SET question_html = randomblob(60) WHERE question_id = 2"));
    exec(QStringLiteral("UPDATE offline_questions SET question_html = x'0102' WHERE question_id = 3"));

    EXPECT_EQ(idsOf(hits(kBankA, QStringLiteral("anemia"))), (std::vector<qint64>{1, 4}));
}

TEST_F(OfflineSearchIndexTest, RebuiltWhenTheBanksQuestionCountChanges)
{
    addQuestion(kBankA, 1, QStringLiteral("Renal failure one"));
    addQuestion(kBankA, 2, QStringLiteral("Renal failure two"));
    EXPECT_EQ(idsOf(hits(kBankA, QStringLiteral("renal"))), (std::vector<qint64>{1, 2}));

    addQuestion(kBankA, 3, QStringLiteral("Renal failure three"));
    EXPECT_EQ(idsOf(hits(kBankA, QStringLiteral("renal"))), (std::vector<qint64>{1, 2, 3}));
    // Going from two questions to three made the held index stale, so the second search read the
    // key again.
    EXPECT_EQ(keyReads, 2);

    value(db().clearBankData(kBankA));
    EXPECT_TRUE(hits(kBankA, QStringLiteral("renal")).isEmpty());
    // With the bank cleared its count no longer fits the held index, and the old entries must be
    // let go, not just hidden from the result.
    EXPECT_EQ(index().entries(), nullptr);
}

TEST_F(OfflineSearchIndexTest, IndexWithoutEntriesIsNotKept)
{
    EXPECT_TRUE(hits(kBankA, QStringLiteral("sepsis")).isEmpty());
    EXPECT_EQ(index().entries(), nullptr);

    // Same number of questions before and after: only a fresh build can see the new text.
    addQuestion(kBankA, 1, QStringLiteral("<img src=\"a.png\"/>"));
    EXPECT_TRUE(hits(kBankA, QStringLiteral("sepsis")).isEmpty());
    EXPECT_EQ(index().entries(), nullptr);
    exec(QStringLiteral("DELETE FROM offline_questions WHERE question_id = 1"));
    addQuestion(kBankA, 1, QStringLiteral("Sepsis in a newborn"));
    EXPECT_EQ(idsOf(hits(kBankA, QStringLiteral("sepsis"))), (std::vector<qint64>{1}));
}

TEST_F(OfflineSearchIndexTest, LateResultOfThePreviousBankIsDropped)
{
    addQuestion(kBankA, 1, QStringLiteral("Alpha word"));
    addQuestion(kBankB, 2, QStringLiteral("Beta word"));

    // The future of a started promise stays unfinished until finish() is called, which keeps bank
    // A's build waiting at its key read.
    QPromise<void> gate;
    gate.start();
    gates.push_back(gate.future());
    auto searchA = index().search(kBankA, QStringLiteral("word"), 0);
    // Bank A's build has to take the gate before bank B is searched. Otherwise B could take it,
    // and the wait for B's result would not end, since the gate is opened only afterwards.
    ASSERT_TRUE(waitUntil([&] { return keyReads == 1; }));

    EXPECT_EQ(idsOf(hits(kBankB, QStringLiteral("word"))), (std::vector<qint64>{2}));
    gate.finish();
    // The overtaken search ends as a success with no results, not as an error, even though
    // question 1 holds the word.
    const auto lateA = ::waitFor(std::move(searchA));
    ASSERT_TRUE(lateA.has_value());
    ASSERT_TRUE(lateA->ok());
    ASSERT_TRUE(lateA->data.has_value());
    EXPECT_TRUE(lateA->data->isEmpty());

    // B's index is still the one held, and A is built again when asked for.
    EXPECT_EQ(index().bankKey(), kBankB);
    EXPECT_EQ(idsOf(index().entries()), (std::vector<qint64>{2}));
    EXPECT_EQ(idsOf(hits(kBankA, QStringLiteral("word"))), (std::vector<qint64>{1}));
    // One read for A's held build, one for B's, and one for A's second build, since the late
    // result was not kept.
    EXPECT_EQ(keyReads, 3);
}

TEST_F(OfflineSearchIndexTest, ConcurrentSearchesShareOneBuild)
{
    addQuestion(kBankA, 1, QStringLiteral("Shared build"));
    // The gate keeps the first build unfinished while the second search and the prewarm start, so
    // they have to join a running build rather than find a finished index.
    QPromise<void> gate;
    gate.start();
    gates.push_back(gate.future());
    auto first = index().search(kBankA, QStringLiteral("shared"), 0);
    auto second = index().search(kBankA, QStringLiteral("build"), 0);
    auto warm = index().prewarm(kBankA);
    gate.finish();
    const auto a = ::waitFor(std::move(first));
    const auto b = ::waitFor(std::move(second));
    ::waitFor(std::move(warm));
    ASSERT_TRUE(a && b && a->data && b->data);
    EXPECT_EQ(idsOf(*a->data), (std::vector<qint64>{1}));
    EXPECT_EQ(idsOf(*b->data), (std::vector<qint64>{1}));
    EXPECT_EQ(keyReads, 1);
}

TEST_F(OfflineSearchIndexTest, BuildFailureReachesSearchAndNotPrewarm)
{
    addQuestion(kBankA, 1, QStringLiteral("Thyroid storm"));
    // Fails one key read only, so it is set again below for the build that search() starts.
    keyStore().failNextRead(SecureStoreError::Kind::Unavailable);
    ::waitFor(index().prewarm(kBankA));
    EXPECT_EQ(index().bankKey(), kBankA);
    EXPECT_EQ(index().entries(), nullptr);

    keyStore().failNextRead(SecureStoreError::Kind::Unavailable);
    // The same failure that prewarm() swallowed comes back here as an error with status code 0 and
    // a message.
    const auto failed = ::waitFor(index().search(kBankA, QStringLiteral("thyroid"), 0));
    ASSERT_TRUE(failed.has_value());
    ASSERT_TRUE(failed->error.has_value());
    EXPECT_EQ(failed->error->statusCode, 0);
    EXPECT_FALSE(failed->error->message.isEmpty());

    // The key stays set without entries, so the next search builds again.
    EXPECT_EQ(idsOf(hits(kBankA, QStringLiteral("thyroid"))), (std::vector<qint64>{1}));
}

TEST_F(OfflineSearchIndexTest, NoOpenDatabaseIsAnError)
{
    // The database callback returns null, as when no database is open. The search must report that
    // as an error, so it cannot be mistaken for a search without matches.
    OfflineSearchIndex closed([] { return nullptr; }, [] { return OfflineKeyManager::getOrCreateDbKey(); },
                              QThreadPool::globalInstance());
    const auto result = ::waitFor(closed.search(kBankA, QStringLiteral("anything"), 0));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->error.has_value());
}
