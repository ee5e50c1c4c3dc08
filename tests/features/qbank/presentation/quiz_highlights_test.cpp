// The question screen's highlights over the quiz state: fakes of the repository and of the two pages' mark targets
// answer on a later turn.
#include "features/qbank/presentation/quiz_highlights.h"

#include <gtest/gtest.h>

#include "features/qbank/presentation/quiz_state_rig.h"
#include "support/case_table.h"
#include "support/fake_mark_target.h"

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {
using Highlights = ApiResult<std::vector<Json>>;

// Builds one entry as the repository lists it. The id is Json so a test can pass a number or a
// string (7 or "7"), and "extra" stands for a key the highlights don't use but have to carry
// along.
Json saved(Json id, const char *text, const char *zone = "question", const char *color = "pink")
{
    return Json{{"id", std::move(id)}, {"zone", zone}, {"selected_text", text}, {"color", color}, {"extra", 1}};
}

// Runs QuizHighlights inside a real quiz state from the rig, with only the repository and the two
// pages faked. A test fills `fetched` before open(), because the fetch reads it when it runs. Both
// questions get the same list, so counts are checked per question.
class QuizHighlightsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.repository.bank = {{1, makeQuestion(1)}, {2, makeQuestion(2)}};
        // Captures `this` rather than a copy, so a list assigned after SetUp still reaches the
        // fetch.
        rig.repository.getHighlightsResult = [this] { return Highlights::success(fetched); };
        rig.repository.addHighlightResult = [] { return ApiResult<QString>::success(u"901"_s); };
        rig.repository.deleteHighlightResult = [] { return ApiResult<bool>::success(true); };
    }

    void TearDown() override
    {
        // The pages are declared after the rig and so are destroyed before it. Waiting for running
        // work here keeps a late commit or fetch from calling a page that is already gone. A test
        // that never built the state has nothing to wait for.
        if (rig.state) {
            EXPECT_TRUE(waitUntil([&] { return hl().running() == 0; }));
        }
    }

    // The quiz on question 1 of [1, 2], the pages attached, the highlights fetched.
    QuizHighlights &open()
    {
        rig.make(QuizStateRig::args({1, 2}));
        EXPECT_TRUE(rig.shows(1));
        hl().attachZone(u"question"_s, &questionPage);
        hl().attachZone(u"explanation"_s, &explanationPage);
        // Both conditions are needed: running() can be 0 before the fetch has started, and the
        // fetched set alone doesn't say that the work around it has ended.
        EXPECT_TRUE(waitUntil([&] { return hl()._hlFetched().contains(1) && hl().running() == 0; }));
        return hl();
    }

    // Valid only after rig.make(), since it dereferences the state.
    QuizHighlights &hl() { return *rig.state->highlights(); }

    bool settled()
    {
        // Gives false when the wait runs out, so callers assert on it before they read any result.
        return waitUntil([&] { return hl().running() == 0; });
    }

    std::vector<Json> fetched;
    QuizStateRig rig;
    FakeMarkTarget questionPage;
    FakeMarkTarget explanationPage;
};

