/*
 * Checks the home page's rules, its controller and its accuracy ring. The rules are static
 * functions fed from tables: greeting, date, name, number, streak and week texts. The controller
 * tests use a settable clock and fakes that answer on a later turn, so the state during a load can
 * be looked at as well as the result. The ring is painted into an image, and single pixels on its
 * circle are read back.
 */
#include "features/home/presentation/home_controller.h"
#include "features/home/widgets/ring_painter.h"

#include "core/app_services.h"
#include "core/auth/session_manager.h"
#include "core/state/user_prefs.h"
#include "core/storage/secure_store.h"

#include <QImage>
#include <QPainter>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/case_table.h"
#include "support/fake_flashcard_repository.h"
#include "support/fake_secure_store.h"
#include "support/fake_stats_repository.h"
#include "support/wait_for.h"

namespace {
using namespace Qt::StringLiterals;

// Keeps the order and any duplicates as given, which matters because one rule below takes a day's
// first entry and another adds them up.
QList<DayStat> days(std::initializer_list<std::pair<const char *, qint64>> entries)
{
    QList<DayStat> list;
    for (const auto &[date, answered] : entries)
        list.append(DayStat{QString::fromLatin1(date), answered});
    return list;
}

// ---- the header's rules

struct GreetingCase {
    const char *name;
    int hour;
    const char *greeting;
};
// The hours sit on both sides of each limit: 11 and 12, then 16 and 17. Midnight counts as
// morning.
const GreetingCase kGreetings[] = {
    {"Eleven", 11, "Good morning"},    {"Noon", 12, "Good afternoon"},  {"Sixteen", 16, "Good afternoon"},
    {"Seventeen", 17, "Good evening"}, {"Midnight", 0, "Good morning"},
};

TEST(HomeRules, GreetingByTheLocalHour)
{
    forEachCase(kGreetings, [](const GreetingCase &c) {
        EXPECT_EQ(HomeController::greeting(c.hour), QString::fromLatin1(c.greeting));
    });
}

// The texts are fixed English whatever the system's language is, and the day has no leading zero,
// as in "5 Mar".
TEST(HomeRules, DateLabelInFixedEnglishWithoutLeadingZero)
{
    EXPECT_EQ(HomeController::todayLabel(QDate(2024, 3, 5)), u"Tue, 5 Mar"_s);
    EXPECT_EQ(HomeController::todayLabel(QDate(2026, 12, 27)), u"Sun, 27 Dec"_s);
    EXPECT_EQ(HomeController::todayLabel(QDate(2025, 9, 1)), u"Mon, 1 Sep"_s);
}

struct EmailCase {
    const char *name;
    const char *email;
    const char *firstName;
    const char *initials;
};
// The part before the @ is split at dots, underscores and hyphens. The first name is the first
// piece with its first letter raised and the rest left alone. Initials come from the first two
// pieces, or from the first two letters of a single one. An empty piece among the first two gives
// "T": "a..b" splits into "a", nothing and "b", so its second piece is empty.
const EmailCase kEmails[] = {
    {"DotSeparated", "alpha.beta@x.org", "Alpha", "AB"},
    {"OneToken", "gamma@x.org", "Gamma", "GA"},
    {"OneLetter", "g@x.org", "G", "G"},
    {"Underscore", "jane_doe@x.org", "Jane", "JD"},
    {"Hyphen", "li-wei@x.org", "Li", "LW"},
    {"RestUnchanged", "mCdonald@x.org", "MCdonald", "MC"},
    {"NoAtSign", "solo", "Solo", "SO"},
    {"LeadingDot", ".hidden@x.org", "", "T"},
    {"TwoSeparators", "a..b@x.org", "A", "T"},
    {"EmptyLocalPart", "@x.org", "", "T"},
    {"TrailingSeparator", "anna.@x.org", "Anna", "T"},
};

TEST(HomeRules, FirstNameAndInitialsOfTheAddress)
{
    forEachCase(kEmails, [](const EmailCase &c) {
        EXPECT_EQ(HomeController::firstName(QString::fromLatin1(c.email)), QString::fromLatin1(c.firstName));
        EXPECT_EQ(HomeController::initials(QString::fromLatin1(c.email)), QString::fromLatin1(c.initials));
    });
}

// The values straddle the first separator, 999 and 1000. The minus sign is not counted as a digit,
// so -1234 becomes "-1,234".
TEST(HomeRules, CommaGroupsOfThree)
{
    EXPECT_EQ(HomeController::comma(0), u"0"_s);
    EXPECT_EQ(HomeController::comma(999), u"999"_s);
    EXPECT_EQ(HomeController::comma(1000), u"1,000"_s);
    EXPECT_EQ(HomeController::comma(1234567), u"1,234,567"_s);
    EXPECT_EQ(HomeController::comma(-1234), u"-1,234"_s);
}

struct RingCase {
    const char *name;
    double accuracy;
    HomeController::Tone tone;
    const char *label;
};
// The colour limits are 50 and 70 and apply to the unrounded value, so label and colour can seem
// to disagree: 69.6 is shown as "70%" but stays amber, and 49.99 is shown as "50%" but stays red.
const RingCase kRings[] = {
    {"JustBelowHalf", 49.99, HomeController::Red, "50%"},
    {"Half", 50.0, HomeController::Amber, "50%"},
    {"AmberShownAsSeventy", 69.6, HomeController::Amber, "70%"},
    {"Seventy", 70.0, HomeController::Green, "70%"},
    {"HalfRoundsUp", 72.5, HomeController::Green, "73%"},
    {"AboveHundredClamped", 120.0, HomeController::Green, "100%"},
    {"NegativeClamped", -5.0, HomeController::Red, "0%"},
};

TEST(HomeRules, RingColourFromTheUnroundedClampedAccuracy)
{
    forEachCase(kRings, [](const RingCase &c) {
        // The tone is given an already clamped value, while the label function is given the raw
        // one and has to clamp it itself.
        EXPECT_EQ(HomeController::toneOf(std::clamp(c.accuracy, 0.0, 100.0)), c.tone);
        EXPECT_EQ(HomeController::accuracyLabel(c.accuracy), QString::fromLatin1(c.label));
    });
}

struct StreakCase {
    const char *name;
    QList<DayStat> days;
    int streak;
};

// The count starts today, or yesterday when today has no answers yet, and stops at the first day
// without answers. A day not yet practised therefore does not end a streak before it is over.
TEST(HomeRules, StreakCountsCalendarDaysBackFromToday)
{
    const QDate today(2026, 6, 10);
    QList<DayStat> hundred;
    // One hundred days in a row, today included, to reach beyond the limit of 90.
    for (int i = 0; i < 100; ++i)
        hundred.append(DayStat{HomeController::dayKey(today.addDays(-i)), 3});
    // GapEndsIt traced: 10 and 9 June count, 8 June is missing, so the result is 2 and the 9
    // answers of 7 June are never reached. In DuplicatesAddUp the two entries for 9 June, one with
    // a time attached, sum to 0 + 1, which makes the day active.
    const StreakCase cases[] = {
        {"YesterdayAndTheDayBefore", days({{"2026-06-09", 4}, {"2026-06-08", 2}}), 2},
        {"TodayOnly", days({{"2026-06-10", 1}}), 1},
        {"NothingTodayNorYesterday", days({{"2026-06-08", 5}}), 0},
        {"GapEndsIt", days({{"2026-06-10", 1}, {"2026-06-09", 1}, {"2026-06-07", 9}}), 2},
        {"DuplicatesAddUp", days({{"2026-06-09T00:00:00", 0}, {"2026-06-09", 1}}), 1},
        {"ZeroDayBreaks", days({{"2026-06-09", 0}, {"2026-06-08", 3}}), 0},
        {"HundredDaysCapped", hundred, 90},
        {"Empty", {}, 0},
    };
    forEachCase(cases, [&](const StreakCase &c) { EXPECT_EQ(HomeController::computeStreak(c.days, today), c.streak); });
}

// Local time is Europe/Berlin for the daylight-saving cases; the zone is restored afterwards.
class BerlinTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        m_had = tz != nullptr;
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (tz)
            m_old = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    // Runs even when an ASSERT ended the test body early, so the zone is restored in that case
    // too. An unset TZ is removed again, not set to an empty text.
    void TearDown() override
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST_F(BerlinTime, StreakAndWeekMeetEachDayOnceAcrossTheClockChange)
{
    // 00:30 on the Monday after the clocks went forward (Sunday 29 March 2026 had 23 hours): stepping back by
    // 86,400 s would land on Saturday 23:30 and skip the Sunday.
    const QDateTime now = QDateTime::fromString(u"2026-03-29T22:30:00Z"_s, Qt::ISODate).toLocalTime();
    // 22:30 UTC is 00:30 on the 30th at UTC+2. These two checks make sure the zone took effect; in
    // another zone the rest could pass without testing the clock change.
    ASSERT_EQ(now.date(), QDate(2026, 3, 30));
    ASSERT_EQ(now.addSecs(-86400).date(), QDate(2026, 3, 28));

    const QList<DayStat> active = days({{"2026-03-30", 1}, {"2026-03-29", 2}, {"2026-03-28", 3}});
    EXPECT_EQ(HomeController::computeStreak(active, now.date()), 3);
    // The week runs from the oldest day to today, so index 0 is 24 March and index 6 is 30 March.
    const QList<QDate> week = HomeController::last7(now.date());
    ASSERT_EQ(week.size(), 7);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(week.at(k), QDate(2026, 3, 24 + k));

    // The autumn change (25 October 2026 has 25 hours) neither repeats a day.
    const QDateTime autumn = QDateTime::fromString(u"2026-10-25T23:30:00Z"_s, Qt::ISODate).toLocalTime();
    // 23:30 UTC is 00:30 the next day, as Berlin is back at UTC+1.
    ASSERT_EQ(autumn.date(), QDate(2026, 10, 26));
    const QList<QDate> autumnWeek = HomeController::last7(autumn.date());
    // Index 6 would be today, 26 October, so 5 is the 25-hour Sunday and 4 the Saturday before it.
    EXPECT_EQ(autumnWeek.at(5), QDate(2026, 10, 25));
    EXPECT_EQ(autumnWeek.at(4), QDate(2026, 10, 24));
}

struct CellCase {
    const char *name;
    qint64 count;
    double fill;
    bool white;
    const char *text;
};
// The fill steps up at 1, 15, 40 and 80 answers, and each step is tested on both sides. The text
// turns white from 40 on. Zero shows no number, and 100 or more shows "99+".
const CellCase kCells[] = {
    {"Zero", 0, 0.0, false, ""},           {"One", 1, 0.25, false, "1"},          {"Fourteen", 14, 0.25, false, "14"},
    {"Fifteen", 15, 0.55, false, "15"},    {"ThirtyNine", 39, 0.55, false, "39"}, {"Forty", 40, 0.82, true, "40"},
    {"SeventyNine", 79, 0.82, true, "79"}, {"Eighty", 80, 1.0, true, "80"},       {"NinetyNine", 99, 1.0, true, "99"},
    {"Hundred", 100, 1.0, true, "99+"},
};

TEST(HomeRules, AnsweredOnTakesTheFirstEntryOfTheDay)
{
    const QList<DayStat> list = days({{"2026-06-09", 7}, {"2026-06-09", 5}, {"2026-06-10T08:00:00", 3}});
    // Gives 7, not 12: duplicates are not added up here, unlike in the streak.
    EXPECT_EQ(HomeController::answeredOn(QDate(2026, 6, 9), list), 7);
    EXPECT_EQ(HomeController::answeredOn(QDate(2026, 6, 10), list), 3);
    EXPECT_EQ(HomeController::answeredOn(QDate(2026, 6, 8), list), 0);
}

// ---- the controller against fakes answering on a later turn

class HomeControllerTest : public ::testing::Test {
protected:
    AppServices services()
    {
        AppServices s;
        s.stats = Lazy<StatsRepository>(&stats);
        s.flashcards = Lazy<FlashcardRepository>(&cards);
        s.userPrefs = &prefs;
        return s;
    }

