/*
 * Checks how a question block is put together: the pool is cut down to the candidates, ids that
 * belong to one case are grouped under their parent, and whole groups are taken until the block is
 * full. The random source is passed in with a seed, so the same seed gives the same draw.
 */
#include "features/qbank/domain/block_builder.h"

#include <gtest/gtest.h>

#include "support/case_table.h"

using Json = nlohmann::ordered_json;
using namespace BlockBuilder;

namespace {

// The parent is any Json value, so that the cases can also pass 0, a negative number or a string
// such as "7", none of which makes a group.
Json entry(qint64 id, Json parent = nullptr)
{
    return Json{{"id", id}, {"parentQId", parent}};
}

QSet<qint64> all(const std::vector<Json> &pool)
{
    QSet<qint64> ids;
    for (const Json &item : pool)
        ids.insert(item["id"].get<qint64>());
    return ids;
}

struct GroupCase {
    const char *name;
    std::vector<Json> pool;
    QSet<qint64> candidates; // empty: every pool id
    QList<QList<qint64>> groups;
};

class CaseGroupsTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(CaseGroupsTest, KeepsCaseGroupsTogether)
{
    const GroupCase &c = GetParam();
    const QSet<qint64> candidates = c.candidates.isEmpty() ? all(c.pool) : c.candidates;
    EXPECT_EQ(caseGroups(workingPool(c.pool, candidates)), c.groups);
}

// A group with its parent stands where the parent is in the pool, with the children ascending;
// without the parent it stands at the first sibling. A parent that is no candidate is not added.
// In the nested chain 3 hangs on 2 and 2 on 1, but 2 comes first, so the groups are {2, 3} and {1}
// and no id is placed twice.
const GroupCase kGroupCases[] = {
    {"ParentThenChildrenAscending", {entry(12, 10), entry(10), entry(11, 10)}, {}, {{10, 11, 12}}},
    {"ChildBeforeParentJoinsParent", {entry(11, 10), entry(5), entry(10)}, {}, {{5}, {10, 11}}},
    {"SiblingsWithoutParent", {entry(21, 20), entry(22, 20), entry(23, 20), entry(1)}, {21, 22, 1}, {{21, 22}, {1}}},
    {"ParentZeroNegativeItselfAbsent",
     {entry(1, 0), entry(2, -4), entry(3, 3), Json{{"id", 4}}, entry(5, "7")},
     {},
     {{1}, {2}, {3}, {4}, {5}}},
    {"NestedChainPlacedOnce", {entry(2, 1), entry(3, 2), entry(1)}, {}, {{2, 3}, {1}}},
    {"PoolOrderOfHeads", {entry(30), entry(31, 30), entry(7), entry(8, 99)}, {}, {{30, 31}, {7}, {8}}},
    {"NonCandidatesLeftOut", {entry(1), entry(2), entry(3, 1)}, {2, 3}, {{2}, {3}}},
    {"EntriesWithoutIdsDropped", {Json{{"id", "x"}}, Json::array(), entry(4)}, {4}, {{4}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, CaseGroupsTest, ::testing::ValuesIn(kGroupCases), caseName);

TEST(BlockBuilderTest, TakesWholeGroupsThatFitAndSkipsLargerOnes)
{
    QList<qint64> three{1, 2, 3};
    QList<qint64> big;
    for (qint64 id = 100; id < 138; ++id)
        big.append(id);
    QList<qint64> five{10, 11, 12, 13, 14};
    // The first group leaves 37 of 40 places, the group of 38 does not fit and is passed over, and
    // the five still go in: 3 + 5 = 8.
    const QList<qint64> block = takeWholeGroups({three, big, five}, 40);
    EXPECT_EQ(block.size(), 8);
    EXPECT_EQ(block, (QList<qint64>{1, 2, 3, 10, 11, 12, 13, 14}));
}

TEST(BlockBuilderTest, FewerCandidatesThanAskedGivesAllOfThem)
{
    const std::vector<Json> pool{entry(1), entry(2, 1), entry(3), entry(4)};
    Random random(7);
    QList<qint64> block = buildBlock(pool, all(pool), 40, random);
    // Sorted because the order of the groups is random; only the content is fixed.
    std::sort(block.begin(), block.end());
    EXPECT_EQ(block, (QList<qint64>{1, 2, 3, 4}));
}

TEST(BlockBuilderTest, OneQuestionFromPairsIgnoresGroups)
{
    const std::vector<Json> pool{entry(1), entry(2, 1), entry(3), entry(4, 3)};
    Random random(3);
    // Each group here has two ids and would not fit into a block of one, so a single question is
    // drawn without regard to groups.
    const QList<qint64> block = buildBlock(pool, all(pool), 1, random);
    ASSERT_EQ(block.size(), 1);
    EXPECT_TRUE(all(pool).contains(block.first()));
}

TEST(BlockBuilderTest, FixedSeedGivesFixedBlockAndGroupsStayInOrder)
{
    std::vector<Json> pool;
    // Ids ending in 2 hang on the id before them: 20 pairs and 160 single questions.
    for (qint64 id = 1; id <= 200; ++id)
        pool.push_back(entry(id, id % 10 == 2 ? Json(id - 1) : Json(nullptr)));
    // Two generators with one seed, because drawing from a generator moves it on and a second
    // block from the same one could differ.
    Random first(42);
    Random second(42);
    const QList<qint64> a = buildBlock(pool, all(pool), 40, first);
    const QList<qint64> b = buildBlock(pool, all(pool), 40, second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), 40);
    EXPECT_EQ(QSet<qint64>(a.begin(), a.end()).size(), 40);
    for (qsizetype i = 0; i < a.size(); ++i) {
        // A child follows its parent at once.
        if (a[i] % 10 == 2) {
            // Guards the look at the entry before: a child in the first place would have no parent
            // in front of it.
            ASSERT_GT(i, 0);
            EXPECT_EQ(a[i - 1], a[i] - 1);
        }
    }
}

TEST(BlockBuilderTest, NoCandidateInPoolGivesNothing)
{
    Random random(1);
    EXPECT_TRUE(buildBlock({entry(1)}, {2}, 5, random).isEmpty());
}

} // namespace