TEST_F(QuizHighlightsTest, ColourMarksAtOnceThenTakesTheServiceId)
{
    QuizHighlights &h = open();
    // What the screen holds while the save is out.
    std::vector<Json> duringSave;
    // Starts at -1 so that a callback that never ran can't pass for a real count.
    int countDuringSave = -1;
    // The fake calls this when the save is due to answer, which is the one moment when the entry
    // is listed but has no service id yet. The snapshot is taken here because it is gone once the
    // id arrives.
    rig.repository.addHighlightResult = [&] {
        duringSave = h._hlsOf(1);
        countDuringSave = rig.state->highlightCount();
        return ApiResult<QString>::success(u"901"_s);
    };
    // The text carries a no-break space, a doubled space, a newline and a trailing space. The save
    // below must get "Stem of\n1": the run of spaces becomes one, the newline stays and the end is
    // trimmed. The offsets 0 and 9 reach the page unchanged.
    h.textSelected(1, u"question"_s, u"Stem\u00A0 of\n1 "_s, 0, 9);
    EXPECT_TRUE(h.pillVisible());
    EXPECT_FALSE(h.pillRemoveMode());
    EXPECT_FALSE(h.pillOffersManage());

    h.commitColour(u"green"_s);
    // The pill goes at once; the commit goes on.
    EXPECT_FALSE(h.pillVisible());
    // The busy flag outlives the pill: it is set until the save has answered, and that is what
    // holds back a second commit.
    EXPECT_TRUE(h._hlBusy());
    ASSERT_TRUE(settled());
    // Marked and listed under its temporary id while the save was out.
    const QList<FakeCall> applied = questionPage.callsOf("applyMark");
    ASSERT_EQ(applied.size(), 1);
    // The temporary id comes from the clock and can't be known beforehand, so it is read back from
    // the page's call and used to follow the entry through the rest of the test.
    const QString tmp = applied[0].arguments[0].toString();
    EXPECT_TRUE(tmp.startsWith(u"tmp_"_s)) << tmp.toStdString();
    // mid(4) drops "tmp_". The bound tells units apart: a present-day time is about 1.7e15 in
    // microseconds but only 1.7e12 in milliseconds, which would fail here.
    EXPECT_GT(tmp.mid(4).toLongLong(), 1'000'000'000'000'000LL); // microseconds since the epoch
    EXPECT_EQ(applied[0].arguments.mid(1), (QVariantList{0, 9, u"green"_s}));
    ASSERT_EQ(duringSave.size(), 1u);
    EXPECT_EQ(QuizHighlightRules::idOf(duringSave[0]), tmp);
    EXPECT_EQ(countDuringSave, 1);

    // The fake records the arguments as colour, question, bank, text, zone.
    EXPECT_EQ(rig.callsOf(u"addHighlight"_s)[0].arguments,
              (QVariantList{u"green"_s, qint64(1), u"step1"_s, u"Stem of\n1"_s, u"question"_s}));
    EXPECT_EQ(questionPage.callsOf("renameMark")[0].arguments, (QVariantList{tmp, u"901"_s}));
    // The map keeps the way from the temporary id to the service's id, for whoever still holds the
    // old one.
    EXPECT_EQ(h._hlIdMap().value(tmp), u"901"_s);
    // Still one entry: the service id replaces the temporary one in place instead of adding a
    // second highlight.
    ASSERT_EQ(h._hlsOf(1).size(), 1u);
    EXPECT_EQ(h._hlsOf(1)[0]["id"], "901");
    EXPECT_EQ(h._hlsOf(1)[0]["color"], "green");
    EXPECT_FALSE(h._hlBusy());
    EXPECT_EQ(explanationPage.count("applyMark"), 0);
    // The question page's input carries it.
    ASSERT_EQ(rig.state->questionHighlights().size(), 1);
    EXPECT_EQ(rig.state->questionHighlights()[0].toMap().value(u"id"_s), u"901"_s);
    EXPECT_TRUE(rig.state->explanationHighlights().isEmpty());
}

// One way for a save to fail. A success with an empty id counts as a failure too, because such a
// highlight could never be addressed for removal.
struct FailedSaveCase {
    const char *name;
    ApiResult<QString> answer;
};

const FailedSaveCase kFailedSaves[] = {
    {"Error", ApiResult<QString>::failure(ApiError{500, u"boom"_s, u"server"_s, {}})},
    {"EmptyId", ApiResult<QString>::success(QString())},
};

TEST_F(QuizHighlightsTest, AFailedSaveRemovesTheMarkAndTheEntry)
{
    QuizHighlights &h = open();
    forEachCase(kFailedSaves, [&](const FailedSaveCase &c) {
        // The cases share one screen and one page, so the log is emptied for callsOf(...)[0] to
        // mean this case's call.
        questionPage.received.clear();
        questionPage.calls.clear();
        rig.repository.addHighlightResult = [&c] { return c.answer; };
        h.textSelected(1, u"question"_s, u"Stem of 1"_s, 0, 9);
        h.commitColour(u"blue"_s);
        ASSERT_TRUE(settled());
        const QString tmp = questionPage.callsOf("applyMark")[0].arguments[0].toString();
        // The rollback uses the temporary id, the only one the page ever knew for this mark.
        EXPECT_EQ(questionPage.callsOf("deleteMark")[0].arguments, (QVariantList{tmp}));
        EXPECT_TRUE(h._hlsOf(1).empty());
        EXPECT_FALSE(h._hlIdMap().contains(tmp));
        EXPECT_EQ(rig.state->highlightCount(), 0);
        EXPECT_FALSE(h._hlBusy());
        // The rollback is silent, unlike a mark that can't be made, which shows a snackbar.
        EXPECT_FALSE(rig.snackbars.isShown());
    });
}

TEST_F(QuizHighlightsTest, AMarkThatCannotBeMadeSavesNothing)
{
    QuizHighlights &h = open();
    // nullopt is the page's answer that it could not make the mark. The commit marks first and
    // saves second, so it stops here and the repository is never asked.
    questionPage.applyMarkResult = [] { return std::nullopt; };
    h.textSelected(1, u"question"_s, u"Stem of 1"_s, 0, 9);
    h.commitColour(u"yellow"_s);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rig.snackbars.text(), QuizHighlights::markFailed);
    EXPECT_EQ(rig.snackbars.shownFor(), std::chrono::milliseconds(2000));
    EXPECT_EQ(rig.repository.count("addHighlight"), 0);
    EXPECT_TRUE(h._hlsOf(1).empty());
    EXPECT_FALSE(h._hlBusy());
}