    std::unique_ptr<HomeController> controller()
    {
        auto c = std::make_unique<HomeController>(services());
        // The clock reads the member at each call, so a test moves time by assigning to now.
        c->setClock([this] { return now; });
        c->setTabSwitcher([this](int tab) { switched.append(tab); });
        // Logged as -1 in the same list as the tab numbers, so one comparison covers both calls
        // and their order.
        c->setSegmentOpener([this] { switched.append(-1); });
        return c;
    }

    // The totals and the days are set independently, so they need not add up.
    static AnalyticsData analytics(qint64 answered, double accuracy, QList<DayStat> byDay, qint64 blocks = 3)
    {
        AnalyticsData a;
        a.overall.answered = answered;
        a.overall.accuracy = accuracy;
        a.overall.blocksDone = blocks;
        a.byDay = std::move(byDay);
        return a;
    }

    QDateTime now{QDate(2026, 6, 10), QTime(9, 30)};
    FakeStatsRepository stats;
    FakeFlashcardRepository cards;
    FakeSecureStore backend;
    // The store refers to backend and the preferences refer to the store, so the three must stay
    // declared in this order.
    SecureStore store{backend};
    UserPrefs prefs{store};
    QList<int> switched;
};

TEST_F(HomeControllerTest, BothRequestsAreInFlightTogetherAndPublishedWhenBothAreIn)
{
    stats.getAnalyticsResult = [] { return analytics(1234, 69.6, days({{"2026-06-09", 20}, {"2026-06-10", 45}})); };
    cards.getStatsResult = [] { return AnkingStats{.due = 1, .dueReviews = 1, .newCards = 0}; };
    auto home = controller();

    // The task runs up to its first suspension when called and is deliberately not awaited yet, so
    // the loading state can be checked first.
    QCoro::Task<> load = home->load();
    // Neither fake has answered yet, both were asked: the requests run at the same time.
    EXPECT_EQ(stats.calls, QStringList{u"getAnalytics"_s});
    EXPECT_EQ(cards.calls, QStringList{u"getStats"_s});
    EXPECT_EQ(stats.received.first().arguments, (QVariantList{u"all"_s}));
    EXPECT_EQ(cards.received.first().arguments, (QVariantList{20, u"all"_s, u"all"_s}));
    EXPECT_TRUE(home->loading());
    EXPECT_EQ(home->flashTitle(), u"Checking flashcards\u2026"_s);
    EXPECT_EQ(home->flashSubtitle(), u" "_s);
    // No figure for the week is shown before the statistics are in.
    EXPECT_FALSE(home->showWeekPill());

    waitFor(std::move(load));
    EXPECT_FALSE(home->loading());
    EXPECT_FALSE(home->hasError());
    EXPECT_FALSE(home->heroEmpty());
    EXPECT_EQ(home->accuracyText(), u"70%"_s);
    EXPECT_EQ(home->ringTone(), HomeController::Amber);
    // The ring takes a fraction: 69.6 percent becomes 0.696, not the rounded 0.70 that the text
    // shows.
    EXPECT_DOUBLE_EQ(home->ringProgress(), 0.696);
    EXPECT_EQ(home->answeredText(), u"1,234"_s);
    // Both 9 and 10 June have answers and 8 June has none, hence two days.
    EXPECT_EQ(home->streakValue(), u"2 days"_s);
    EXPECT_EQ(home->streakLabel(), u"current streak"_s);
    EXPECT_EQ(home->blocksText(), u"3"_s);
    EXPECT_EQ(home->flashTitle(), u"1 flashcard due"_s);
    EXPECT_EQ(home->flashSubtitle(), u"1 review  \u00b7  0 new"_s);
    EXPECT_TRUE(home->showWeekPill());
    // The sum of the week's days, 20 + 45, and not the overall total of 1234.
    EXPECT_EQ(home->weekPill(), u"65 Qs this week"_s);

    const QList<WeekDayRow> &week = home->weekRows().rows();
    ASSERT_EQ(week.size(), 7);
    EXPECT_EQ(week.first().day, u"2026-06-04"_s);
    EXPECT_EQ(week.last().weekday, u"Wed"_s);
    EXPECT_TRUE(week.last().today);
    EXPECT_EQ(week.last().border, WeekDayRow::accentBorder);
    // Today's 45 answers are past the limit of 40 for white text; the 20 of 9 June, at index 5,
    // are below it.
    EXPECT_TRUE(week.last().whiteText);
    EXPECT_EQ(week.at(5).countText, u"20"_s);
    EXPECT_FALSE(week.at(5).whiteText);
    // Index 4 is 8 June, a day without answers: it gets the plain border and no dot.
    EXPECT_EQ(week.at(4).border, WeekDayRow::themeBorder);
    EXPECT_FALSE(week.at(4).activeDot);
}

TEST_F(HomeControllerTest, NoneForBothGivesTheEmptyStatesAndNoError)
{
    // Neither fake has a result function set, so both requests end without data, which has to read
    // as empty and not as a failure.
    auto home = controller();
    waitFor(home->load());
    EXPECT_FALSE(home->hasError());
    EXPECT_TRUE(home->heroEmpty());
    EXPECT_EQ(home->streakValue(), u"\u2014"_s);
    EXPECT_EQ(home->streakLabel(), u"no streak yet"_s);
    EXPECT_EQ(home->flashTitle(), u"All caught up"_s);
    EXPECT_EQ(home->flashSubtitle(), u"No flashcards due right now"_s);
    EXPECT_FALSE(home->flashDue());
    EXPECT_FALSE(home->showWeekPill());
    // The week has its seven rows even without data, and today is still marked.
    ASSERT_EQ(home->weekRows().rows().size(), 7);
    EXPECT_TRUE(home->weekRows().rows().last().todayDot);

    // The caught-up tile does nothing when pressed; the practice tile opens the bank list.
    home->studyFlashcards();
    EXPECT_TRUE(switched.isEmpty());
    home->practice();
    EXPECT_EQ(switched, QList<int>{1});
}

TEST_F(HomeControllerTest, AReloadKeepsThePreviousCountsForTheIconAndAction)
{
    cards.getStatsResult = [] { return AnkingStats{.due = 2, .dueReviews = 2, .newCards = 0}; };
    auto home = controller();
    waitFor(home->load());
    EXPECT_EQ(home->flashTitle(), u"2 flashcards due"_s);
    EXPECT_EQ(home->flashSubtitle(), u"2 reviews  \u00b7  0 new"_s);

    cards.getStatsResult = nullptr;
    QCoro::Task<> reload = home->load();
    // The title already says it is checking, but the tile still acts on the old count of 2 until
    // the new answer is in.
    EXPECT_TRUE(home->flashDue());
    EXPECT_EQ(home->flashTitle(), u"Checking flashcards\u2026"_s);
    home->studyFlashcards();
    // Tab 2 is switched to first, then the segment opener is called. The reverse order would fail
    // this check.
    EXPECT_EQ(switched, (QList<int>{2, -1}));
    waitFor(std::move(reload));
    // The second load brought no data, so the old counts are cleared and not kept for good.
    EXPECT_FALSE(home->flashDue());
    EXPECT_EQ(home->flashTitle(), u"All caught up"_s);
}

TEST_F(HomeControllerTest, HeaderFollowsTheDisplayNameAndTheClock)
{
    auto home = controller();
    EXPECT_EQ(home->title(), u"Good morning"_s);
    // With no display name set, the avatar falls back to "T".
    EXPECT_EQ(home->avatarText(), u"T"_s);
    EXPECT_EQ(home->dateLabel(), u"Wed, 10 Jun"_s);

    waitFor(prefs.setUsername(u"Maria Lopez"_s));
    EXPECT_EQ(home->title(), u"Good morning, Maria Lopez"_s);
    EXPECT_EQ(home->avatarText(), prefs.initials());

    now = QDateTime(QDate(2026, 6, 11), QTime(17, 0));
    // Moving the clock changes nothing by itself; recompute asks it again and rebuilds the
    // greeting, the date and the week.
    home->recompute();
    EXPECT_EQ(home->title(), u"Good evening, Maria Lopez"_s);
    EXPECT_EQ(home->dateLabel(), u"Thu, 11 Jun"_s);
    EXPECT_EQ(home->weekRows().rows().last().day, u"2026-06-11"_s);
}

TEST_F(HomeControllerTest, ZeroAccuracyWithAnswersDrawsOnlyTheTrack)
{
    stats.getAnalyticsResult = [] { return analytics(5, 0.0, {}); };
    auto home = controller();
    waitFor(home->load());
    // The empty state depends on the number of answers, not on the accuracy: five wrong answers
    // are still data.
    EXPECT_FALSE(home->heroEmpty());
    EXPECT_EQ(home->accuracyText(), u"0%"_s);
    EXPECT_DOUBLE_EQ(home->ringProgress(), 0.0);
    EXPECT_EQ(home->ringTone(), HomeController::Red);
}

TEST_F(HomeControllerTest, WeekCellsStepAtOneFifteenFortyAndEighty)
{
    auto home = controller();
    forEachCase(kCells, [&](const CellCase &c) {
        // The reference to the case is good here because the load is awaited before the case ends.
        // The total is one more than the day's count, so it stays above zero for the Zero case as
        // well.
        stats.getAnalyticsResult = [&c] { return analytics(c.count + 1, 80, days({{"2026-06-09", c.count}})); };
        waitFor(home->load());
        // The clock stands at 10 June, so 9 June is the second last of the seven cells.
        const WeekDayRow cell = home->weekRows().rows().at(5);
        EXPECT_DOUBLE_EQ(cell.fill, c.fill);
        EXPECT_EQ(cell.whiteText, c.white);
        EXPECT_EQ(cell.countText, QString::fromLatin1(c.text));
        EXPECT_EQ(cell.smallText, c.count >= 100);
        EXPECT_EQ(cell.activeDot, c.count >= 1);
        EXPECT_EQ(cell.border, c.count == 0 ? WeekDayRow::themeBorder : WeekDayRow::noBorder);
    });
}

// ---- the ring, painted for real

QImage paintRing(double progress, qreal side = 96)
{
    RingPainter ring;
    // Track and arc colours lie far apart in green and blue, so a pixel can be told by simple
    // limits even where its colour is slightly blended.
    ring.setTrackColor(QColor(0x20, 0x20, 0xF0));
    ring.setArcColor(QColor(0x10, 0xC0, 0x10));
    ring.setProgress(progress);
    const int px = static_cast<int>(side);
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without this fill the checks for empty pixels would
    // mean nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ring.paintRing(&painter, side);
    // The painter has to finish with the image before the image is returned.
    painter.end();
    return image;
}

// The pixel on the ring's circle at the given clock angle (degrees clockwise from twelve).
QColor onCircle(const QImage &image, double degrees)
{
    const double side = image.width();
    // The stroke lies inside the area, so its middle is half a stroke in from the edge. With a
    // side of 96, 90 degrees gives x = 48 + radius and y = 48. The cosine is subtracted because y
    // grows downwards in an image.
    const double radius = (side - RingPainter::kStroke) / 2.0;
    const double a = degrees * M_PI / 180.0;
    return image.pixelColor(int(std::lround(side / 2 + radius * std::sin(a))),
                            int(std::lround(side / 2 - radius * std::cos(a))));
}

bool isArc(const QColor &c)
{
    return c.green() > 150 && c.blue() < 80;
}

// A transparent pixel is neither track nor arc, as its green and blue are both 0, so a gap in the
// ring fails either check.
bool isTrack(const QColor &c)
{
    return c.blue() > 150 && c.green() < 80;
}

TEST(RingPainterTest, ArcRunsClockwiseFromTwelveOverTheTrack)
{
    // A quarter covers 0 to 90 degrees; the samples at 10, 45 and 80 keep clear of its ends, where
    // the colours may blend.
    const QImage quarter = paintRing(0.25);
    EXPECT_TRUE(isArc(onCircle(quarter, 10)));
    EXPECT_TRUE(isArc(onCircle(quarter, 45)));
    EXPECT_TRUE(isArc(onCircle(quarter, 80)));
    EXPECT_TRUE(isTrack(onCircle(quarter, 135)));
    EXPECT_TRUE(isTrack(onCircle(quarter, 270))); // nine o'clock: counter-clockwise would have put the arc here
    // The centre stays empty and the ring lies inside the area.
    EXPECT_EQ(quarter.pixelColor(48, 48).alpha(), 0);
    EXPECT_EQ(quarter.pixelColor(0, 0).alpha(), 0);

    // A progress above 1 has to draw one closed circle; 350 degrees shows that it reaches all the
    // way round.
    const QImage full = paintRing(1.5);
    for (double deg : {0.0, 90.0, 180.0, 270.0, 350.0})
        EXPECT_TRUE(isArc(onCircle(full, deg))) << deg;
}

TEST(RingPainterTest, NothingButTheTrackForNoProgress)
{
    // Taken as an angle, -0.3 would be an arc of 108 degrees backwards, from 360 down to 252, so
    // the sample at 300 would catch it.
    for (double progress : {0.0, -0.3}) {
        const QImage image = paintRing(progress);
        for (double deg : {0.0, 45.0, 180.0, 300.0})
            EXPECT_TRUE(isTrack(onCircle(image, deg))) << progress << " at " << deg;
    }
}

TEST(RingPainterTest, RepaintsOnlyOnAChange)
{
    RingPainter ring;
    ring.setProgress(0.5);
    ring.setArcColor(Qt::green);
    ring.setTrackColor(Qt::gray);
    // The first settings may each have caused a repaint, so the count is taken after them and
    // compared relatively.
    const int painted = ring.repaints();
    // Setting the same values again must not ask for another paint; the change to 0.6 below asks
    // for exactly one.
    ring.setProgress(0.5);
    ring.setArcColor(Qt::green);
    ring.setTrackColor(Qt::gray);
    EXPECT_EQ(ring.repaints(), painted);
    ring.setProgress(0.6);
    EXPECT_EQ(ring.repaints(), painted + 1);
}
} // namespace
