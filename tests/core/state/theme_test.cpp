/*
 * Checks the path of the theme from the stored mode to the colours on screen. ThemeProvider loads
 * and toggles the mode, AppTheme holds the light and dark theme data, ThemeX gives colours with
 * fallbacks, and ThemePalette follows a provider and blends its colours towards the new theme.
 * After a toggle the palette's isDark is right at once but its colours are not, so tests of the
 * end state wait until animating() is false or use a zero duration.
 */
#include "core/state/app_theme.h"
#include "core/state/theme_palette.h"
#include "core/state/theme_provider.h"
#include "core/state/theme_x.h"
#include "core/storage/secure_store.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "support/recording_secure_store.h"
#include "support/wait_for.h"
#include "support/case_table.h"

namespace {
// One row of the load table: the store holds stored, or no entry if it's empty, while the provider
// is already in the before mode. The number of notifications covers the load under test, not the
// one that prepares it.
struct LoadCase {
    const char *name;
    std::optional<QString> stored;
    ThemeProvider::Mode before;
    ThemeProvider::Mode after;
    int notifications;
};

void PrintTo(const LoadCase &c, std::ostream *os)
{
    *os << c.name;
}

class ThemeLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ThemeLoadTest, OnlyDarkSelectsDarkAndOnlyAChangeNotifies)
{
    const LoadCase &c = GetParam();
    RecordingSecureStore backend;
    SecureStore store(backend);
    if (c.stored)
        backend.values().insert(QStringLiteral("dark_mode"), *c.stored);
    ThemeProvider provider(store);
    // Dark is reached by loading a stored "dark" rather than by toggle(), because a toggle would
    // write and the log has to be empty at the end. The store is then given the content the row
    // asks for.
    if (c.before == ThemeProvider::Mode::Dark) {
        backend.values().insert(QStringLiteral("dark_mode"), QStringLiteral("dark"));
        ASSERT_EQ(waitFor(provider.load()), true);
        if (c.stored)
            backend.values().insert(QStringLiteral("dark_mode"), *c.stored);
        else
            backend.values().remove(QStringLiteral("dark_mode"));
    }
    // Created after the preparing load, so the signal of that load isn't counted.
    QSignalSpy spy(&provider, &ThemeProvider::changed);
    EXPECT_EQ(waitFor(provider.load()), true);
    EXPECT_EQ(provider.mode(), c.after);
    EXPECT_EQ(spy.count(), c.notifications);
    EXPECT_TRUE(backend.log().isEmpty()) << "load never writes";
}

// The text is compared exactly: "DARK" and "1" both mean light. The last two rows start from dark
// and show that a repeated "dark" stays silent, while "light" switches back with one signal.
INSTANTIATE_TEST_SUITE_P(
    Stored, ThemeLoadTest,
    ::testing::Values(
        LoadCase{"dark", QStringLiteral("dark"), ThemeProvider::Mode::Light, ThemeProvider::Mode::Dark, 1},
        LoadCase{"upperDark", QStringLiteral("DARK"), ThemeProvider::Mode::Light, ThemeProvider::Mode::Light, 0},
        LoadCase{"one", QStringLiteral("1"), ThemeProvider::Mode::Light, ThemeProvider::Mode::Light, 0},
        LoadCase{"absent", std::nullopt, ThemeProvider::Mode::Light, ThemeProvider::Mode::Light, 0},
        LoadCase{"darkAgain", QStringLiteral("dark"), ThemeProvider::Mode::Dark, ThemeProvider::Mode::Dark, 0},
        LoadCase{"lightAfterDark", QStringLiteral("light"), ThemeProvider::Mode::Dark, ThemeProvider::Mode::Light, 1}),
    caseName);

TEST(ThemeProviderTest, ReadFailureKeepsLight)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    // A stored "dark" makes the test meaningful: had the read gone through, the mode would be
    // dark, so light can only come from the failure.
    backend.values().insert(QStringLiteral("dark_mode"), QStringLiteral("dark"));
    backend.failReadsOf.insert(QStringLiteral("dark_mode"));
    ThemeProvider provider(store);
    EXPECT_EQ(waitFor(provider.load()), false);
    EXPECT_EQ(provider.mode(), ThemeProvider::Mode::Light);
}