TEST_F(QuizHighlightsTest, APageWithoutMarksStillSavesTheHighlight)
{
    QuizHighlights &h = open();
    // A null target takes away the page that open() attached. That differs from a page that
    // refuses the mark: with no page the marking step is skipped and the save goes ahead.
    h.attachZone(u"question"_s, nullptr);
    h.textSelected(1, u"question"_s, u"Stem of 1"_s, 0, 9);
    h.commitColour(u"pink"_s);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rig.repository.count("addHighlight"), 1);
    ASSERT_EQ(h._hlsOf(1).size(), 1u);
    EXPECT_EQ(h._hlsOf(1)[0]["id"], "901");
    EXPECT_EQ(questionPage.count("applyMark"), 0);
}

// A selection that opens the pill but must not become a highlight.
struct IgnoredCommitCase {
    const char *name;
    QString text;
    int start;
    int end;
    // The pill's question (the one on screen is 1).
    qint64 qid;
};

// Each row breaks one rule: " a " trims to a single character, 4 to 4 is empty, 9 to 0 runs
// backwards, and the last is a valid selection of question 2 while question 1 is shown.
const IgnoredCommitCase kIgnoredCommits[] = {
    {"OneCharacter", u" a "_s, 0, 1, 1},
    {"EmptyRange", u"Stem of 1"_s, 4, 4, 1},
    {"BackwardsRange", u"Stem of 1"_s, 9, 0, 1},
    {"QuestionNoLongerOnScreen", u"Stem of 2"_s, 0, 9, 2},
};

TEST_F(QuizHighlightsTest, ACommitThatCannotApplyOnlyClosesThePill)
{
    QuizHighlights &h = open();
    forEachCase(kIgnoredCommits, [&](const IgnoredCommitCase &c) {
        h.textSelected(c.qid, u"question"_s, c.text, c.start, c.end);
        // The pill opens even for these selections; the checks come only when a colour is chosen.
        ASSERT_TRUE(h.pillVisible());
        h.commitColour(u"yellow"_s);
        EXPECT_FALSE(h.pillVisible());
        // The stored offsets go with the pill, so a later colour can't reuse them.
        EXPECT_FALSE(h._selStart());
        ASSERT_TRUE(settled());
        EXPECT_EQ(questionPage.count("applyMark"), 0);
        EXPECT_EQ(rig.repository.count("addHighlight"), 0);
    });
    // A remove bar opened by a tap has no offsets to mark either.
    h.markTapped(1, u"7"_s);
    h.commitColour(u"yellow"_s);
    ASSERT_TRUE(settled());
    EXPECT_EQ(questionPage.count("applyMark"), 0);
}

TEST_F(QuizHighlightsTest, OneCommitAtATime)
{
    QuizHighlights &h = open();
    h.textSelected(1, u"question"_s, u"Stem of 1"_s, 0, 9);
    // No event loop turn passes between this call and the next ones, so the first commit is
    // certain to be still running when they arrive.
    h.commitColour(u"yellow"_s);
    // A second selection and colour while the first commit runs: the pill stays and nothing more is marked;
    // mark taps wait too.
    h.textSelected(1, u"question"_s, u"of 1"_s, 5, 9);
    h.commitColour(u"green"_s);
    // A commit refused because another is running leaves the pill open, whereas one refused for
    // its selection closes it. The user can choose the colour again once the first save is done.
    EXPECT_TRUE(h.pillVisible());
    EXPECT_FALSE(h.pillRemoveMode());
    h.markTapped(1, u"anything"_s);
    EXPECT_FALSE(h.pillRemoveMode());
    ASSERT_TRUE(settled());
    EXPECT_EQ(questionPage.count("applyMark"), 1);
    EXPECT_EQ(rig.repository.count("addHighlight"), 1);
}

