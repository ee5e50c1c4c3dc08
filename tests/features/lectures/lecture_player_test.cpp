/*
 * Checks what opening a lecture records in the offline database and how the player words its title
 * and subtitle. The helper gives a player its item and names, starts it, waits for its work to end
 * and reads the most recent lecture back. The item and names are set before start.
 */
#include "features/lectures/presentation/lecture_player_controller.h"

#include "core/offline/offline_db.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include "support/offline_db_fixture.h"
#include "support/wait_for.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// The lecture player's place records the opened lecture in a real SQLCipher file, as the continue tile reads it.
class LecturePlayerTest : public OfflineDbFixture {
protected:
    // Returns the newest row in the file, whoever wrote it. When a call records nothing, the row
    // of an earlier call in the same test comes back.
    std::optional<DbRow> openAndReadBack(const QVariant &item, const QString &source, const QString &subject,
                                         const QString &chapter)
    {
        AppServices services;
        services.offlineDb = Lazy<OfflineDb>(&db());
        LecturePlayerController player(services);
        player.setItem(item);
        player.setNames(source, subject, chapter);
        player.start();
        EXPECT_TRUE(waitUntil([&] { return player.runningCount() == 0; }));
        return value(db().getMostRecentLecture());
    }
};

TEST_F(LecturePlayerTest, RecordsTheLectureWithTheNamesThatAreNotBlank)
{
    const QVariantMap item{
        {u"lectureId"_s, 41}, {u"n"_s, 3}, {u"title"_s, u"Cardiac cycle"_s}, {u"sizeBytes"_s, 1'250'000}};
    // The subject of two blanks is stored as null, while the names on both sides of it are kept.
    const std::optional<DbRow> row = openAndReadBack(item, u"Pathoma"_s, u"  "_s, u"Heart"_s);
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["lecture_id"], 41);
    EXPECT_EQ((*row)["n"], 3);
    EXPECT_EQ((*row)["title"], "Cardiac cycle");
    EXPECT_EQ((*row)["size_byte"], 1'250'000);
    EXPECT_EQ((*row)["source_name"], "Pathoma");
    EXPECT_TRUE((*row)["subject_name"].is_null());
    EXPECT_EQ((*row)["chapter_name"], "Heart");
}

TEST_F(LecturePlayerTest, TakesTheLectureAsAnItemOrAMapAndRecordsNothingWithoutAnId)
{
    LectureItem given;
    given.lectureId = 7;
    given.title = u"Renal clearance"_s;
    std::optional<DbRow> row = openAndReadBack(QVariant::fromValue(given), {}, {}, {});
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["lecture_id"], 7);
    // The size was never set on the item, and it is stored as null and not as a number.
    EXPECT_TRUE((*row)["size_byte"].is_null());

    // Without a lecture id nothing is written, so the row with id 7 from above is still the
    // newest.
    row = openAndReadBack(QVariantMap{{u"title"_s, u"No id"_s}}, {}, {}, {});
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["lecture_id"], 7) << "nothing new was recorded";
}

TEST(LecturePlayerTexts, TitleFallsBackAndTheSubtitleJoinsTheNamesGiven)
{
    LecturePlayerController player;
    player.setItem(QVariantMap{{u"lectureId"_s, 1}, {u"title"_s, u" "_s}});
    player.setNames(u"Source"_s, QString(), u"Chapter"_s);
    // A title of one blank counts as none and falls back to "Lecture". The empty subject is left
    // out together with its separator, so two names give one dot.
    EXPECT_EQ(player.title(), u"Lecture"_s);
    EXPECT_EQ(player.subtitle(), u"Source \u00B7 Chapter"_s);
}
} // namespace
