#include "features/stats/services/stats_service.h"

#include "core/services/connectivity.h"

#include "support/fakes/fake_connectivity.h"
#include "support/offline_db_fixture.h"
#include "support/study_rig.h"
#include "support/sync_client_rig.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The reflection counts: offline from a real SQLCipher file, online from the local study service over TLS.
class StatsReflectionsTest : public OfflineDbFixture {
protected:
    void SetUp() override
    {
        OfflineDbFixture::SetUp();
        study.startHosts();
        client.startClient();
    }

    StatsService service()
    {
        StatsService::Dependencies deps;
        deps.api = client.api.get();
        deps.db = [this] { return &db(); };
        deps.connectivity = &connectivity;
        return StatsService(deps);
    }

    std::optional<ReflectionBreakdown> reflections(std::optional<QList<qint64>> ids)
    {
        StatsService stats = service();
        auto result = ::waitFor(stats.getReflections(u"step1"_s, std::move(ids)));
        EXPECT_TRUE(result.has_value());
        return result ? *result : std::nullopt;
    }

    QByteArray lastTarget() const
    {
        QByteArray target;
        for (const ReceivedRequest &r : study.primary.received()) {
            if (r.path == u"/api/stats/reflections"_s)
                target = r.rawTarget;
        }
        return target;
    }

    StudyRig study;
    SyncClientRig client{study};
    FakeConnectivity backend{{ConnectionType::Wifi}};
    Connectivity connectivity{&backend};
};

TEST_F(StatsReflectionsTest, OfflineCountsTheFourKnownReasonsOfTheLocalRows)
{
    for (const auto &[qid, code] : {std::pair{1, "misread"}, {2, "misread"}, {3, "knowledge_gap"}, {4, "guess"}})
        value(db().upsertReflection(u"step1"_s, qid, QString::fromLatin1(code), u"synced"_s));
    value(db().upsertReflection(u"step2"_s, 5, u"misread"_s, u"synced"_s));
    backend.setTypes({ConnectionType::None});
    ASSERT_TRUE(waitUntil([&] { return !connectivity.isOnline(); }));

    const std::optional<ReflectionBreakdown> all = reflections(std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->misread, 2);
    EXPECT_EQ(all->knowledgeGap, 1);
    EXPECT_EQ(all->memoryLapse, 0);
    EXPECT_EQ(all->selfDoubt, 0);
    EXPECT_EQ(all->total, 3);
    const std::optional<ReflectionBreakdown> some = reflections(QList<qint64>{2, 4});
    ASSERT_TRUE(some);
    EXPECT_EQ(some->misread, 1);
    EXPECT_EQ(some->total, 1);
    EXPECT_EQ(client.requestsTo(u"/api/stats/reflections"_s), 0);
}

TEST_F(StatsReflectionsTest, OnlineAsksForTheBankAndTheIdsInTheirOrder)
{
    ASSERT_TRUE(reflections(QList<qint64>{12, 7}));
    const QByteArray target = lastTarget();
    EXPECT_TRUE(target.contains("qbank_id=step1")) << target.toStdString();
    EXPECT_TRUE(target.contains("question_ids=12%2C7") || target.contains("question_ids=12,7")) << target.toStdString();

    ASSERT_TRUE(reflections(QList<qint64>{}));
    EXPECT_FALSE(lastTarget().contains("question_ids")) << lastTarget().toStdString();
}

TEST_F(StatsReflectionsTest, KeepsTheServersTotalAndGivesNoneForAnotherShape)
{
    study.primary.script(
        "GET", u"/api/stats/reflections"_s,
        ScriptedAnswer{200, {}, QByteArray(R"({"counts": {"misread": 1, "self_doubt": "x"}, "total": 9})")}, 1);
    const std::optional<ReflectionBreakdown> kept = reflections(std::nullopt);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->misread, 1);
    EXPECT_EQ(kept->selfDoubt, 0);
    EXPECT_EQ(kept->total, 9);

    study.primary.script("GET", u"/api/stats/reflections"_s, ScriptedAnswer{200, {}, QByteArray("[1, 2]")}, 1);
    EXPECT_FALSE(reflections(std::nullopt));
    study.primary.script("GET", u"/api/stats/reflections"_s, ScriptedAnswer{500, {}, QByteArray("{}")}, 1);
    EXPECT_FALSE(reflections(std::nullopt));
}
} // namespace
