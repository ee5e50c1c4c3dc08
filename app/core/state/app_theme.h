#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The Material colour roles of one theme. An invalid colour stands for a role the scheme does not define.
struct ColorScheme {
    Q_GADGET
    QML_VALUE_TYPE(colorScheme)
    Q_PROPERTY(bool dark MEMBER dark CONSTANT)
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary CONSTANT)
    Q_PROPERTY(QColor primaryContainer MEMBER primaryContainer CONSTANT)
    Q_PROPERTY(QColor onPrimaryContainer MEMBER onPrimaryContainer CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary CONSTANT)
    Q_PROPERTY(QColor secondaryContainer MEMBER secondaryContainer CONSTANT)
    Q_PROPERTY(QColor onSecondaryContainer MEMBER onSecondaryContainer CONSTANT)
    Q_PROPERTY(QColor tertiary MEMBER tertiary CONSTANT)
    Q_PROPERTY(QColor onTertiary MEMBER onTertiary CONSTANT)
    Q_PROPERTY(QColor tertiaryContainer MEMBER tertiaryContainer CONSTANT)
    Q_PROPERTY(QColor onTertiaryContainer MEMBER onTertiaryContainer CONSTANT)
    Q_PROPERTY(QColor error MEMBER error CONSTANT)
    Q_PROPERTY(QColor onError MEMBER onError CONSTANT)
    Q_PROPERTY(QColor errorContainer MEMBER errorContainer CONSTANT)
    Q_PROPERTY(QColor onErrorContainer MEMBER onErrorContainer CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor onBackground MEMBER onBackground CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER onSurface CONSTANT)
    Q_PROPERTY(QColor surfaceVariant MEMBER surfaceVariant CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor outline MEMBER outline CONSTANT)
    Q_PROPERTY(QColor outlineVariant MEMBER outlineVariant CONSTANT)
    Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
    Q_PROPERTY(QColor scrim MEMBER scrim CONSTANT)
    Q_PROPERTY(QColor inverseSurface MEMBER inverseSurface CONSTANT)
    Q_PROPERTY(QColor inverseOnSurface MEMBER inverseOnSurface CONSTANT)
    Q_PROPERTY(QColor inversePrimary MEMBER inversePrimary CONSTANT)
    Q_PROPERTY(QColor surfaceTint MEMBER surfaceTint CONSTANT)
    Q_PROPERTY(QColor surfaceDim MEMBER surfaceDim CONSTANT)
    Q_PROPERTY(QColor surfaceBright MEMBER surfaceBright CONSTANT)
    Q_PROPERTY(QColor surfaceContainerLowest MEMBER surfaceContainerLowest CONSTANT)
    Q_PROPERTY(QColor surfaceContainerLow MEMBER surfaceContainerLow CONSTANT)
    Q_PROPERTY(QColor surfaceContainer MEMBER surfaceContainer CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHigh MEMBER surfaceContainerHigh CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHighest MEMBER surfaceContainerHighest CONSTANT)

public:
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor background;
    QColor onBackground;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor inverseOnSurface;
    QColor inversePrimary;
    QColor surfaceTint;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;

    friend bool operator==(const ColorScheme &, const ColorScheme &) = default;
};

// Everything a screen draws with, for one brightness: the colour roles, the page and component colours and the
// font. Plain data: the two themes are built once by AppTheme.
struct ThemeData {
    ColorScheme scheme;
    QColor primaryColor;
    QColor pageBackground;
    QColor cardColor;
    QColor dividerColor;
    QString fontFamily;

    QColor appBarBackground;
    QColor appBarForeground;
    bool appBarSurfaceTint = true;
    QColor navigationBarBackground;
    QColor navigationIndicator;
    bool navigationBarSurfaceTint = true;
    QColor sheetBackground;
    QColor dialogBackground;
    QColor menuBackground;
    QColor snackBarBackground;
    QColor snackBarText;
    bool inputFilled = false;
    QColor inputFill;
    QColor inputHint;
    QColor inputBorder;
    int inputBorderWidth = 1;
    int inputRadius = 4;
};

// The light and the dark theme, both from the teal accent.
class AppTheme {
public:
    static constexpr QRgb accent = 0xFF2A7A74;

    static const ThemeData &theme();
    static const ThemeData &darkTheme();
    static const ThemeData &forDark(bool dark) { return dark ? darkTheme() : theme(); }
};
