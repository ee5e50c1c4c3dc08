#include "features/flashcards/services/flashcard_service.h"
#include "features/stats/services/stats_service.h"

#include <QDate>

#include <gtest/gtest.h>

#include "deck_routes.h"
#include "demo_banks.h"
#include "qbank_routes.h"
#include "support/case_table.h"
#include "support/study_rig.h"
#include "support/sync_client_rig.h"
#include "support/wait_for.h"

namespace {
using namespace Qt::StringLiterals;

// The analytics and the flashcard counters the Home tab reads: from the local study service over TLS, computed from
// the demo account's answers, and read strictly from scripted answers.
class HomeFiguresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        study.startHosts();
        qbank.install(study.primary);
        qbank.install(study.fallback);
        DeckRoutes::install(study.backend);
        qbank.addDemoAccount(StudyRig::demoEmail);
        client.startClient();
    }

    std::optional<AnalyticsData> analytics(const QString &step)
    {
        StatsService::Dependencies deps;
        deps.api = client.api.get();
        StatsService stats(deps);
        auto result = ::waitFor(stats.getAnalytics(step));
        EXPECT_TRUE(result.has_value());
        return result ? *result : std::nullopt;
    }

    std::optional<AnkingStats> counters()
    {
        FlashcardService cards(FlashcardService::Dependencies{client.api.get()});
        auto result = ::waitFor(cards.getStats());
        EXPECT_TRUE(result.has_value());
        return result ? *result : std::nullopt;
    }

    QByteArray lastTarget(const QString &path) const
    {
        QByteArray target;
        for (const ReceivedRequest &r : study.primary.received())
            if (r.path == path)
                target = r.rawTarget;
        return target;
    }

    StudyRig study;
    QbankRoutes qbank{study.backend, DemoBanks::generate(120)};
    SyncClientRig client{study};
};

TEST_F(HomeFiguresTest, AnalyticsOfAllBanksComeFromTheDemoAccountsAnswers)
{
    const std::optional<AnalyticsData> all = analytics(u"all"_s);
    ASSERT_TRUE(all);
    EXPECT_EQ(lastTarget(u"/api/analytics"_s), QByteArray("/api/analytics?step=all"));
    EXPECT_GT(all->overall.answered, 0);
    EXPECT_GT(all->overall.blocksDone, 0);
    EXPECT_GE(all->overall.accuracy, 0.0);
    EXPECT_LE(all->overall.accuracy, 100.0);
    ASSERT_FALSE(all->byDay.isEmpty());
    qint64 perDay = 0;
    for (const DayStat &d : all->byDay)
        perDay += d.answered;
    EXPECT_EQ(perDay, all->overall.answered);
    EXPECT_EQ(all->byDay.last().date, QDate::currentDate().toString(Qt::ISODate));

    // The demo account answered in step1 only.
    const std::optional<AnalyticsData> step1 = analytics(u"step1"_s);
    ASSERT_TRUE(step1);
    EXPECT_EQ(step1->overall.answered, all->overall.answered);
    const std::optional<AnalyticsData> step3 = analytics(u"step3"_s);
    ASSERT_TRUE(step3);
    EXPECT_EQ(step3->overall.answered, 0);
    EXPECT_TRUE(step3->byDay.isEmpty());
}

struct ShapeCase {
    const char *name;
    int status;
    const char *body;
    bool parses;
};

TEST_F(HomeFiguresTest, AnalyticsAreReadStrictlyWhateverTheStatus)
{
    const ShapeCase cases[] = {
        {"IntegerAccuracy", 200, R"({"overall": {"answered": 3, "accuracy": 72}})", true},
        {"RealAnswered", 200, R"({"overall": {"answered": 72.0}})", false},
        {"TextCorrect", 200, R"({"overall": {"correct": "4"}})", false},
        {"DayNotAnObject", 200, R"({"by_day": [1]})", false},
        {"DaysAnObject", 200, R"({"by_day": {}})", false},
        {"DayDateNumber", 200, R"({"by_day": [{"date": 20240305, "answered": 1}]})", false},
        {"NullsAreDefaults", 200, R"({"overall": null, "by_day": null, "status_counts": null})", true},
        {"ErrorObject", 404, R"({"error": "not_found"})", true},
        {"List", 200, "[1, 2]", false},
        {"NotJson", 200, "<html>", false},
        {"ServerError", 500, "{}", false},
    };
    forEachCase(cases, [&](const ShapeCase &c) {
        study.primary.script("GET", u"/api/analytics"_s, ScriptedAnswer{c.status, {}, QByteArray(c.body)}, 1);
        const std::optional<AnalyticsData> read = analytics(u"all"_s);
        EXPECT_EQ(read.has_value(), c.parses);
    });

    study.primary.script("GET", u"/api/analytics"_s,
                         ScriptedAnswer{200, {}, QByteArray(R"({"overall": {"accuracy": 72, "answered": 9},
                             "blocks_timeline": [{"score": 50.5, "total": 2}]})")},
                         1);
    const std::optional<AnalyticsData> read = analytics(u"all"_s);
    ASSERT_TRUE(read);
    EXPECT_DOUBLE_EQ(read->overall.accuracy, 72.0);
    EXPECT_EQ(read->overall.answered, 9);
    EXPECT_EQ(read->statusCounts, StatusCounts{});
    ASSERT_EQ(read->blocksTimeline.size(), 1);
    EXPECT_EQ(read->blocksTimeline.first().label, u"Block"_s);
    EXPECT_DOUBLE_EQ(read->blocksTimeline.first().score, 50.5);
}

TEST_F(HomeFiguresTest, CountersWithTheDefaultFilterAndLimit)
{
    const std::optional<AnkingStats> read = counters();
    ASSERT_TRUE(read);
    const QByteArray target = lastTarget(u"/api/anking/stats"_s);
    EXPECT_TRUE(target.contains("step=all")) << target.toStdString();
    EXPECT_TRUE(target.contains("subject=all")) << target.toStdString();
    EXPECT_TRUE(target.contains("daily_limit=20")) << target.toStdString();
    const nlohmann::ordered_json expected = DeckRoutes::statsFor(u"all"_s, u"all"_s, 20);
    EXPECT_EQ(read->due, expected["due"].get<qint64>());
    EXPECT_EQ(read->dueReviews, expected["due_reviews"].get<qint64>());
    EXPECT_EQ(read->newCards, expected["new_cards"].get<qint64>());
    EXPECT_EQ(read->total, expected["total"].get<qint64>());
    EXPECT_GT(read->due, 0);
}

TEST_F(HomeFiguresTest, CountersReadStrictly)
{
    study.primary.script("GET", u"/api/anking/stats"_s, ScriptedAnswer{200, {}, QByteArray("{}")}, 1);
    const std::optional<AnkingStats> empty = counters();
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, AnkingStats{});
    EXPECT_EQ(empty->dailyLimit, 20);

    const ShapeCase cases[] = {
        {"DueAsText", 200, R"({"due": "3"})", false},
        {"DueReal", 200, R"({"due": 3.0})", false},
        {"NullDue", 200, R"({"due": null, "new_cards": 4})", true},
        {"List", 200, "[]", false},
        {"ServerError", 503, R"({"due": 1})", false},
    };
    forEachCase(cases, [&](const ShapeCase &c) {
        study.primary.script("GET", u"/api/anking/stats"_s, ScriptedAnswer{c.status, {}, QByteArray(c.body)}, 1);
        EXPECT_EQ(counters().has_value(), c.parses);
    });
}
} // namespace