TEST_F(QuizHighlightsTest, FetchedOncePerQuestionAndRestoredIntoBothPages)
{
    // The first id is a number and the second zone has capitals and spaces around it, to show that
    // both are normalised on arrival.
    fetched = {saved(7, "Stem of", "question"), saved("8", "Because", " Explanation ", "blue"),
               saved("9", "x", "question")};
    QuizHighlights &h = open();
    // Ids as text, zones normalised, other keys along.
    ASSERT_EQ(h._hlsOf(1).size(), 3u);
    EXPECT_EQ(h._hlsOf(1)[0]["id"], "7");
    EXPECT_EQ(h._hlsOf(1)[1]["zone"], "explanation");
    EXPECT_EQ(h._hlsOf(1)[0]["extra"], 1);
    EXPECT_EQ(rig.state->highlightCount(), 3);
    // Taken after question 1 has been restored, so that any restore caused by question 2's answer
    // would show as a difference.
    const int before = questionPage.count("restoreHighlights");

    // Question 2 was looked ahead: fetched too, restored nowhere.
    ASSERT_TRUE(waitUntil([&] { return h._hlFetched().contains(2) && h.running() == 0; }));
    EXPECT_EQ(questionPage.count("restoreHighlights"), before);

    // Back and forth: no second request.
    rig.state->next();
    ASSERT_TRUE(rig.shows(2));
    rig.state->previous();
    ASSERT_TRUE(rig.shows(1));
    ASSERT_TRUE(settled());
    // Counted by question, since the look-ahead to question 2 makes a request of its own.
    int requestsFor1 = 0;
    for (const FakeCall &call : rig.callsOf(u"getHighlights"_s))
        requestsFor1 += call.arguments[0].toLongLong() == 1 ? 1 : 0;
    EXPECT_EQ(requestsFor1, 1);
    EXPECT_EQ(rig.callsOf(u"getHighlights"_s)[0].arguments[1], u"step1"_s);
}

TEST_F(QuizHighlightsTest, AFetchLandingOnScreenRestoresEachPage)
{
    fetched = {saved(7, "Stem of", "question"), saved("8", "Because", "explanation", "BLUE"),
               saved("9", "x", "question")};
    // Does not use open(), which attaches the pages only after the question is shown. Here they
    // have to be in place before the answer lands.
    rig.make(QuizStateRig::args({1, 2}));
    // The pages are there before the answer comes.
    rig.state->highlights()->attachZone(u"question"_s, &questionPage);
    rig.state->highlights()->attachZone(u"explanation"_s, &explanationPage);
    ASSERT_TRUE(rig.shows(1));
    ASSERT_TRUE(waitUntil([&] { return hl()._hlFetched().contains(1) && hl().running() == 0; }));
    // Exactly one restore per page. Highlight "9" is left out because its text "x" is one
    // character long, and "BLUE" reaches the page as "blue".
    ASSERT_EQ(questionPage.restored.size(), 1);
    // Only ids with a text of 2 or more pass to a page.
    EXPECT_EQ(questionPage.restored[0], (QList<PageHighlight>{{u"7"_s, u"Stem of"_s, u"pink"_s}}));
    ASSERT_EQ(explanationPage.restored.size(), 1);
    EXPECT_EQ(explanationPage.restored[0], (QList<PageHighlight>{{u"8"_s, u"Because"_s, u"blue"_s}}));
}

TEST_F(QuizHighlightsTest, AFailedFetchIsNotRepeated)
{
    rig.repository.getHighlightsResult = [] {
        return Highlights::failure(ApiError{0, u"offline"_s, u"network"_s, {}});
    };
    // open() returns even though the fetch failed, because a failed question also counts as
    // fetched. That is what prevents a new request on each visit.
    QuizHighlights &h = open();
    EXPECT_TRUE(h._hlsOf(1).empty());
    rig.state->next();
    ASSERT_TRUE(rig.shows(2));
    rig.state->previous();
    ASSERT_TRUE(rig.shows(1));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rig.repository.count("getHighlights"), 2); // 1 and 2, once each
}

