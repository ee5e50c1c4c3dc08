/*
 * Opens the block summary through the navigator and checks what it shows and what it hands back
 * when it closes. One open() builds a small fixed block and passes it to the other, which pushes
 * the screen and waits for the transition to end. The returned NavResult carries the answer: a
 * tapped row gives a question id and the list under review, while Escape or the close button gives
 * none. The last test only takes pictures and is skipped unless a folder is set.
 */
#include "core/my_app.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"
#include "features/qbank/presentation/quiz_screen_args.h"

#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include "support/fake_quiz_repository.h"
#include "support/fake_stats_repository.h"
#include "support/qml_rig.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;

namespace {
// The summary as the player opens it, by its route name, offscreen.
class BlockSummaryQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MyApp::Deps deps = rig.withoutSession();
        deps.quizRepository = [this] { return &quiz; };
        deps.statsRepository = [this] { return &stats; };
        // One tagged reflection, which the page shows as "1 tagged".
        ReflectionBreakdown breakdown;
        breakdown.knowledgeGap = 1;
        breakdown.total = 1;
        stats.getReflectionsResult = [breakdown] { return breakdown; };
        rig.start(std::move(deps));
        ASSERT_TRUE(rig.loadRoot());
    }

    // Three questions whose right option is 2. Question 11 is answered with 2, question 12 with 1,
    // and 13 has no answer, so the page shows two answered and one incorrect.
    QPointer<NavResult> open()
    {
        QList<QuizQuestion> questions;
        for (qint64 id : {11, 12, 13}) {
            QuizQuestion q;
            q.id = id;
            q.title = u"Question title %1"_s.arg(id);
            q.corrAns = qint64(2);
            q.subName = u"Cardiology"_s;
            questions.append(q);
        }
        // Answers are keyed by the question id as text, because a QVariantMap has string keys.
        return open({{u"bank"_s, quiz_variant::fromBank(QBankModel{1, u"step1"_s, u"Step 1"_s, 60})},
                     {u"mode"_s, u"timed"_s},
                     {u"questionIds"_s, QVariantList{11, 12, 13}},
                     {u"questions"_s, QVariant::fromValue(questions)},
                     {u"answers"_s, QVariantMap{{u"11"_s, 2}, {u"12"_s, 1}}},
                     {u"elapsedSeconds"_s, 59},
                     {u"subjects"_s, u"Cardiology"_s},
                     {u"systems"_s, u""_s},
                     {u"qids"_s, u""_s},
                     {u"initialCorrectness"_s, QVariant()},
                     {u"correctness"_s, QVariantMap{}}});
    }

    // The result is held in a QPointer because it can be deleted once the screen has closed; the
    // pointer then becomes null instead of dangling.
    QPointer<NavResult> open(const QVariantMap &args)
    {
        QPointer<NavResult> result = rig.app->navigator()->push(u"BlockSummaryScreen"_s, args);
        // The page exists before its transition ends, so the wait also asks that the stack is no
        // longer busy; a click during the move could miss its target.
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem *stack = rig.findItem(u"appStack"_s);
            return rig.findItem(u"BlockSummaryScreen"_s) && stack && !stack->property("busy").toBool();
        })) << rig.warningText().toStdString();
        return result;
    }

    // A missing item gives an empty string, so this can be polled while the page is still being
    // built.
    QString textOf(const char *name) const
    {
        QQuickItem *item = rig.findItem(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    }

    // The app holds pointers to both repositories, so they are declared before rig and destroyed
    // after it.
    FakeQuizRepository quiz;
    FakeStatsRepository stats;
    QmlRig rig{QSize(520, 900)};
};

