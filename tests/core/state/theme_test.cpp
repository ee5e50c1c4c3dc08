#include "core/state/app_theme.h"
#include "core/state/theme_palette.h"
#include "core/state/theme_provider.h"
#include "core/state/theme_x.h"
#include "core/storage/secure_store.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "support/recording_secure_store.h"
#include "support/wait_for.h"

namespace {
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
    if (c.before == ThemeProvider::Mode::Dark) {
        backend.values().insert(QStringLiteral("dark_mode"), QStringLiteral("dark"));
        ASSERT_EQ(waitFor(provider.load()), true);
        if (c.stored)
            backend.values().insert(QStringLiteral("dark_mode"), *c.stored);
        else
            backend.values().remove(QStringLiteral("dark_mode"));
    }
    QSignalSpy spy(&provider, &ThemeProvider::changed);
    EXPECT_EQ(waitFor(provider.load()), true);
    EXPECT_EQ(provider.mode(), c.after);
    EXPECT_EQ(spy.count(), c.notifications);
    EXPECT_TRUE(backend.log().isEmpty()) << "load never writes";
}

INSTANTIATE_TEST_SUITE_P(
    Stored, ThemeLoadTest,
    ::testing::Values(
        LoadCase{"dark", QStringLiteral("dark"), ThemeProvider::Mode::Light, ThemeProvider::Mode::Dark, 1},
        LoadCase{"upperDark", QStringLiteral("DARK"), ThemeProvider::Mode::Light, ThemeProvider::Mode::Light, 0},
        LoadCase{"one", QStringLiteral("1"), ThemeProvider::Mode::Light, ThemeProvider::Mode::Light, 0},
        LoadCase{"absent", std::nullopt, ThemeProvider::Mode::Light, ThemeProvider::Mode::Light, 0},
        LoadCase{"darkAgain", QStringLiteral("dark"), ThemeProvider::Mode::Dark, ThemeProvider::Mode::Dark, 0},
        LoadCase{"lightAfterDark", QStringLiteral("light"), ThemeProvider::Mode::Dark, ThemeProvider::Mode::Light, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ThemeProviderTest, ReadFailureKeepsLight)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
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
    EXPECT_EQ(light.scheme.primary.name(), QStringLiteral("#006a64"));
    EXPECT_EQ(light.primaryColor.name(), QStringLiteral("#2a7a74"));
    EXPECT_EQ(dark.scheme.primary.name(), QStringLiteral("#4db8b0"));
    EXPECT_EQ(dark.scheme.tertiary.name(), QStringLiteral("#afc9e7"));
    EXPECT_EQ(dark.scheme.surfaceContainerHigh.name(), QStringLiteral("#243332"));
    EXPECT_EQ(dark.navigationIndicator.name(), QStringLiteral("#2a7a74"));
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

    ThemeData bare = AppTheme::darkTheme();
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
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(palette.isDark());
    EXPECT_EQ(palette.bgColor().name(), QStringLiteral("#111918"));
    EXPECT_EQ(palette.property("textPrimary").value<QColor>().name(), QStringLiteral("#d8edeb"));
    EXPECT_EQ(palette.cs().secondary.name(), QStringLiteral("#68a99a"));
}
} // namespace