TEST_F(QuizHighlightsTest, AnOverlappingSelectionOpensTheRemoveBar)
{
    fetched = {saved(7, "renal artery stenosis"), saved("8", "renal artery stenosis", "explanation")};
    QuizHighlights &h = open();
    // Saved entries hold no offsets, so the overlap is judged by text: the 28 selected characters
    // contain the whole of highlight 7. Highlight 8 has the same text but belongs to the other
    // zone and must not be chosen.
    h.textSelected(1, u"question"_s, u"renal artery stenosis causes"_s, 0, 28);
    EXPECT_TRUE(h.pillRemoveMode());
    EXPECT_EQ(h._pillRemoveId(), u"7"_s);
    // A cleared selection leaves the remove bar.
    h.selectionCleared();
    EXPECT_TRUE(h.pillRemoveMode());

    h.removeFromBar();
    EXPECT_FALSE(h.pillVisible());
    // Removed here at once.
    EXPECT_EQ(rig.state->highlightCount(), 1);
    ASSERT_TRUE(settled());
    // One removal calls deleteMark twice on the page of its zone, and not at all on the other
    // page.
    EXPECT_EQ(questionPage.callsOf("deleteMark").size(), 2);
    EXPECT_EQ(questionPage.callsOf("deleteMark")[0].arguments, (QVariantList{u"7"_s}));
    EXPECT_EQ(rig.callsOf(u"deleteHighlight"_s)[0].arguments, (QVariantList{u"7"_s}));
    EXPECT_EQ(explanationPage.count("deleteMark"), 0);
    // The explanation's highlight of the same text stays.
    ASSERT_EQ(h._hlsOf(1).size(), 1u);
    EXPECT_EQ(h._hlsOf(1)[0]["id"], "8");
}

TEST_F(QuizHighlightsTest, ASelectionBesideTheHighlightsOffersColoursAndTheirManagement)
{
    fetched = {saved(7, "renal artery stenosis")};
    QuizHighlights &h = open();
    // "Stem of" shares nothing with the saved text, so the pill offers colours. Managing is
    // offered as well because this zone already has a highlight.
    h.textSelected(1, u"question"_s, u"Stem of"_s, 0, 7);
    EXPECT_FALSE(h.pillRemoveMode());
    EXPECT_TRUE(h.pillOffersManage());
    h.selectionCleared();
    EXPECT_FALSE(h.pillVisible());
    // In the explanation there is nothing to manage.
    h.textSelected(1, u"explanation"_s, u"Because"_s, 0, 7);
    EXPECT_FALSE(h.pillOffersManage());
    // "Remove highlight" with nothing overlapping opens the panel.
    h.textSelected(1, u"question"_s, u"Stem of"_s, 0, 7);
    // With no overlapping highlight there is no id to remove, so the choice is passed on to the
    // panel.
    h.removeFromPill();
    EXPECT_FALSE(h.pillVisible());
    ASSERT_EQ(rig.dialogs.openRequests().size(), 1);
    EXPECT_TRUE(rig.topDialog().content.toString().endsWith(u"QuizHighlightsSheet.qml"_s));
}

TEST_F(QuizHighlightsTest, ATappedMarkOpensTheRemoveBarOfItsZone)
{
    fetched = {saved("7", "renal artery"), saved("8", "Because", "explanation")};
    QuizHighlights &h = open();
    // A tap brings only the id. The zone is looked up among the held entries, and it decides which
    // page loses the mark.
    h.markTapped(1, u"8"_s);
    EXPECT_TRUE(h.pillRemoveMode());
    EXPECT_EQ(h.pillZone(), u"explanation"_s);
    EXPECT_TRUE(h._pillText().isEmpty());
    h.removeFromBar();
    ASSERT_TRUE(settled());
    EXPECT_EQ(explanationPage.callsOf("deleteMark")[0].arguments, (QVariantList{u"8"_s}));
    EXPECT_EQ(questionPage.count("deleteMark"), 0);
    // An unknown id counts as the question's; an empty one does nothing.
    h.markTapped(1, u"nobody"_s);
    EXPECT_EQ(h.pillZone(), u"question"_s);
    // Closes the bar left by the unknown id, so that the last check shows the empty id opened
    // nothing.
    h.dismissPill();
    h.markTapped(1, QString());
    EXPECT_FALSE(h.pillVisible());
}