TEST_F(BlockSummaryQmlTest, ShowsTheBlockAndARowClosesWithTheQuestionAndTheFilteredList)
{
    QPointer<NavResult> result = open();
    ASSERT_TRUE(result);
    EXPECT_EQ(textOf("summaryBankName"), u"Step 1"_s);
    EXPECT_EQ(textOf("summaryHeaderLine"), u"3 Questions  •  59s"_s);
    EXPECT_EQ(textOf("summaryModeLine"), u"Timed Mode  •  Answered: 2"_s);
    EXPECT_EQ(textOf("summaryFilterIncorrect"), u"Incorrect  (1)"_s);
    // The reflections come from the repository and may arrive after the page is shown, so the
    // badge is waited for.
    ASSERT_TRUE(waitUntil([&] { return textOf("summaryReasonsBadge") == u"1 tagged"_s; }));

    rig.click(rig.findItem(u"summaryFilterIncorrect"_s));
    // The list has to shrink first; before that, the row found below could be question 11.
    ASSERT_TRUE(waitUntil([&] { return textOf("summaryQuestionsHeader") == u"Questions (1)"_s; }));
    QQuickItem *row = rig.findItem(u"summaryRow"_s);
    ASSERT_TRUE(row);
    rig.click(row);
    // Ends when the result is done or already deleted, so the wait cannot hang on a null pointer.
    // The answer can only be read from a living result, hence the next check.
    ASSERT_TRUE(waitUntil([&] { return !result || result->isDone(); }));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->hasAnswer());
    const QVariantMap answer = quiz_variant::plain(result->answerOrNull()).toMap();
    EXPECT_EQ(quiz_variant::toId(answer.value(u"qid"_s)), 12);
    // The review list holds the filtered questions, not all three of the block.
    EXPECT_EQ(quiz_variant::toIds(answer.value(u"reviewIds"_s)), (QList<qint64>{12}));
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(BlockSummaryQmlTest, EscapeAndTheCloseButtonCloseWithNothing)
{
    for (const char *by : {"escape", "button"}) {
        SCOPED_TRACE(by);
        QPointer<NavResult> result = open();
        ASSERT_TRUE(result);
        // Compared as text; == on two char pointers would compare addresses.
        if (std::string_view(by) == "escape")
            QTest::keyClick(&rig.window, Qt::Key_Escape);
        else
            rig.click(rig.findItem(u"appBarLeading"_s));
        ASSERT_TRUE(waitUntil([&] { return !result || result->isDone(); }));
        // The result may be gone by now, which is fine here; if it still exists, it must carry no
        // answer.
        if (result) {
            EXPECT_FALSE(result->hasAnswer());
        }
        // The next round opens the same screen, and its wait would find this page if it were still
        // there.
        ASSERT_TRUE(waitUntil([&] { return rig.findItem(u"BlockSummaryScreen"_s) == nullptr; }));
    }
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

// The picture of a fixture block for the README, written when TORVANE_SUMMARY_SHOTS names a folder
// (scripts/screenshots): ten questions over three subjects, two wrong and tagged, one omitted.
TEST_F(BlockSummaryQmlTest, Picture)
{
    const QString folder = qEnvironmentVariable("TORVANE_SUMMARY_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "no folder for pictures";
    ReflectionBreakdown breakdown;
    breakdown.knowledgeGap = 2;
    breakdown.misread = 1;
    // The badge shows this total, not the sum of the two reasons above, which is 3.
    breakdown.total = 4;
    stats.getReflectionsResult = [breakdown] { return breakdown; };
    const QStringList subjects{u"Cardiology"_s, u"Pharmacology"_s, u"Renal"_s};
    const QStringList titles{u"A 54-year-old man with crushing chest pain and ST elevation in II, III and aVF"_s,
                             u"Mechanism of action of a loop diuretic"_s, u"Hyperkalemia after an ACE inhibitor"_s};
    QList<QuizQuestion> questions;
    QVariantList ids;
    QVariantMap answers;
    // The ids choose the data: titles rotate by id % 3, and 102, 105 and 108 get the longer
    // ending, so the pictures show long titles too.
    for (qint64 id = 101; id <= 110; ++id) {
        QuizQuestion q;
        q.id = id;
        q.title =
            titles.at(id % 3) + (id % 3 == 0 ? u" and a new murmur heard best at the apex on expiration"_s : u""_s);
        q.corrAns = qint64(2);
        // 101 to 105 are Cardiology, 106 to 108 Pharmacology, 109 and 110 Renal.
        q.subName = subjects.at(id < 106 ? 0 : id < 109 ? 1 : 2);
        q.sysName = u"Cardiovascular"_s;
        q.pplTaken = 200;
        // % and * bind before +, so id 101 gives 100 + 3 * 10 = 130 of the 200 who took it, or
        // 65%.
        q.corrTaken = double(100 + id % 7 * 10);
        questions.append(q);
        ids.append(id);
        // 110 stays without an answer, and 103 and 107 get option 1 where 2 is right: the two
        // incorrect ones the filter finds later.
        if (id != 110)
            answers.insert(QString::number(id), id == 103 || id == 107 ? 1 : 2);
    }
    open({{u"bank"_s, quiz_variant::fromBank(QBankModel{1, u"step1"_s, u"Step 1"_s, 60})},
          {u"mode"_s, u"tutor"_s},
          {u"questionIds"_s, ids},
          {u"questions"_s, QVariant::fromValue(questions)},
          {u"answers"_s, answers},
          {u"elapsedSeconds"_s, 754},
          {u"subjects"_s, u"Cardiology, Pharmacology, Renal"_s},
          {u"systems"_s, u""_s},
          {u"qids"_s, u""_s},
          {u"initialCorrectness"_s, QVariant()},
          {u"correctness"_s, QVariantMap{}}});
    // Waits for the reflections, so that the first picture does not show the page without them.
    ASSERT_TRUE(waitUntil([&] { return textOf("summaryReasonsBadge") == u"4 tagged"_s; }));
    QDir().mkpath(folder);
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(rig.window.grabWindow().save(QDir(folder).filePath(u"summary-top.png"_s)));
    if (auto *page = rig.findItem(u"summaryPage"_s))
        page->setProperty("contentY", 560);
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(rig.window.grabWindow().save(QDir(folder).filePath(u"summary-reasons.png"_s)));
    // Back to the top, so that the filter is in view again for the click below.
    if (auto *page = rig.findItem(u"summaryPage"_s))
        page->setProperty("contentY", 0);
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    rig.click(rig.findItem(u"summaryFilterIncorrect"_s));
    EXPECT_TRUE(waitUntil([&] { return textOf("summaryQuestionsHeader") == u"Questions (2)"_s; }));
    // Scrolls to the filtered list, which now holds two rows, for the last picture.
    if (auto *page = rig.findItem(u"summaryPage"_s))
        page->setProperty("contentY", 420);
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(rig.window.grabWindow().save(QDir(folder).filePath(u"summary-incorrect.png"_s)));
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}
} // namespace