TEST(ThemeProviderTest, TwoTogglesEndOnTheFirstModeAndStoreIt)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    ThemeProvider provider(store);
    QSignalSpy spy(&provider, &ThemeProvider::changed);
    // Each toggle writes the new mode as text and signals once. Going back to light stores "light"
    // instead of removing the entry, hence two signals and two writes for a round trip.
    ASSERT_EQ(waitFor(provider.toggle()), true);
    EXPECT_EQ(backend.values().value(QStringLiteral("dark_mode")), QStringLiteral("dark"));
    ASSERT_EQ(waitFor(provider.toggle()), true);
    EXPECT_EQ(provider.mode(), ThemeProvider::Mode::Light);
    EXPECT_EQ(backend.values().value(QStringLiteral("dark_mode")), QStringLiteral("light"));
    EXPECT_EQ(spy.count(), 2);
}

TEST(ThemeProviderTest, FailedWriteFlipsWithoutNotifying)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    backend.failWritesOf.insert(QStringLiteral("dark_mode"));
    ThemeProvider provider(store);
    QSignalSpy spy(&provider, &ThemeProvider::changed);
    // The mode flips before the write and the signal follows a successful write, so a failed one
    // leaves the provider dark without telling its listeners.
    EXPECT_EQ(waitFor(provider.toggle()), false);
    EXPECT_EQ(provider.mode(), ThemeProvider::Mode::Dark);
    EXPECT_EQ(spy.count(), 0);
}

TEST(AppThemeTest, OverridesSitOnTheSeedSchemes)
{
    const ThemeData &light = AppTheme::theme();
    const ThemeData &dark = AppTheme::darkTheme();
    EXPECT_FALSE(light.scheme.dark);
    EXPECT_TRUE(dark.scheme.dark);
    // Listed roles replace the generated ones; the others keep the seed's tonal values.
    EXPECT_EQ(light.scheme.surface, QColor(0xFF, 0xFF, 0xFF));
    // The light theme has two different primaries: the scheme's generated #006a64 and the separate
    // primaryColor #2a7a74. They can't be swapped for one another.
    EXPECT_EQ(light.scheme.primary.name(), QStringLiteral("#006a64"));
    EXPECT_EQ(light.primaryColor.name(), QStringLiteral("#2a7a74"));
    EXPECT_EQ(dark.scheme.primary.name(), QStringLiteral("#4db8b0"));
    EXPECT_EQ(dark.scheme.tertiary.name(), QStringLiteral("#afc9e7"));
    EXPECT_EQ(dark.scheme.surfaceContainerHigh.name(), QStringLiteral("#243332"));
    EXPECT_EQ(dark.navigationIndicator.name(), QStringLiteral("#2a7a74"));
    // QColor::name() leaves out the alpha, so opacity is checked separately. The tolerance covers
    // rounding to whole steps: 0.3 of 255 is 76.5, and 77 of 255 reads back as about 0.302.
    EXPECT_NEAR(dark.navigationIndicator.alphaF(), 0.3, 0.01);
    EXPECT_NEAR(dark.inputHint.alphaF(), 0.7, 0.01);
    EXPECT_EQ(light.fontFamily, QStringLiteral("Roboto"));
}

TEST(ThemeXTest, AccessorsAndTheirFallbacks)
{
    const ThemeX light(AppTheme::theme());
    EXPECT_EQ(light.textPrimary().name(), QStringLiteral("#1a2a2a"));
    EXPECT_EQ(light.textSecondary().name(), QStringLiteral("#7a8b8a"));
    EXPECT_EQ(light.borderColor().name(), QStringLiteral("#dde5e3"));
    EXPECT_EQ(light.bgColor().name(), QStringLiteral("#f3f6f5"));
    EXPECT_FALSE(light.isDark());

    // A copy, so that removing roles here doesn't touch the theme shared through AppTheme.
    ThemeData bare = AppTheme::darkTheme();
    // A default-constructed QColor is invalid, and that is how a missing role looks to ThemeX.
    // Text then falls back to onSurface and the border to onBackground, as checked below.
    bare.scheme.onSurfaceVariant = QColor();
    bare.scheme.outlineVariant = QColor();
    const ThemeX fallback(bare);
    EXPECT_EQ(fallback.textSecondary(), bare.scheme.onSurface);
    EXPECT_EQ(fallback.borderColor(), bare.scheme.onBackground);
    EXPECT_TRUE(fallback.isDark());
}

