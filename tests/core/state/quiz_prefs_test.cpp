/*
 * Checks how QuizPrefs loads, changes and stores the quiz font scale and two flags. Every test
 * stacks QuizPrefs on a SecureStore on a fake backend, whose values can be preset and read back.
 * The tasks yield false when the store fails, and the tests pin down what memory, signal and store
 * hold in that case. The order differs by setting: a flag signals after its write has succeeded,
 * while the scale signals before its write.
 */
#include "core/state/quiz_prefs.h"
#include "core/storage/secure_store.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "support/fake_secure_store.h"
#include "support/recording_secure_store.h"
#include "support/wait_for.h"
#include "support/case_table.h"

namespace {
const QString kScale = QStringLiteral("quiz_font_scale");

// One row of the load table. An empty stored means the key is missing from the store, which is not
// the same as a text that doesn't parse.
struct ScaleLoad {
    const char *name;
    std::optional<QString> stored;
    double expected;
    bool notifies;
};

// GoogleTest finds this by argument type and prints the row's name in failure messages instead of
// its raw bytes.
void PrintTo(const ScaleLoad &c, std::ostream *os)
{
    *os << c.name;
}

class QuizScaleLoadTest : public ::testing::TestWithParam<ScaleLoad> {};

TEST_P(QuizScaleLoadTest, ParsedValuesClampAndAlwaysNotify)
{
    const ScaleLoad &c = GetParam();
    RecordingSecureStore backend;
    SecureStore store(backend);
    if (c.stored)
        backend.values().insert(kScale, *c.stored);
    QuizPrefs prefs(store);
    QSignalSpy spy(&prefs, &QuizPrefs::changed);
    // Load counts as successful even for text such as "big": an unusable value falls back to 1.0,
    // and false is kept for a store that fails.
    ASSERT_EQ(waitFor(prefs.load()), true);
    EXPECT_DOUBLE_EQ(prefs.fontScale(), c.expected);
    EXPECT_EQ(spy.count(), c.notifies ? 1 : 0);
    // Clamping happens in memory alone. After loading "5" the scale is 2.0, but nothing is written
    // back to the store.
    EXPECT_TRUE(backend.log().isEmpty());
}

// A number that parses notifies even when it equals the default, as "1.00" does. The texts "nan"
// and "inf" can pass as floating-point numbers, so they need to be turned away apart from "big";
// here infinity is ignored, whereas setFontScale clamps it to 2.0.
INSTANTIATE_TEST_SUITE_P(Stored, QuizScaleLoadTest,
                         ::testing::Values(ScaleLoad{"tooLarge", QStringLiteral("5"), 2.0, true},
                                           ScaleLoad{"tooSmall", QStringLiteral("0.5"), 0.8, true},
                                           ScaleLoad{"twoDecimals", QStringLiteral("1.10"), 1.1, true},
                                           ScaleLoad{"sameAsDefault", QStringLiteral("1.00"), 1.0, true},
                                           ScaleLoad{"notANumber", QStringLiteral("big"), 1.0, false},
                                           ScaleLoad{"nan", QStringLiteral("nan"), 1.0, false},
                                           ScaleLoad{"infinity", QStringLiteral("inf"), 1.0, false},
                                           ScaleLoad{"absent", std::nullopt, 1.0, false}),
                         caseName);

TEST(QuizPrefsTest, OnlyExactTrueTurnsFlagsOnAndOnlyChangesNotify)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    backend.values().insert(QStringLiteral("confirm_before_submit"), QStringLiteral("true"));
    backend.values().insert(QStringLiteral("video_compat_mode"), QStringLiteral("TRUE"));
    QuizPrefs prefs(store);
    QSignalSpy spy(&prefs, &QuizPrefs::changed);
    ASSERT_EQ(waitFor(prefs.load()), true);
    EXPECT_TRUE(prefs.confirmBeforeSubmit());
    EXPECT_FALSE(prefs.videoCompatMode());
    // The single signal comes from the flag that turned on. "TRUE" leaves the other flag off, and
    // no scale is stored that could notify.
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(waitFor(prefs.load()), true);
    EXPECT_EQ(spy.count(), 1) << "an unchanged flag does not notify";
}

