#include "core/state/app_theme.h"

namespace {
QColor rgb(QRgb value)
{
    return QColor::fromRgb(value);
}

// The standard Material 3 tonal-spot schemes of the seed #2A7A74, computed once and kept as constants.
ColorScheme seedLightScheme()
{
    ColorScheme s;
    s.dark = false;
    s.primary = rgb(0x006A64);
    s.onPrimary = rgb(0xFFFFFF);
    s.primaryContainer = rgb(0x9DF2E9);
    s.onPrimaryContainer = rgb(0x00504B);
    s.secondary = rgb(0x4A6360);
    s.onSecondary = rgb(0xFFFFFF);
    s.secondaryContainer = rgb(0xCCE8E4);
    s.onSecondaryContainer = rgb(0x324B49);
    s.tertiary = rgb(0x48617A);
    s.onTertiary = rgb(0xFFFFFF);
    s.tertiaryContainer = rgb(0xCFE5FF);
    s.onTertiaryContainer = rgb(0x304962);
    s.error = rgb(0xBA1A1A);
    s.onError = rgb(0xFFFFFF);
    s.errorContainer = rgb(0xFFDAD6);
    s.onErrorContainer = rgb(0x93000A);
    s.background = rgb(0xF4FBF9);
    s.onBackground = rgb(0x161D1C);
    s.surface = rgb(0xF4FBF9);
    s.onSurface = rgb(0x161D1C);
    s.surfaceVariant = rgb(0xDAE5E2);
    s.onSurfaceVariant = rgb(0x3F4947);
    s.outline = rgb(0x6F7977);
    s.outlineVariant = rgb(0xBEC9C7);
    s.shadow = rgb(0x000000);
    s.scrim = rgb(0x000000);
    s.inverseSurface = rgb(0x2B3231);
    s.inverseOnSurface = rgb(0xECF2F0);
    s.inversePrimary = rgb(0x81D5CD);
    s.surfaceTint = rgb(0x006A64);
    s.surfaceDim = rgb(0xD5DBDA);
    s.surfaceBright = rgb(0xF4FBF9);
    s.surfaceContainerLowest = rgb(0xFFFFFF);
    s.surfaceContainerLow = rgb(0xEFF5F3);
    s.surfaceContainer = rgb(0xE9EFED);
    s.surfaceContainerHigh = rgb(0xE3E9E8);
    s.surfaceContainerHighest = rgb(0xDDE4E2);
    return s;
}

ColorScheme seedDarkScheme()
{
    ColorScheme s;
    s.dark = true;
    s.primary = rgb(0x81D5CD);
    s.onPrimary = rgb(0x003734);
    s.primaryContainer = rgb(0x00504B);
    s.onPrimaryContainer = rgb(0x9DF2E9);
    s.secondary = rgb(0xB0CCC8);
    s.onSecondary = rgb(0x1C3532);
    s.secondaryContainer = rgb(0x324B49);
    s.onSecondaryContainer = rgb(0xCCE8E4);
    s.tertiary = rgb(0xAFC9E7);
    s.onTertiary = rgb(0x18324A);
    s.tertiaryContainer = rgb(0x304962);
    s.onTertiaryContainer = rgb(0xCFE5FF);
    s.error = rgb(0xFFB4AB);
    s.onError = rgb(0x690005);
    s.errorContainer = rgb(0x93000A);
    s.onErrorContainer = rgb(0xFFDAD6);
    s.background = rgb(0x0E1514);
    s.onBackground = rgb(0xDDE4E2);
    s.surface = rgb(0x0E1514);
    s.onSurface = rgb(0xDDE4E2);
    s.surfaceVariant = rgb(0x3F4947);
    s.onSurfaceVariant = rgb(0xBEC9C7);
    s.outline = rgb(0x899391);
    s.outlineVariant = rgb(0x3F4947);
    s.shadow = rgb(0x000000);
    s.scrim = rgb(0x000000);
    s.inverseSurface = rgb(0xDDE4E2);
    s.inverseOnSurface = rgb(0x2B3231);
    s.inversePrimary = rgb(0x006A64);
    s.surfaceTint = rgb(0x81D5CD);
    s.surfaceDim = rgb(0x0E1514);
    s.surfaceBright = rgb(0x343A39);
    s.surfaceContainerLowest = rgb(0x090F0F);
    s.surfaceContainerLow = rgb(0x161D1C);
    s.surfaceContainer = rgb(0x1A2120);
    s.surfaceContainerHigh = rgb(0x252B2A);
    s.surfaceContainerHighest = rgb(0x2F3635);
    return s;
}

ThemeData buildLight()
{
    ThemeData t;
    ColorScheme &s = t.scheme;
    s = seedLightScheme();
    s.surface = rgb(0xFFFFFF);
    s.onSurface = rgb(0x1A2A2A);
    s.onSurfaceVariant = rgb(0x7A8B8A);
    s.outlineVariant = rgb(0xDDE5E3);
    s.outline = rgb(0xB8CECC);

    t.primaryColor = rgb(0x2A7A74);
    t.pageBackground = rgb(0xF3F6F5);
    t.cardColor = rgb(0xFFFFFF);
    t.dividerColor = rgb(0xDDE5E3);
    t.fontFamily = QStringLiteral("Roboto");

    // Components without their own colours take the Material defaults of the scheme.
    t.appBarBackground = s.surface;
    t.appBarForeground = s.onSurface;
    t.navigationBarBackground = s.surfaceContainer;
    t.navigationIndicator = s.secondaryContainer;
    t.sheetBackground = s.surfaceContainerLow;
    t.dialogBackground = s.surfaceContainerHigh;
    t.menuBackground = s.surfaceContainer;
    t.snackBarBackground = s.inverseSurface;
    t.snackBarText = s.inverseOnSurface;
    t.inputFilled = false;
    t.inputFill = s.surfaceContainerHighest;
    t.inputHint = s.onSurfaceVariant;
    t.inputBorder = s.outline;
    return t;
}

ThemeData buildDark()
{
    ThemeData t;
    ColorScheme &s = t.scheme;
    s = seedDarkScheme();
    s.primary = rgb(0x4DB8B0);
    s.onPrimary = rgb(0x002B28);
    s.surface = rgb(0x1C2B2A);
    s.surfaceContainerLowest = rgb(0x0F1918);
    s.surfaceContainerLow = rgb(0x172321);
    s.surfaceContainer = rgb(0x1C2B2A);
    s.surfaceContainerHigh = rgb(0x243332);
    s.surfaceContainerHighest = rgb(0x2A3B3A);
    s.onSurface = rgb(0xD8EDEB);
    s.onSurfaceVariant = rgb(0x8AAFAD);
    s.outlineVariant = rgb(0x2A3B3A);
    s.outline = rgb(0x3D5452);
    s.secondary = rgb(0x68A99A);
    s.onSecondary = rgb(0x003731);

    t.primaryColor = rgb(0x4DB8B0);
    t.pageBackground = rgb(0x111918);
    t.cardColor = rgb(0x1C2B2A);
    t.dividerColor = rgb(0x2A3B3A);
    t.fontFamily = QStringLiteral("Roboto");

    t.appBarBackground = rgb(0x172321);
    t.appBarForeground = rgb(0xFFFFFF);
    t.appBarSurfaceTint = false;
    t.navigationBarBackground = rgb(0x172321);
    t.navigationIndicator = QColor(0x2A, 0x7A, 0x74, 77); // 30 %
    t.navigationBarSurfaceTint = false;
    t.sheetBackground = rgb(0x1C2B2A);
    t.dialogBackground = rgb(0x1C2B2A);
    t.menuBackground = rgb(0x243332);
    t.snackBarBackground = rgb(0x2A3B3A);
    t.snackBarText = rgb(0xD8EDEB);
    t.inputFilled = true;
    t.inputFill = rgb(0x243332);
    t.inputHint = QColor(0x8A, 0xAF, 0xAD, 179); // 70 %
    t.inputBorder = rgb(0x2A3B3A);
    t.inputBorderWidth = 1;
    t.inputRadius = 10;
    return t;
}
} // namespace

const ThemeData &AppTheme::theme()
{
    static const ThemeData light = buildLight();
    return light;
}

const ThemeData &AppTheme::darkTheme()
{
    static const ThemeData dark = buildDark();
    return dark;
}
