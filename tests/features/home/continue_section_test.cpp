/*
 * Checks the home page's continue section in three layers. Tables first pin the static text
 * helpers on plain JSON rows, then the stored-time reader is held against the app's general time
 * parser. The remaining tests write blocks and lectures into a real database, reload the
 * controller, and read its tiles or the route it pushed. Nothing is drawn: the navigator's route
 * list, the snack bar host and the captured log are the outputs looked at. Work started without a
 * task to await is polled with waitUntil, and an awaited task is used where a test must show that
 * nothing happened.
 */
#include "features/home/presentation/continue_section_controller.h"

#include "core/app_services.h"
#include "core/offline/db/instant_sql.h"
#include "core/offline/offline_db.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "core/util/json_read.h"
#include "core/util/local_time.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/case_table.h"
#include "support/fake_qbank_repository.h"
#include "support/log_capture.h"
#include "support/offline_db_fixture.h"
#include "support/wait_for.h"

namespace {
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// ---- the tiles' texts

struct BlockTextCase {
    const char *name;
    // A braced list of pairs that start with a string becomes a JSON object. The cases leave keys
    // out or set them to null, because a stored row can show either form.
    Json row;
    const char *title;
    const char *subtitle;
    bool done;
};

// The label is trimmed, and a blank, null or absent one falls back to "Practice block". A block is
// done when completed_at is non-empty; the text "x" counts, so the value is not parsed as a time
// here. A total of 0 reads like a missing total.
TEST(ContinueTexts, BlockTitleAndSubtitleForms)
{
    // DoneNoCorrectCount traced: there is no label, so the title is "Practice block"; completed_at
    // is set and the total is 10, so the missing correct count reads as 0 and gives "0 / 10
    // correct". DoneWithoutCount has no total, so it says "Review answers" instead of showing a
    // fraction.
    const BlockTextCase cases[] = {
        {"DoneWithCount",
         {{"label", "Cardio"}, {"total_questions", 20}, {"correct_count", 15}, {"completed_at", "x"}},
         "Cardio",
         "15 / 20 correct",
         true},
        {"DoneWithoutCount",
         {{"label", "  Renal  "}, {"completed_at", "2026-06-01T10:00:00"}},
         "Renal",
         "Review answers",
         true},
        {"DoneNoCorrectCount",
         {{"total_questions", 10}, {"completed_at", "x"}},
         "Practice block",
         "0 / 10 correct",
         true},
        {"OpenWithCount", {{"label", "Mixed"}, {"total_questions", 40}}, "Mixed", "40 questions", false},
        {"OpenWithoutCount", {{"label", nullptr}, {"total_questions", nullptr}}, "Practice block", "Continue", false},
        {"OnlySpaces",
         {{"label", "   "}, {"total_questions", 0}, {"completed_at", ""}},
         "Practice block",
         "Continue",
         false},
    };
    forEachCase(cases, [](const BlockTextCase &c) {
        EXPECT_EQ(ContinueSectionController::blockTitleOf(c.row), QString::fromUtf8(c.title));
        EXPECT_EQ(ContinueSectionController::blockSubtitleOf(c.row), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(ContinueSectionController::blockDoneOf(c.row), c.done);
    });
}

struct LectureTextCase {
    const char *name;
    Json row;
    const char *subtitle;
};

// A name is judged blank by its trimmed text but joined as stored. So " Boards " and "Cardio "
// keep their spaces around the separator, while a name of two spaces is dropped together with the
// separator. With neither name left the text is "Continue watching".
TEST(ContinueTexts, LectureSubtitleKeepsTheNamesUntrimmed)
{
    const LectureTextCase cases[] = {
        {"Both", {{"source_name", "Boards"}, {"subject_name", "Cardiology"}}, "Boards \u00b7 Cardiology"},
        {"Untrimmed", {{"source_name", " Boards "}, {"subject_name", "Cardio "}}, " Boards  \u00b7 Cardio "},
        {"BlankSource", {{"source_name", "  "}, {"subject_name", "Cardiology"}}, "Cardiology"},
        {"BothBlank", {{"source_name", ""}, {"subject_name", " "}}, "Continue watching"},
        {"NoneAtAll", {{"source_name", nullptr}}, "Continue watching"},
    };
    forEachCase(cases, [](const LectureTextCase &c) {
        // The middle dot takes two bytes in UTF-8; read as Latin-1 it would become two characters
        // and the comparison would fail.
        EXPECT_EQ(ContinueSectionController::lectureSubtitleOf(c.row), QString::fromUtf8(c.subtitle));
    });
}

// ---- the time forms compared as instants

// Local time is Europe/Berlin while a test of this fixture runs; the zone is restored afterwards.
class BerlinZone {
public:
    BerlinZone()
    {
        const char *tz = std::getenv("TZ");
        // Remembers whether TZ was set at all, because an unset TZ and an empty one are different
        // settings and the destructor has to restore the right one.
        m_had = tz != nullptr;
        // The text is copied because the pointer from getenv may no longer be valid once setenv
        // replaces the variable.
        if (tz)
            m_old = tz;
        setenv("TZ", "Europe/Berlin", 1);
        // setenv changes just the environment; tzset makes the C library take up the new zone.
        tzset();
    }
    // Runs on every way out of the test's scope, also when an ASSERT returns early, so the Berlin
    // zone does not leak into later tests of the same process.
    ~BerlinZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the old zone in its own destructor while the first object is still
    // meant to hold Berlin.
    BerlinZone(const BerlinZone &) = delete;
    BerlinZone &operator=(const BerlinZone &) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

// Two separate readers of the same stored texts must agree to the millisecond, otherwise the order
// found through the database would differ from the time the app works out elsewhere.
TEST(InstantSqlTest, ReadsEveryStoredFormAsTheSameInstantAsTheTimeParser)
{
    const BerlinZone berlin;
    // Built after the zone switch, so offsets it looks up are Berlin's. One object serves all the
    // texts, so a summer offset wrongly reused for a winter text would show up as a difference of
    // one hour.
    InstantSql::LocalOffsets offsets;
    // Texts without a zone are local time. The March pair brackets the clock change: 01:59:59.999
    // is still UTC+1 and 03:00:00 is already UTC+2, so they lie one millisecond apart. The October
    // pair, 01:30 and 03:30, stays outside the hour that occurs twice.
    for (const char *text :
         {"2026-06-01T12:00:00", "2026-06-01T11:00:00Z", "2026-06-01T12:30:00+03:00", "2026-06-01 10:30:00.123456",
          "2026-03-29T01:59:59.999", "2026-03-29T03:00:00", "2026-10-25T01:30:00", "2026-10-25T03:30:00",
          "2026-12-27T06:00:00.5", "2026-01-01T00:00:00-0530", "2026-01-01T00:00:00+02", "1999-12-31T23:59:59.000Z"}) {
        SCOPED_TRACE(text);
        const std::optional<QDateTime> parsed = LocalTime::parseIso(QString::fromLatin1(text));
        // Must stop the test here, since the next line dereferences the optional.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(InstantSql::instantMs(text, offsets), parsed->toMSecsSinceEpoch());
    }
    // Near misses have to be refused, not repaired: a date alone, a day the month lacks, a
    // trailing space, a dot without digits, a seventh fraction digit and a one-digit offset.
    for (const char *bad : {"", "2026-06-01", "2026-13-01T00:00:00", "2026-02-30T00:00:00", "2026-06-01T12:00:00 ",
                            "2026-06-01T12:00:00.", "2026-06-01T12:00:00.1234567", "2026-06-01T12:00:00+2", "x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(InstantSql::instantMs(bad, offsets));
    }
}

// ---- the section over a real SQLCipher file, a window-less navigator and a catalogue fake

class ContinueSectionTest : public OfflineDbFixture {
protected:
    void SetUp() override
    {
        OfflineDbFixture::SetUp();
        // Empty URLs are enough because the tests read the route list and load no screen.
        for (const char *name : {"MainShell", "BlockHistoryScreen", "LecturePlayerScreen"})
            navigator.registerScreen(QString::fromLatin1(name), QUrl());
        // Gives the navigator one base route. In the tests below a size of 1 therefore means
        // nothing was pushed, and 2 means one screen was opened.
        navigator.replaceAll(u"MainShell"_s);
        QBankCategory category;
        category.name = u"Licensing"_s;
        category.banks = {QBankModel{1, u"step1"_s, u"Step 1"_s, 10}, QBankModel{2, u"step2"_s, u"Step 2"_s, 20}};
        QBankCategory second;
        second.name = u"Rotations"_s;
        second.banks = {QBankModel{3, u"step2"_s, u"Step 2 again"_s, 5}};
        m_category = category;
        // The categories are captured by value because the controller asks for them long after
        // SetUp's local variables are gone.
        qbank.loadCachedCategoriesResult = [category, second] {
            return std::optional(QList<QBankCategory>{category, second});
        };
    }

    void TearDown() override
    {
        // Calls to the fake that are still under way have to end before the base class tears down
        // and the members they use are destroyed.
        EXPECT_TRUE(waitUntil([this] { return qbank.pending == 0; }));
        OfflineDbFixture::TearDown();
    }

    // Hands out pointers to the fixture's members, so a controller built from this must not
    // outlive the fixture.
    AppServices services()
    {
        AppServices s;
        s.qbank = Lazy<QBankRepository>(&qbank);
        s.offlineDb = Lazy<OfflineDb>(&db());
        s.navigator = &navigator;
        s.snackbars = &snackbars;
        return s;
    }

    // Awaits a full reload before returning, so a test may read the tiles straight away; what it
    // stored before this call is already in them.
    std::unique_ptr<ContinueSectionController> section()
    {
        auto c = std::make_unique<ContinueSectionController>(services());
        waitFor(c->reload());
        EXPECT_TRUE(c->firstLoadDone());
        return c;
    }

    // Writes a minimal block row; a key in extra replaces the default of the same name. Passing
    // {"step_key", "step9"}, for instance, overrides "step1" and leaves the other defaults as they
    // are.
    void block(const QString &localId, const QString &createdAt, Json extra = Json::object())
    {
        Json row = {{"local_id", localId.toStdString()},
                    {"step_key", "step1"},
                    {"user_id", "me@x.org"},
                    {"created_at", createdAt.toStdString()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row[it.key()] = it.value();
        value(db().upsertBlock(row));
    }

    void lecture(qint64 id, const QString &title)
    {
        value(db().recordRecentLecture(id, 3, title, 1024, u"Boards"_s, u"Cardiology"_s, u"Heart"_s));
    }

    // Returns a copy, which stays usable after a later pop. The list must not be empty, which the
    // base route from SetUp ensures.
    const Navigator::Route top() const { return navigator.routes().last(); }

    FakeQBankRepository qbank;
    DialogHost dialogs;
    // Takes the address of dialogs, so dialogs has to be declared before it: it is then built
    // first and destroyed last.
    Navigator navigator{&dialogs};
    SnackbarHost snackbars;
    QBankCategory m_category;
};

TEST_F(ContinueSectionTest, NothingOpenedOrCreatedHidesTheWholeSection)
{
    // Built directly, since section() would return after the load and the state before that could
    // not be looked at.
    auto c = std::make_unique<ContinueSectionController>(services());
    EXPECT_FALSE(c->shown()); // also while the first load runs
    waitFor(c->reload());
    EXPECT_TRUE(c->firstLoadDone());
    EXPECT_FALSE(c->shown());
    EXPECT_EQ(c->tileCount(), 0);
}

TEST_F(ContinueSectionTest, OnlyABlockGivesOneTileAndALectureComesFirst)
{
    block(u"b1"_s, LocalTime::nowLocal(), {{"label", "Cardio"}, {"total_questions", 40}});
    auto c = section();
    EXPECT_TRUE(c->shown());
    EXPECT_EQ(c->tileCount(), 1);
    EXPECT_FALSE(c->hasLecture());
    EXPECT_EQ(c->blockTag(), u"RESUME"_s);
    EXPECT_EQ(c->blockTitleText(), u"Cardio"_s);
    EXPECT_EQ(c->blockSubtitleText(), u"40 questions"_s);

    lecture(7, u"Heart sounds"_s);
    // The lecture was written straight to the database, so a reload is awaited before the tiles
    // are read again.
    waitFor(c->reload());
    EXPECT_EQ(c->tileCount(), 2);
    EXPECT_EQ(c->lectureTitle(), u"Heart sounds"_s);
    EXPECT_EQ(c->lectureSubtitle(), u"Boards \u00b7 Cardiology"_s);
}

TEST_F(ContinueSectionTest, NewestBlockComparesMixedTimeFormsAsInstants)
{
    const BerlinZone berlin;
    // As text "2026-06-01T12:00:00" sorts first, but in Berlin it is 10:00 UTC.
    block(u"local-noon"_s, u"2026-06-01T12:00:00"_s);
    // The newest by instant: 11:00 UTC, against 10:00 UTC for local-noon.
    block(u"utc-eleven"_s, u"2026-06-01T11:00:00Z"_s, {{"server_id", "900"}});
    // 12:30 at +03:00 is 09:30 UTC, and the next row's 10:30 Berlin time is 08:30 UTC, so both are
    // older than utc-eleven although one has a later clock reading.
    block(u"offset"_s, u"2026-06-01T12:30:00+03:00"_s);
    block(u"micro"_s, u"2026-06-01 10:30:00.123456"_s);
    // Not a time at all. As text it sorts after every digit, so a plain text order would pick this
    // row as the newest.
    block(u"garbage"_s, u"yesterday"_s);
    auto c = section();
    ASSERT_TRUE(c->block());
    EXPECT_EQ(JsonRead::text(JsonRead::at(*c->block(), "local_id")), u"utc-eleven"_s);

    // 13:00:01.5 in Berlin is 11:00:01.5 UTC, just 1.5 seconds after utc-eleven, so a wrong offset
    // in either direction would be noticed or the wrong row chosen.
    block(u"later-local"_s, u"2026-06-01T13:00:01.5"_s);
    waitFor(c->reload());
    EXPECT_EQ(JsonRead::text(JsonRead::at(*c->block(), "local_id")), u"later-local"_s);
}

// A done block opens tab 1 and an open one tab 0. The highlighted id is the server's when it is
// non-empty; an empty or null server_id falls back to the local id.
TEST_F(ContinueSectionTest, OpenBlockPushesItsHistoryWithTabAndId)
{
    struct OpenCase {
        const char *name;
        Json extra;
        int tab;
        const char *id;
    };
    const OpenCase cases[] = {
        {"DoneWithServerId", {{"server_id", "1201"}, {"completed_at", "2026-06-01T10:00:00"}}, 1, "1201"},
        {"OpenCreatedOffline", {{"server_id", ""}}, 0, "b-local"},
        {"OpenWithoutServerId", {{"server_id", nullptr}, {"completed_at", ""}}, 0, "b-local"},
    };
    forEachCase(cases, [&](const OpenCase &c) {
        // The cases share one local id, so the table is emptied to keep what one case stored from
        // reaching the next.
        exec(u"DELETE FROM local_blocks"_s);
        block(u"b-local"_s, LocalTime::nowLocal(), c.extra);
        auto s = section();
        s->openBlock();
        // openBlock returns no task to await, so the pushed route is polled for.
        ASSERT_TRUE(waitUntil([&] { return navigator.routes().size() == 2; }));
        const Navigator::Route route = top();
        EXPECT_EQ(route.screen, u"BlockHistoryScreen"_s);
        EXPECT_EQ(route.properties.value(u"initialTab"_s).toInt(), c.tab);
        EXPECT_EQ(route.properties.value(u"highlightBlockId"_s).toString(), QString::fromLatin1(c.id));
        EXPECT_EQ(route.properties.value(u"bank"_s).value<QBankModel>().key, u"step1"_s);
        EXPECT_EQ(route.properties.value(u"category"_s).value<QBankCategory>().name, u"Licensing"_s);
        navigator.pop();
        // The next case waits for two routes, which proves a new push only if this one has really
        // gone.
        ASSERT_TRUE(waitUntil([&] { return navigator.routes().size() == 1; }));
    });
}

TEST_F(ContinueSectionTest, ABankMissingFromTheCachedCatalogueShowsTheSnackBar)
{
    // The key step9 is in neither category that SetUp offers.
    block(u"b1"_s, LocalTime::nowLocal(), {{"step_key", "step9"}});
    auto c = section();
    // The awaited form matters here: after a plain openBlock, a route count of 1 could just mean
    // the push had not happened yet.
    waitFor(c->openBlockNow());
    EXPECT_EQ(navigator.routes().size(), 1);
    EXPECT_TRUE(snackbars.isShown());
    EXPECT_EQ(snackbars.text(), u"Couldn't open that question bank."_s);

    // No cached catalogue at all: the same, and the network is never asked.
    snackbars.hide();
    // The snack bar was hidden first so that the old message cannot satisfy the second check. The
    // key is now a known one, which leaves the absent catalogue as the reason for the failure.
    exec(u"UPDATE local_blocks SET step_key = 'step1'"_s);
    waitFor(c->reload());
    qbank.loadCachedCategoriesResult = [] { return std::optional<QList<QBankCategory>>(); };
    waitFor(c->openBlockNow());
    EXPECT_TRUE(snackbars.isShown());
    EXPECT_FALSE(qbank.calls.contains(u"fetchCategories"_s));
    EXPECT_EQ(navigator.routes().size(), 1);
}

TEST_F(ContinueSectionTest, OpenLectureHandsTheItemAndItsNames)
{
    // The size and the subject are left out on purpose; the checks below expect them to be missing
    // from the route.
    value(db().recordRecentLecture(42, 5, u"Murmurs"_s, std::nullopt, u"Boards"_s, std::nullopt, u"Valves"_s));
    auto c = section();
    c->openLecture();
    ASSERT_TRUE(waitUntil([&] { return navigator.routes().size() == 2; }));
    const Navigator::Route route = top();
    EXPECT_EQ(route.screen, u"LecturePlayerScreen"_s);
    const QVariantMap item = route.properties.value(u"item"_s).toMap();
    EXPECT_EQ(item.value(u"lecture_id"_s).toLongLong(), 42);
    EXPECT_EQ(item.value(u"n"_s).toLongLong(), 5);
    EXPECT_EQ(item.value(u"title"_s).toString(), u"Murmurs"_s);
    // Tested with isValid because an absent value would convert to 0 and look like a real size.
    EXPECT_FALSE(item.value(u"size_byte"_s).isValid());
    EXPECT_EQ(route.properties.value(u"source"_s).toString(), u"Boards"_s);
    EXPECT_FALSE(route.properties.value(u"subject"_s).isValid());
    EXPECT_EQ(route.properties.value(u"chapter"_s).toString(), u"Valves"_s);

    // Closing the player reloads: a lecture opened meanwhile shows.
    lecture(43, u"Gallops"_s);
    // The lecture is stored before the pop, because the reload that follows the player's closing
    // reads the database at that point. The test calls no reload itself.
    navigator.pop();
    EXPECT_TRUE(waitUntil([&] { return c->lectureTitle() == u"Gallops"_s; }));
}

TEST_F(ContinueSectionTest, WithoutALecturePlayerTheLectureTileOpensNothing)
{
    lecture(42, u"Murmurs"_s);
    // Declared before the controller, so it outlives the controller that holds its address.
    Navigator bare{&dialogs};
    bare.registerScreen(u"MainShell"_s, QUrl());
    bare.replaceAll(u"MainShell"_s);
    AppServices s = services();
    s.navigator = &bare;
    ContinueSectionController c(s);
    waitFor(c.reload());
    waitFor(c.openLectureNow());
    EXPECT_EQ(bare.routes().size(), 1);
}

TEST_F(ContinueSectionTest, ReloadsAfterTheHistoryClosesAndOnEveryTick)
{
    // Fixed dates one day apart make each later block the newest, whatever the day the test runs
    // on.
    block(u"b1"_s, u"2026-06-01T10:00:00"_s, {{"label", "First"}});
    auto c = section();
    c->openBlock();
    ASSERT_TRUE(waitUntil([&] { return navigator.routes().size() == 2; }));
    block(u"b2"_s, u"2026-06-02T10:00:00"_s, {{"label", "Second"}});
    navigator.pop();
    EXPECT_TRUE(waitUntil([&] { return c->blockTitleText() == u"Second"_s; }));

    block(u"b3"_s, u"2026-06-03T10:00:00"_s, {{"label", "Third"}});
    // The counter is static and keeps its value from earlier tests, so the checks are relative to
    // it.
    const int before = ContinueSectionController::refreshTick();
    ContinueSectionController::refresh();
    EXPECT_EQ(ContinueSectionController::refreshTick(), before + 1);
    EXPECT_TRUE(waitUntil([&] { return c->blockTitleText() == u"Third"_s; }));

    // With no section alive only the counter moves.
    c.reset();
    // The controller is already destroyed, so this call must not reach it.
    ContinueSectionController::refresh();
    EXPECT_EQ(ContinueSectionController::refreshTick(), before + 2);
}

TEST_F(ContinueSectionTest, AFailedReadKeepsTheRowsShownAndIsLogged)
{
    block(u"b1"_s, LocalTime::nowLocal(), {{"label", "Kept"}});
    lecture(1, u"Kept lecture"_s);
    auto c = section();
    ASSERT_EQ(c->tileCount(), 2);

    LogCapture log;
    // Losing one of the two tables makes the load fail as a whole; both tiles must stay as they
    // were, not just the one whose table still exists.
    exec(u"DROP TABLE recent_lectures"_s);
    waitFor(c->reload());
    EXPECT_EQ(c->tileCount(), 2);
    EXPECT_EQ(c->blockTitleText(), u"Kept"_s);
    EXPECT_EQ(c->lectureTitle(), u"Kept lecture"_s);
    EXPECT_TRUE(log.all().contains(u"[ContinueSection] load failed: "_s)) << log.all().toStdString();
}

TEST_F(ContinueSectionTest, WithoutAnOpenDatabaseTheFirstLoadHidesTheSection)
{
    AppServices s = services();
    s.offlineDb = nullptr;
    ContinueSectionController c(s);
    LogCapture log;
    waitFor(c.reload());
    // A failed first load still counts as done. There are no earlier rows to keep, so the section
    // stays hidden.
    EXPECT_TRUE(c.firstLoadDone());
    EXPECT_FALSE(c.shown());
    EXPECT_TRUE(log.all().contains(u"[ContinueSection] load failed"_s));
}

TEST_F(ContinueSectionTest, OnlyTheNewestOfOverlappingLoadsApplies)
{
    block(u"b1"_s, LocalTime::nowLocal(), {{"label", "One"}});
    auto c = section();
    // Attached after section() has loaded, so that load's signal is not counted.
    QSignalSpy changes(c.get(), &ContinueSectionController::changed);
    // QCoro tasks start running when called, so both loads are under way before either is awaited.
    QCoro::Task<> older = c->reload();
    QCoro::Task<> newer = c->reload();
    waitFor(std::move(older));
    waitFor(std::move(newer));
    // The older one read first but was overtaken: only the newest applied its rows.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(c->blockTitleText(), u"One"_s);
}
} // namespace