TEST(QuizPrefsTest, TogglesWriteTheirText)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    QuizPrefs prefs(store);
    ASSERT_EQ(waitFor(prefs.toggle()), true);
    ASSERT_EQ(waitFor(prefs.toggleVideoCompatMode()), true);
    EXPECT_EQ(backend.values().value(QStringLiteral("confirm_before_submit")), QStringLiteral("true"));
    EXPECT_EQ(backend.values().value(QStringLiteral("video_compat_mode")), QStringLiteral("true"));
    // Turning a flag off writes the text "false" rather than removing the key.
    ASSERT_EQ(waitFor(prefs.toggle()), true);
    EXPECT_EQ(backend.values().value(QStringLiteral("confirm_before_submit")), QStringLiteral("false"));
}

TEST(QuizPrefsTest, FailedToggleFlipsWithoutNotifying)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    backend.failWritesOf.insert(QStringLiteral("confirm_before_submit"));
    QuizPrefs prefs(store);
    QSignalSpy spy(&prefs, &QuizPrefs::changed);
    // The flag flips in memory before the write and the signal waits for the write's success, so
    // after a failure the new value is readable but has not been announced.
    EXPECT_EQ(waitFor(prefs.toggle()), false);
    EXPECT_TRUE(prefs.confirmBeforeSubmit());
    EXPECT_EQ(spy.count(), 0);
}

// One row of the set table: start is put in place first, then set is applied with the persist
// flag. An empty stored means that the second call must not write the key.
struct ScaleSet {
    const char *name;
    double start;
    double set;
    bool persist;
    double expected;
    bool notifies;
    std::optional<QString> stored;
};

void PrintTo(const ScaleSet &c, std::ostream *os)
{
    *os << c.name;
}

class QuizScaleSetTest : public ::testing::TestWithParam<ScaleSet> {};

TEST_P(QuizScaleSetTest, ClampsSkipsTinyChangesAndPersistsOnRequest)
{
    const ScaleSet &c = GetParam();
    RecordingSecureStore backend;
    SecureStore store(backend);
    QuizPrefs prefs(store);
    ASSERT_EQ(waitFor(prefs.setFontScale(c.start)), true);
    // Setting the start value may have stored it already. Removing the key, and creating the spy
    // only afterwards, leaves just the effects of the second call to be seen.
    backend.values().remove(kScale);
    QSignalSpy spy(&prefs, &QuizPrefs::changed);
    ASSERT_EQ(waitFor(prefs.setFontScale(c.set, c.persist)), true);
    EXPECT_DOUBLE_EQ(prefs.fontScale(), c.expected);
    EXPECT_EQ(spy.count(), c.notifies ? 1 : 0);
    // Asks contains first, because value() alone would give an empty string for a missing key and
    // hide whether a write took place.
    EXPECT_EQ(backend.values().contains(kScale) ? std::optional(backend.values().value(kScale)) : std::nullopt,
              c.stored);
}

// A clamped value is compared with the current one: 2.4 becomes 2.0, which at 2.0 is no change, so
// there is no signal and no write. 1.0004 is only 0.0004 away from 1.0 and is skipped too.
// Infinity clamps to 2.0 like any large number, but NaN compares false with every bound, so
// clamping can't catch it and it has to be dropped separately.
INSTANTIATE_TEST_SUITE_P(Cases, QuizScaleSetTest,
                         ::testing::Values(ScaleSet{"aboveMaxAtMax", 2.0, 2.4, true, 2.0, false, std::nullopt},
                                           ScaleSet{"belowMinAtMin", 0.8, 0.7, true, 0.8, false, std::nullopt},
                                           ScaleSet{"tinyChange", 1.0, 1.0004, true, 1.0, false, std::nullopt},
                                           ScaleSet{"pinchMoves", 1.0, 1.2, false, 1.2, true, std::nullopt},
                                           ScaleSet{"persisted", 1.0, 1.25, true, 1.25, true, QStringLiteral("1.25")},
                                           ScaleSet{"clampedAbove", 1.0, 3.0, true, 2.0, true, QStringLiteral("2.00")},
                                           ScaleSet{"infinity", 1.0, std::numeric_limits<double>::infinity(), true, 2.0,
                                                    true, QStringLiteral("2.00")},
                                           ScaleSet{"notANumber", 1.0, std::numeric_limits<double>::quiet_NaN(), true,
                                                    1.0, false, std::nullopt}),
                         caseName);