TEST_F(QuizHighlightsTest, ATemporaryHighlightIsRemovedHereOnlyAndItsLateSaveUndone)
{
    QuizHighlights &h = open();
    QString tmp;
    // Removed from the panel while its save is out.
    rig.repository.addHighlightResult = [&] {
        // Runs while the save is still unanswered, so the entry at index 0 has only its temporary
        // id.
        tmp = QuizHighlightRules::idOf(h._hlsOf(1).at(0));
        h.removeFromPanel(1, tmp);
        EXPECT_TRUE(h._hlsOf(1).empty());
        // The service has never heard of the temporary id, so no request may be sent for it.
        EXPECT_EQ(rig.repository.count("deleteHighlight"), 0);
        return ApiResult<QString>::success(u"901"_s);
    };
    h.textSelected(1, u"question"_s, u"Stem of 1"_s, 0, 9);
    h.commitColour(u"yellow"_s);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(tmp.startsWith(u"tmp_"_s));
    EXPECT_EQ(questionPage.callsOf("deleteMark")[0].arguments, (QVariantList{tmp}));
    // No DELETE for the temporary id; the id the save returned is deleted instead, and nothing comes back.
    const QList<FakeCall> deletes = rig.callsOf(u"deleteHighlight"_s);
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].arguments, (QVariantList{u"901"_s}));
    EXPECT_TRUE(h._hlsOf(1).empty());
    // The mark was already deleted from the page, so the late id must not be given to it.
    EXPECT_EQ(questionPage.count("renameMark"), 0);
    EXPECT_FALSE(h._hlIdMap().contains(tmp));
    EXPECT_FALSE(h._hlBusy());
}

TEST_F(QuizHighlightsTest, APanelListsBothZonesAndRemovesWhatIsPressed)
{
    // The second entry has neither id nor text. It is still counted and listed, but nothing could
    // address it for removal.
    fetched = {saved(7, "renal artery", "question", "green"), saved("", "", "question", "yellow")};
    QuizHighlights &h = open();
    EXPECT_EQ(rig.state->highlightCount(), 2);
    h.showPanel(1);
    ASSERT_EQ(rig.dialogs.openRequests().size(), 1);
    EXPECT_EQ(h.panelTitle(), u"2 highlights on this question"_s);
    const QList<QuizHighlightRow> &rows = h.panelRows(u"question"_s).rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0), (QuizHighlightRow{u"7"_s, u"renal artery"_s, u"green"_s, true}));
    EXPECT_EQ(rows.at(1), (QuizHighlightRow{QString(), u"(No text)"_s, u"yellow"_s, false}));
    EXPECT_TRUE(h.panelRows(u"explanation"_s).rows().isEmpty());

    // A row's "Remove" closes the sheet with its id.
    rig.dialogs.answer(rig.topDialogId(), u"7"_s);
    // Waits for the request first: the removal starts on a later turn than the sheet's answer, and
    // settled() alone could succeed before it began.
    ASSERT_TRUE(waitUntil([&] { return rig.repository.count("deleteHighlight") == 1; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rig.callsOf(u"deleteHighlight"_s)[0].arguments, (QVariantList{u"7"_s}));
    EXPECT_EQ(rig.state->highlightCount(), 1);
    h.showPanel(1);
    EXPECT_EQ(h.panelTitle(), u"1 highlight on this question"_s);
}

TEST_F(QuizHighlightsTest, NoPanelForAQuestionWithoutHighlights)
{
    QuizHighlights &h = open();
    // Both ways into the panel are tried, and neither opens an empty sheet.
    h.showPanel(1);
    h.manage();
    EXPECT_TRUE(rig.dialogs.openRequests().isEmpty());
    EXPECT_EQ(rig.state->highlightCount(), 0);
}

TEST_F(QuizHighlightsTest, AMoveToAnotherQuestionClosesThePill)
{
    QuizHighlights &h = open();
    h.textSelected(1, u"question"_s, u"Stem of 1"_s, 0, 9);
    rig.state->next();
    // Checked with no wait in between: the pill has to be gone by the time next() returns, or a
    // colour could still be chosen for the question being left.
    EXPECT_FALSE(h.pillVisible());
    EXPECT_FALSE(h._selStart());
    EXPECT_TRUE(h._pillText().isEmpty());
}
} // namespace