TEST(ThemePaletteTest, FollowsTheProvider)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    ThemeProvider provider(store);
    ThemePalette palette(provider);
    QSignalSpy spy(&palette, &ThemePalette::changed);
    EXPECT_EQ(palette.bgColor().name(), QStringLiteral("#f3f6f5"));
    ASSERT_EQ(waitFor(provider.toggle()), true);
    // The mode switches at once; the colours follow once the change has run.
    EXPECT_TRUE(palette.isDark());
    ASSERT_TRUE(waitUntil([&] { return !palette.animating(); }));
    // The number of signals depends on how many steps the blend gets to make, so just a lower
    // bound is fixed.
    EXPECT_GE(spy.count(), 1);
    EXPECT_EQ(palette.bgColor().name(), QStringLiteral("#111918"));
    EXPECT_EQ(palette.property("textPrimary").value<QColor>().name(), QStringLiteral("#d8edeb"));
    EXPECT_EQ(palette.cs().secondary.name(), QStringLiteral("#68a99a"));
}

// Every colour the palette gives, read through its properties as QML reads them, against the theme it ends on.
void expectShows(const ThemePalette &palette, const ThemeData &theme)
{
    const ThemeX x(theme);
    // Pairs each property name with the colour it must show. The names are looked up at run time,
    // so renaming a property of the palette breaks this list in the test run and not in the build.
    const std::pair<const char *, QColor> expected[] = {
        {"textPrimary", x.textPrimary()},
        {"textSecondary", x.textSecondary()},
        {"borderColor", x.borderColor()},
        {"surfaceColor", x.surfaceColor()},
        {"bgColor", x.bgColor()},
        {"primaryColor", theme.primaryColor},
        {"cardColor", theme.cardColor},
        {"dividerColor", theme.dividerColor},
        {"appBarBackground", theme.appBarBackground},
        {"appBarForeground", theme.appBarForeground},
        {"navigationBarBackground", theme.navigationBarBackground},
        {"navigationIndicator", theme.navigationIndicator},
        {"sheetBackground", theme.sheetBackground},
        {"dialogBackground", theme.dialogBackground},
        {"menuBackground", theme.menuBackground},
        {"snackBarBackground", theme.snackBarBackground},
        {"snackBarText", theme.snackBarText},
        {"inputFill", theme.inputFill},
        {"inputHint", theme.inputHint},
        {"inputBorder", theme.inputBorder},
    };
    // Compares rgba(), the four 8-bit channels with alpha included, because QColor's own
    // comparison also looks at the colour spec and at finer channel values than a screen shows.
    for (const auto &[name, colour] : expected)
        EXPECT_EQ(palette.property(name).value<QColor>().rgba(), colour.rgba()) << name;
    EXPECT_EQ(palette.cs(), theme.scheme);
    EXPECT_EQ(palette.isDark(), theme.scheme.dark);
    EXPECT_EQ(palette.inputFilled(), theme.inputFilled);
    EXPECT_EQ(palette.inputRadius(), theme.inputRadius);
}

