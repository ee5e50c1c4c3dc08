#include "core/state/user_prefs.h"
#include "core/storage/secure_store.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "support/recording_secure_store.h"
#include "support/wait_for.h"
#include "support/case_table.h"

namespace {
const QString kKey = QStringLiteral("display_username");

TEST(UserPrefsTest, LoadTrimsWithoutWritingBackAndNotifiesOnChange)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    backend.values().insert(kKey, QStringLiteral("  Ana Lee \n"));
    UserPrefs prefs(store);
    QSignalSpy spy(&prefs, &UserPrefs::changed);
    ASSERT_EQ(waitFor(prefs.load()), true);
    EXPECT_EQ(prefs.username(), QStringLiteral("Ana Lee"));
    EXPECT_EQ(backend.values().value(kKey), QStringLiteral("  Ana Lee \n"));
    EXPECT_TRUE(backend.log().isEmpty());
    ASSERT_EQ(waitFor(prefs.load()), true);
    EXPECT_EQ(spy.count(), 1);
}

struct NameCase {
    const char *name;
    QString input;
    QString expected;
    std::optional<QString> stored;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.name;
}

class UserNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(UserNameTest, TrimsCutsAndStoresOrDeletes)
{
    const NameCase &c = GetParam();
    RecordingSecureStore backend;
    SecureStore store(backend);
    backend.values().insert(kKey, QStringLiteral("Old"));
    UserPrefs prefs(store);
    ASSERT_EQ(waitFor(prefs.load()), true);
    QSignalSpy spy(&prefs, &UserPrefs::changed);
    ASSERT_EQ(waitFor(prefs.setUsername(c.input)), true);
    EXPECT_EQ(prefs.username(), c.expected);
    EXPECT_EQ(backend.values().contains(kKey) ? std::optional(backend.values().value(kKey)) : std::nullopt, c.stored);
    EXPECT_EQ(spy.count(), 1);
}

const QString kThirty = QStringLiteral("abcdefghijklmnopqrstuvw xyzabc");
const QString kPairAtEnd =
    QStringLiteral("abcdefghijklmnopqrstuvw") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("z");

INSTANTIATE_TEST_SUITE_P(
    Names, UserNameTest,
    ::testing::Values(NameCase{"blanks", QStringLiteral("   "), QString(), std::nullopt},
                      NameCase{"plain", QStringLiteral(" Bo "), QStringLiteral("Bo"), QStringLiteral("Bo")},
                      // the 24th unit is a space and stays
                      NameCase{"thirty", kThirty, kThirty.left(24), kThirty.left(24)},
                      // the pair would straddle the cut: the whole character goes
                      NameCase{"surrogatePair", kPairAtEnd, kPairAtEnd.left(23), kPairAtEnd.left(23)}),
    caseName);

TEST(UserPrefsTest, SameNameDoesNothing)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    backend.values().insert(kKey, QStringLiteral("Bo"));
    UserPrefs prefs(store);
    ASSERT_EQ(waitFor(prefs.load()), true);
    QSignalSpy spy(&prefs, &UserPrefs::changed);
    ASSERT_EQ(waitFor(prefs.setUsername(QStringLiteral(" Bo"))), true);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(backend.log().isEmpty());
}

TEST(UserPrefsTest, FailedWriteSetsWithoutNotifying)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    backend.failWritesOf.insert(kKey);
    UserPrefs prefs(store);
    QSignalSpy spy(&prefs, &UserPrefs::changed);
    EXPECT_EQ(waitFor(prefs.setUsername(QStringLiteral("Bo"))), false);
    EXPECT_EQ(prefs.username(), QStringLiteral("Bo"));
    EXPECT_EQ(spy.count(), 0);
}

TEST(UserPrefsTest, Initials)
{
    const struct {
        QString name;
        QString initials;
    } cases[] = {
        {QStringLiteral("ana maria lee"), QStringLiteral("AM")},
        {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("bob"), QStringLiteral("BO")},
        {QString(), QString()},
        {QStringLiteral("ana\t  lee"), QStringLiteral("AL")},
        {QString::fromUcs4(U"\U0001D49Cbc"), QString::fromUcs4(U"\U0001D49CB")},
        {QString::fromUcs4(U"\U0001F600x \U0001F601y"), QString::fromUcs4(U"\U0001F600\U0001F601")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UserPrefs::initialsOf(c.name), c.initials) << qPrintable(c.name);
}
} // namespace
