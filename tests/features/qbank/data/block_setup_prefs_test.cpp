#include "features/qbank/data/block_setup_prefs.h"

#include <QFile>

#include <gtest/gtest.h>

#include "support/wait_for.h"

using json = nlohmann::ordered_json;

namespace {

QByteArray stored()
{
    QFile file(BlockSetupPrefs::_file());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeStored(const QByteArray &bytes)
{
    QFile file(BlockSetupPrefs::_file());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(BlockSetupPrefsTest, SaveReplacesWholeEntryWithEightKeysInOrder)
{
    writeStored(R"({"step1":{"difficulty":"Hard","statusFilter":"Unused","numQuestions":5},"other":{"x":1}})");
    BlockSetupPrefs::Choices choices;
    choices.subjectIds = {3, 1};
    choices.numQuestions = 20;
    choices.testMode = QStringLiteral("Timed");
    choices.difficulties = {QStringLiteral("Easy")};
    choices.secondsPerQuestion = 37.5;
    choices.revealAnswersTimed = true;
    EXPECT_EQ(::waitFor(BlockSetupPrefs::save(QStringLiteral("step1"), choices)), true);
    EXPECT_EQ(stored(), R"({"step1":{"subjectIds":[3,1],"systemIds":[],"numQuestions":20,"testMode":"Timed",)"
                        R"("difficulties":["Easy"],"statuses":[],"secondsPerQuestion":37.5,)"
                        R"("revealAnswersTimed":true},"other":{"x":1}})");
}

TEST(BlockSetupPrefsTest, LoadGivesObjectEntriesOnly)
{
    writeStored(R"({"a":{"numQuestions":5},"b":[1]})");
    EXPECT_EQ(::waitFor(BlockSetupPrefs::load(QStringLiteral("a"))).value(), json::parse(R"({"numQuestions":5})"));
    EXPECT_EQ(::waitFor(BlockSetupPrefs::load(QStringLiteral("b"))).value(), std::nullopt);
    EXPECT_EQ(::waitFor(BlockSetupPrefs::load(QStringLiteral("c"))).value(), std::nullopt);
}

TEST(BlockSetupPrefsTest, InvalidFileReadsEmptyAndNextSaveHoldsOnlyThatBank)
{
    writeStored("not json");
    EXPECT_EQ(::waitFor(BlockSetupPrefs::load(QStringLiteral("a"))).value(), std::nullopt);
    ::waitFor(BlockSetupPrefs::save(QStringLiteral("a"), BlockSetupPrefs::Choices{}));
    EXPECT_EQ(json::parse(stored().toStdString()).size(), 1u);
    QFile kept(BlockSetupPrefs::_file() + QStringLiteral(".corrupt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "not json");
}

struct RestoreCase {
    const char *name;
    const char *saved;
    QStringList expected;
};

void PrintTo(const RestoreCase &c, std::ostream *os)
{
    *os << c.name;
}

class BlockSetupPrefsRestoreTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(BlockSetupPrefsRestoreTest, ReadsListOrLegacyLabel)
{
    const auto &c = GetParam();
    EXPECT_EQ(
        BlockSetupPrefs::restoreFilterSet(json::parse(c.saved), "difficulties", "difficulty", QStringLiteral("All")),
        c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockSetupPrefsRestoreTest,
    ::testing::Values(RestoreCase{"legacy_label", R"({"difficulty":"Hard"})", {QStringLiteral("Hard")}},
                      RestoreCase{"legacy_all", R"({"difficulty":"All"})", {}},
                      RestoreCase{"legacy_empty", R"({"difficulty":""})", {}},
                      RestoreCase{"list_wins_over_legacy", R"({"difficulties":[],"difficulty":"Hard"})", {}},
                      RestoreCase{"list_deduplicated_in_order",
                                  R"({"difficulties":["Hard","Easy","Hard"]})",
                                  {QStringLiteral("Hard"), QStringLiteral("Easy")}},
                      RestoreCase{"list_not_a_list_falls_back",
                                  R"({"difficulties":"Easy","difficulty":"Medium"})",
                                  {QStringLiteral("Medium")}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