TEST(ThemePaletteTest, EveryColourMovesToTheNewThemeAndEndsOnIt)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    ThemeProvider provider(store);
    ThemePalette palette(provider);
    expectShows(palette, AppTheme::theme());

    QList<QColor> backgrounds;
    // Records the background as a listener would see it at every signal, so the first entry shows
    // where the move began.
    QObject::connect(&palette, &ThemePalette::changed, &palette, [&] { backgrounds.append(palette.bgColor()); });
    ASSERT_EQ(waitFor(provider.toggle()), true);
    ASSERT_TRUE(waitUntil([&] { return !palette.animating(); }));
    expectShows(palette, AppTheme::darkTheme());
    // The move starts from the colours that were shown, not from the new theme's.
    ASSERT_FALSE(backgrounds.isEmpty());
    // The light background. Had the palette taken over the new theme before its first signal, this
    // would already be #111918.
    EXPECT_EQ(backgrounds.first().name(), QStringLiteral("#f3f6f5"));
    EXPECT_EQ(palette.titleBarBackground().name(), QStringLiteral("#172321"));

    // A change back, even one that interrupts a move, ends on the light theme.
    ASSERT_EQ(waitFor(provider.toggle()), true);
    // Checked while the colours are still free to move: the mode follows the provider without
    // waiting for the blend. The next two toggles come without a wait for animating() to end, and
    // the last of them lands on light.
    EXPECT_FALSE(palette.isDark());
    ASSERT_EQ(waitFor(provider.toggle()), true);
    ASSERT_EQ(waitFor(provider.toggle()), true);
    ASSERT_TRUE(waitUntil([&] { return !palette.animating(); }));
    expectShows(palette, AppTheme::theme());
    // The title bar and popup colours are the palette's own and not part of expectShows, so they
    // are checked here.
    EXPECT_EQ(palette.titleBarBackground().name(), QStringLiteral("#2a7a74"));
    EXPECT_EQ(palette.popupBackground(), QColor(Qt::white));
}

// The palette's own tokens, in the light and the dark theme: the sign-in screens and the form messages keep one look.
TEST(ThemePaletteTest, TheTokensKeepTheirValuesAndTheSignInLookInBothThemes)
{
    // One token a line (clang-format would pack them into columns).
    // clang-format off
    struct Token {
        const char *name;
        // Colours are written as 0xAARRGGBB. For example, accentTint 0x1A2A7A74 is #2a7a74 with an
        // alpha of 26 out of 255, about a tenth.
        QRgb light;
        QRgb dark;
    } const tokens[] = {
        {"signInAccent", 0xFF2A7A74, 0xFF2A7A74},
        {"signInOnAccent", 0xFFFFFFFF, 0xFFFFFFFF},
        {"signInOnAccentMuted", 0xB3FFFFFF, 0xB3FFFFFF},
        {"signInDecoration", 0x99FFFFFF, 0x99FFFFFF},
        {"signInField", 0xFFFFFFFF, 0xFFFFFFFF},
        {"signInFieldText", 0xFF1A2A2A, 0xFF1A2A2A},
        {"signInFieldHint", 0xFF7A8B8A, 0xFF7A8B8A},
        {"signInErrorBackground", 0xFFFFEBEE, 0xFFFFEBEE},
        {"signInErrorText", 0xFFC62828, 0xFFC62828},
        {"logoFallback", 0x26FFFFFF, 0x26FFFFFF},
        {"logoFallbackMark", 0xFFFFFFFF, 0xFFFFFFFF},
        {"errorText", 0xFFC0392B, 0xFFC0392B},
        {"successText", 0xFF1B7F4F, 0xFF1B7F4F},
        {"titleBarForeground", 0xFFFFFFFF, 0xFFFFFFFF},
        {"titleBarBackground", 0xFF2A7A74, 0xFF172321},
        {"popupBackground", 0xFFFFFFFF, 0xFF1C2B2A},
        {"inputBackground", 0x00000000, 0xFF243332},
        {"scrim", 0x52000000, 0x52000000},
        {"viewerScrim", 0xDE000000, 0xDE000000},
        {"viewerForeground", 0xFFFFFFFF, 0xFFFFFFFF},
        {"viewerForegroundMuted", 0x66FFFFFF, 0x66FFFFFF},
        {"accentTint", 0x1A2A7A74, 0x1A2A7A74},
        {"accentOutline", 0x4D2A7A74, 0x4D2A7A74},
    };
    // clang-format on
    RecordingSecureStore backend;
    SecureStore store(backend);
    ThemeProvider provider(store);
    // With a zero duration the colours are expected at their end as soon as the toggle is done, so
    // the loop below reads them without waiting.
    ThemePalette palette(provider, std::chrono::milliseconds(0));
    // Light comes first because a new provider starts light, and a single toggle then leads to
    // dark. Three tokens differ between the themes: titleBarBackground, popupBackground and
    // inputBackground. The others have to read the same in both rounds.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) {
            ASSERT_EQ(waitFor(provider.toggle()), true);
        }
        ASSERT_EQ(palette.isDark(), dark);
        for (const Token &t : tokens) {
            const QColor shown = palette.property(t.name).value<QColor>();
            // A name the palette doesn't know gives an invalid colour, whose channels read as
            // opaque black. Stopping here reports the wrong name instead of a puzzling colour
            // difference.
            ASSERT_TRUE(shown.isValid()) << t.name;
            // For a fully transparent colour just the alpha counts, as its red, green and blue
            // can't be seen. This applies to inputBackground in the light theme.
            if (qAlpha(dark ? t.dark : t.light) == 0) {
                EXPECT_EQ(shown.alpha(), 0) << t.name;
            } else {
                EXPECT_EQ(shown.rgba(), dark ? t.dark : t.light)
                    << t.name << " " << qPrintable(shown.name(QColor::HexArgb));
            }
        }
    }
}

