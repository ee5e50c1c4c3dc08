#include "features/qbank/data/block_filter_store.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "core/storage/app_paths.h"
#include "support/wait_for.h"

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray stored()
{
    return fileBytes(BlockFilterStore::_file());
}

TEST(BlockFilterStoreTest, FirstSaveCreatesFileWithOneEntryInKeyOrder)
{
    ASSERT_FALSE(QFileInfo::exists(BlockFilterStore::_file()));
    EXPECT_EQ(::waitFor(BlockFilterStore::save(QStringLiteral("b1"), QStringLiteral("Cardio, Renal"), QString())),
              true);
    EXPECT_EQ(stored(), R"({"b1":{"systems":"","subjects":"Cardio, Renal","qids":""}})");
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto groupAndOthers = QFileDevice::Permissions(0x0077);
    EXPECT_EQ(QFileInfo(BlockFilterStore::_file()).permissions() & (owner | groupAndOthers),
              QFile::ReadOwner | QFile::WriteOwner);
}

TEST(BlockFilterStoreTest, SaveAndSaveTimerStartedTogetherBothLand)
{
    auto save =
        BlockFilterStore::save(QStringLiteral("b1"), QStringLiteral("S"), QStringLiteral("Y"), QStringLiteral("1, 2"));
    auto timer = BlockFilterStore::saveTimer(QStringLiteral("b1"), true, 90);
    auto name = BlockFilterStore::saveName(QStringLiteral("b1"), QStringLiteral("  My block  "));
    EXPECT_EQ(::waitFor(std::move(save)), true);
    EXPECT_EQ(::waitFor(std::move(timer)), true);
    EXPECT_EQ(::waitFor(std::move(name)), true);
    EXPECT_EQ(stored(), R"({"b1":{"systems":"Y","subjects":"S","qids":"1, 2","mode":"timed","secPerQ":90.0,)"
                        R"("reveal":true,"elapsed":0,"customName":"My block"}})");
}

TEST(BlockFilterStoreTest, MergeKeepsOtherKeysAndReplacesNonObjectEntry)
{
    writeBytes(BlockFilterStore::_file(), R"({"b1":{"customName":"x","extra":[1]},"b2":5})");
    ::waitFor(BlockFilterStore::save(QStringLiteral("b1"), QStringLiteral("S"), QStringLiteral("Y")));
    ::waitFor(BlockFilterStore::saveName(QStringLiteral("b2"), QStringLiteral("n")));
    EXPECT_EQ(stored(), R"({"b1":{"customName":"x","extra":[1],"systems":"Y","subjects":"S","qids":""},)"
                        R"("b2":{"customName":"n"}})");
}

struct ElapsedCase {
    const char *name;
    const char *before;
    const char *after; // nullptr: the file is not written
};

void PrintTo(const ElapsedCase &c, std::ostream *os)
{
    *os << c.name;
}

class BlockFilterStoreElapsedTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(BlockFilterStoreElapsedTest, WritesOnlyForTimedEntries)
{
    const auto &c = GetParam();
    const QByteArray before = c.before;
    writeBytes(BlockFilterStore::_file(), before);
    const auto modifiedBefore = QFileInfo(BlockFilterStore::_file()).lastModified();
    EXPECT_EQ(::waitFor(BlockFilterStore::updateElapsed(QStringLiteral("b1"), 125)), true);
    if (c.after) {
        EXPECT_EQ(stored(), QByteArray(c.after));
    } else {
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(QFileInfo(BlockFilterStore::_file()).lastModified(), modifiedBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockFilterStoreElapsedTest,
                         ::testing::Values(ElapsedCase{"timed", R"({"b1":{"mode":"timed","elapsed":0}})",
                                                       R"({"b1":{"mode":"timed","elapsed":125}})"},
                                           ElapsedCase{"no_entry", R"({"b2":{"mode":"timed"}})", nullptr},
                                           ElapsedCase{"not_timed", R"({"b1":{"mode":"tutor"}})", nullptr},
                                           ElapsedCase{"entry_not_object", R"({"b1":"timed"})", nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BlockFilterStoreTest, UpdateElapsedWithoutFileWritesNothing)
{
    EXPECT_EQ(::waitFor(BlockFilterStore::updateElapsed(QStringLiteral("b1"), 5)), true);
    EXPECT_FALSE(QFileInfo::exists(BlockFilterStore::_file()));
}

TEST(BlockFilterStoreTest, RemoveManyWritesOnlyWhenSomethingWasRemoved)
{
    // Spaces in the stored text show whether the file was rewritten (our writer is compact).
    const QByteArray before = R"({ "a": {}, "b": {}, "c": {} })";
    writeBytes(BlockFilterStore::_file(), before);
    ::waitFor(BlockFilterStore::removeMany({QStringLiteral("x"), QStringLiteral("y")}));
    ::waitFor(BlockFilterStore::removeMany({}));
    EXPECT_EQ(stored(), before);
    ::waitFor(BlockFilterStore::removeMany({QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c")}));
    EXPECT_EQ(stored(), R"({"b":{}})");
}

struct MigrateCase {
    const char *name;
    const char *oldId;
    const char *newId;
    const char *before;
    const char *after;
};

void PrintTo(const MigrateCase &c, std::ostream *os)
{
    *os << c.name;
}

class BlockFilterStoreMigrateTest : public ::testing::TestWithParam<MigrateCase> {};

TEST_P(BlockFilterStoreMigrateTest, MovesEntry)
{
    const auto &c = GetParam();
    writeBytes(BlockFilterStore::_file(), c.before);
    EXPECT_EQ(::waitFor(BlockFilterStore::migrateBlockId(QString::fromUtf8(c.oldId), QString::fromUtf8(c.newId))),
              true);
    EXPECT_EQ(stored(), QByteArray(c.after));
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockFilterStoreMigrateTest,
                         ::testing::Values(MigrateCase{"moved", "L", "S", R"({"L":{"customName":"a"},"o":{}})",
                                                       R"({"o":{},"S":{"customName":"a"}})"},
                                           MigrateCase{"existing_new_wins", "L", "S",
                                                       R"({"L":{"customName":"a"},"S":{"customName":"b"}})",
                                                       R"({"S":{"customName":"b"}})"},
                                           // Unchanged cases keep the file's own spacing: it was not rewritten.
                                           MigrateCase{"same_id", "L", "L", R"({ "L": {} })", R"({ "L": {} })"},
                                           MigrateCase{"no_old_entry", "L", "S", R"({ "S": {} })", R"({ "S": {} })"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BlockFilterStoreTest, LoadsApplyTheirDefaults)
{
    writeBytes(BlockFilterStore::_file(),
               R"({"a":{"customName":"  Named  ","mode":"timed"},)"
               R"("b":{"customName":"   ","mode":"timed","secPerQ":37.5,"reveal":"true","elapsed":61.9},)"
               R"("c":{"mode":"timed","reveal":true,"subjects":["x"],"qids":7},)"
               R"("d":{"mode":"tutor","systems":"Renal"},"e":3})");
    const auto names = ::waitFor(BlockFilterStore::loadAllNames());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("Named")}}));

    const auto timers = ::waitFor(BlockFilterStore::loadAllTimers());
    ASSERT_TRUE(timers);
    using Timer = BlockFilterStore::Timer;
    EXPECT_EQ(*timers, (QMap<QString, Timer>{{QStringLiteral("a"), Timer{90.0, false, 0}},
                                             {QStringLiteral("b"), Timer{37.5, false, 61}},
                                             {QStringLiteral("c"), Timer{90.0, true, 0}}}));

    const auto raw = ::waitFor(BlockFilterStore::loadAllRaw());
    ASSERT_TRUE(raw);
    using Filters = BlockFilterStore::Filters;
    EXPECT_EQ(raw->size(), 4);
    EXPECT_EQ(raw->value(QStringLiteral("c")), (Filters{QStringLiteral("[\"x\"]"), QString(), QStringLiteral("7")}));
    EXPECT_EQ(raw->value(QStringLiteral("d")), (Filters{QString(), QStringLiteral("Renal"), QString()}));
}

struct DamagedCase {
    const char *name;
    const char *content;
    bool keptAside;
};

void PrintTo(const DamagedCase &c, std::ostream *os)
{
    *os << c.name;
}

class BlockFilterStoreDamagedTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(BlockFilterStoreDamagedTest, ReadsAsEmptyAndIsKeptBeforeRewrite)
{
    const auto &c = GetParam();
    const QString path = BlockFilterStore::_file();
    writeBytes(path, c.content);
    const auto names = ::waitFor(BlockFilterStore::loadAllNames());
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->isEmpty());
    EXPECT_EQ(fileBytes(path), QByteArray(c.content)) << "reading never changes the file";

    ::waitFor(BlockFilterStore::saveName(QStringLiteral("b"), QStringLiteral("n")));
    EXPECT_EQ(stored(), R"({"b":{"customName":"n"}})");
    EXPECT_EQ(QFileInfo::exists(path + QStringLiteral(".corrupt")), c.keptAside);
    if (c.keptAside) {
        EXPECT_EQ(fileBytes(path + QStringLiteral(".corrupt")), QByteArray(c.content));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockFilterStoreDamagedTest,
                         ::testing::Values(DamagedCase{"invalid_json", R"({"a":{"customName":"x"})", true},
                                           DamagedCase{"top_level_list", R"([{"customName":"x"}])", true},
                                           DamagedCase{"empty_file", "", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