TEST(QuizPrefsTest, StepsDriftButShowAndStoreRounded)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    QuizPrefs prefs(store);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(waitFor(prefs.enlargeFont()), true);
    // Adding 0.1 three times to 1.0 in binary floating point gives about 1.3000000000000003, so
    // the raw scale is slightly above 1.3. Rounding happens in the percent text and the stored
    // text, not in the value itself.
    EXPECT_GT(prefs.fontScale(), 1.3);
    EXPECT_EQ(prefs.fontScalePercent(), QStringLiteral("130%"));
    EXPECT_EQ(backend.values().value(kScale), QStringLiteral("1.30"));
    EXPECT_FALSE(prefs.isDefaultFontScale());
    ASSERT_EQ(waitFor(prefs.resetFontScale()), true);
    EXPECT_TRUE(prefs.isDefaultFontScale());
    // A reset stores the default as text instead of deleting the key.
    EXPECT_EQ(backend.values().value(kScale), QStringLiteral("1.00"));
}

TEST(QuizPrefsTest, ShrinkAtMinimumDoesNothing)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    QuizPrefs prefs(store);
    ASSERT_EQ(waitFor(prefs.setFontScale(0.8)), true);
    // Reaching 0.8 made a write of its own, which has to leave the log before the shrink is
    // checked.
    backend.clearLog();
    ASSERT_EQ(waitFor(prefs.shrinkFont()), true);
    EXPECT_DOUBLE_EQ(prefs.fontScale(), 0.8);
    EXPECT_TRUE(backend.log().isEmpty());
}

TEST(QuizPrefsTest, PinchPersistsWhenTheFingersLift)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    QuizPrefs prefs(store);
    // Passing false keeps the moves of a pinch in memory. persistFontScale then writes the latest
    // value alone, with two decimals: 1.234 is stored as "1.23".
    ASSERT_EQ(waitFor(prefs.setFontScale(1.1, false)), true);
    ASSERT_EQ(waitFor(prefs.setFontScale(1.234, false)), true);
    EXPECT_FALSE(backend.values().contains(kScale));
    ASSERT_EQ(waitFor(prefs.persistFontScale()), true);
    EXPECT_EQ(backend.values().value(kScale), QStringLiteral("1.23"));
}

TEST(QuizPrefsTest, FailedScaleWriteHasAlreadyNotified)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    backend.failWritesOf.insert(kScale);
    QuizPrefs prefs(store);
    QSignalSpy spy(&prefs, &QuizPrefs::changed);
    // Unlike the flags, the scale is announced before it's stored, so the failed write comes too
    // late to hold back the signal, and 1.5 stays in use.
    EXPECT_EQ(waitFor(prefs.setFontScale(1.5)), false);
    EXPECT_DOUBLE_EQ(prefs.fontScale(), 1.5);
    EXPECT_EQ(spy.count(), 1);
}
} // namespace

TEST(QuizPrefsTest, LoadAsksForItsThreeKeysTogether)
{
    FakeSecureStore backend;
    SecureStore store(backend);
    backend.values().insert(QStringLiteral("video_compat_mode"), QStringLiteral("true"));
    backend.values().insert(kScale, QStringLiteral("1.50"));
    QuizPrefs prefs(store);
    // A QCoro task starts running when it's called, up to its first suspension. Holding it here
    // without waiting shows how many reads were sent by then: three, so load doesn't wait for one
    // answer before asking for the next.
    QCoro::Task<bool> loading = prefs.load();
    EXPECT_EQ(backend.readCount(), 3) << "every read is out before the first answer";
    // The task can't be copied, so it's moved into waitFor.
    ASSERT_EQ(waitFor(std::move(loading)), true);
    EXPECT_FALSE(prefs.confirmBeforeSubmit());
    EXPECT_TRUE(prefs.videoCompatMode());
    EXPECT_DOUBLE_EQ(prefs.fontScale(), 1.5);
}

TEST(QuizPrefsTest, AFailedFirstReadLeavesEveryFieldAlthoughTheOthersAnswered)
{
    FakeSecureStore backend;
    SecureStore store(backend);
    backend.values().insert(QStringLiteral("video_compat_mode"), QStringLiteral("true"));
    backend.values().insert(kScale, QStringLiteral("1.50"));
    // Fails a single read. The flag and the scale have good values in the store, so fields that
    // stay at their defaults show that load applies nothing unless all three reads succeed.
    backend.failNextRead(SecureStoreError::Kind::Unavailable);
    QuizPrefs prefs(store);
    QSignalSpy spy(&prefs, &QuizPrefs::changed);
    EXPECT_EQ(waitFor(prefs.load()), false);
    EXPECT_FALSE(prefs.videoCompatMode());
    EXPECT_DOUBLE_EQ(prefs.fontScale(), 1.0);
    EXPECT_EQ(spy.count(), 0);
}