// No colour of the palette jumps: at the first step of a change every colour property still shows the colour it
// showed before, so each one, the tokens included, moves through the blend.
TEST(ThemePaletteTest, EveryColourPropertyStartsItsMoveFromTheColourShown)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    ThemeProvider provider(store);
    // Thirty seconds is far longer than the test needs, so the colours are read at the very start
    // of the move and the test ends without waiting for the rest.
    ThemePalette palette(provider, std::chrono::seconds(30));
    const QMetaObject *meta = palette.metaObject();
    QHash<QByteArray, QColor> before;
    // Starting at propertyOffset() skips the properties inherited from the base class. The colours
    // are found by their type, so a colour property added to the palette later is covered without
    // a change here.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (p.metaType() == QMetaType::fromType<QColor>())
            before.insert(p.name(), p.read(&palette).value<QColor>());
    }
    // Guards against a filter that matches too little: with few or no properties collected, the
    // comparison below would pass without proving much.
    ASSERT_GE(before.size(), 40);
    ASSERT_EQ(waitFor(provider.toggle()), true);
    // Both conditions are needed for the comparison to mean something. If the palette weren't
    // moving, or hadn't switched, unchanged colours would be no sign of a smooth start.
    ASSERT_TRUE(palette.animating());
    ASSERT_TRUE(palette.isDark());
    int moving = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QColor now = palette.property(it.key().constData()).value<QColor>();
        // Adds up the differences of the four channels and allows 12 for the little time that has
        // passed. The background goes from #f3f6f5 to #111918, a total of 226 + 221 + 221 = 668,
        // so a jump to the end is far outside the limit and less than two percent of the way is
        // tolerated.
        EXPECT_LE(qAbs(now.red() - it->red()) + qAbs(now.green() - it->green()) + qAbs(now.blue() - it->blue()) +
                      qAbs(now.alpha() - it->alpha()),
                  12)
            << it.key().constData() << " jumped from " << qPrintable(it->name(QColor::HexArgb)) << " to "
            << qPrintable(now.name(QColor::HexArgb));
        moving += 1;
    }
    EXPECT_EQ(moving, before.size());
}

TEST(ThemePaletteTest, BlendRunsFromTheFirstColourToTheSecond)
{
    const QColor a(0, 100, 200, 255);
    const QColor b(200, 0, 100, 55);
    // Both ends must be exact, not merely close, so that a finished move shows the theme's own
    // colour.
    EXPECT_EQ(ThemePalette::blend(a, b, 0.0), a);
    EXPECT_EQ(ThemePalette::blend(a, b, 1.0), b);
    // Alpha is blended like the other channels. Halfway, red is (0 + 200) / 2 = 100, green 50,
    // blue 150 and alpha (255 + 55) / 2 = 155.
    EXPECT_EQ(ThemePalette::blend(a, b, 0.5), QColor(100, 50, 150, 155));
    // An invalid start colour has nothing to blend from, so the second colour is given unmixed
    // instead of a blend with black.
    EXPECT_EQ(ThemePalette::blend(QColor(), b, 0.5), b);
}
} // namespace
