/*
 * Turns the provider's current theme into a full set of colours and moves the shown set towards a
 * new one frame by frame. Three sets share the work: where a move began, where it ends and what is
 * shown now. A provider change goes through follow(), which freezes the shown colours as the
 * start, rebuilds the target and starts the animation; its ticks then go through step(), which
 * mixes the two ends and emits changed(). The mixing walks tables of member pointers, so the
 * tables decide which colours move gradually.
 */
#include "core/state/theme_palette.h"

#include "core/state/theme_provider.h"

namespace {
// Every colour role of a scheme and of a theme, so that a blend misses none.
constexpr QColor ColorScheme::*kSchemeColors[] = {
    &ColorScheme::primary,
    &ColorScheme::onPrimary,
    &ColorScheme::primaryContainer,
    &ColorScheme::onPrimaryContainer,
    &ColorScheme::secondary,
    &ColorScheme::onSecondary,
    &ColorScheme::secondaryContainer,
    &ColorScheme::onSecondaryContainer,
    &ColorScheme::tertiary,
    &ColorScheme::onTertiary,
    &ColorScheme::tertiaryContainer,
    &ColorScheme::onTertiaryContainer,
    &ColorScheme::error,
    &ColorScheme::onError,
    &ColorScheme::errorContainer,
    &ColorScheme::onErrorContainer,
    &ColorScheme::background,
    &ColorScheme::onBackground,
    &ColorScheme::surface,
    &ColorScheme::onSurface,
    &ColorScheme::surfaceVariant,
    &ColorScheme::onSurfaceVariant,
    &ColorScheme::outline,
    &ColorScheme::outlineVariant,
    &ColorScheme::shadow,
    &ColorScheme::scrim,
    &ColorScheme::inverseSurface,
    &ColorScheme::inverseOnSurface,
    &ColorScheme::inversePrimary,
    &ColorScheme::surfaceTint,
    &ColorScheme::surfaceDim,
    &ColorScheme::surfaceBright,
    &ColorScheme::surfaceContainerLowest,
    &ColorScheme::surfaceContainerLow,
    &ColorScheme::surfaceContainer,
    &ColorScheme::surfaceContainerHigh,
    &ColorScheme::surfaceContainerHighest,
};

// Holds only the colours directly in ThemeData; those in its nested scheme come from the table
// above. A colour left out here would not fade: blend() starts from a copy of the target, so it
// would jump at the first step.
constexpr QColor ThemeData::*kThemeColors[] = {
    &ThemeData::primaryColor,
    &ThemeData::pageBackground,
    &ThemeData::cardColor,
    &ThemeData::dividerColor,
    &ThemeData::appBarBackground,
    &ThemeData::appBarForeground,
    &ThemeData::navigationBarBackground,
    &ThemeData::navigationIndicator,
    &ThemeData::sheetBackground,
    &ThemeData::dialogBackground,
    &ThemeData::menuBackground,
    &ThemeData::snackBarBackground,
    &ThemeData::snackBarText,
    &ThemeData::inputFill,
    &ThemeData::inputHint,
    &ThemeData::inputBorder,
};

// Linear step between two 8-bit channel values, rounded and held within 0 to 255. From 100 to 200
// at t = 0.25 gives 125; from 200 down to 100 gives 175.
int mixChannel(int a, int b, qreal t)
{
    return qBound(0, qRound(a + (b - a) * t), 255);
}

// Works on its own copy and replaces the alpha instead of scaling it, so any alpha the colour
// already had is lost. The percentage is expected to lie between 0 and 100; 25 becomes 0.25.
QColor withAlpha(QColor colour, int percent)
{
    colour.setAlphaF(float(percent) / 100.0f);
    return colour;
}
} // namespace

// One token a line (clang-format would pack them into columns).
// clang-format off
QColor ThemePalette::Colors::*const ThemePalette::kTokens[] = {
    &Colors::titleBarBackground,
    &Colors::titleBarForeground,
    &Colors::popupBackground,
    &Colors::inputBackground,
    &Colors::errorText,
    &Colors::dangerText,
    &Colors::successText,
    &Colors::scrim,
    &Colors::viewerScrim,
    &Colors::viewerForeground,
    &Colors::viewerForegroundMuted,
    &Colors::accentTint,
    &Colors::accentOutline,
    &Colors::logoFallback,
    &Colors::logoFallbackMark,
    &Colors::resetErrorText,
    &Colors::resetButton,
    &Colors::resetButtonText,
    &Colors::signInAccent,
    &Colors::signInOnAccent,
    &Colors::signInOnAccentMuted,
    &Colors::signInDecoration,
    &Colors::signInField,
    &Colors::signInFieldText,
    &Colors::signInFieldHint,
    &Colors::signInErrorBackground,
    &Colors::signInErrorText,
    &Colors::downloadIdle,
    &Colors::downloadActive,
    &Colors::downloadActiveTrack,
    &Colors::downloadMediaTrack,
    &Colors::downloadMuted,
    &Colors::downloadReady,
    &Colors::downloadError,
    &Colors::downloadPaused,
    &Colors::calloutBackground,
    &Colors::calloutBorder,
    &Colors::calloutText,
    &Colors::guideTile,
    &Colors::noFill,
    &Colors::destructive,
    &Colors::onAccent,
    &Colors::quizCorrect,
    &Colors::quizWrong,
    &Colors::quizCorrectFill,
    &Colors::quizWrongFill,
    &Colors::quizBadge,
    &Colors::quizCrossedBadge,
    &Colors::quizCrossedFill,
    &Colors::quizCrossedText,
    &Colors::quizOmitted,
    &Colors::quizSelectedFill,
    &Colors::quizHiddenFill,
    &Colors::quizHiddenBorder,
    &Colors::quizCurrentFill,
    &Colors::quizChipBorder,
    &Colors::quizFlag,
    &Colors::quizFlagFill,
    &Colors::quizHintFill,
    &Colors::quizHintBorder,
    &Colors::quizHintText,
    &Colors::quizReferenceText,
    &Colors::quizDisabled,
    &Colors::quizPill,
    &Colors::quizGlow,
    &Colors::quizDisabledTint,
    &Colors::scoreRed,
    &Colors::scoreBlue,
    &Colors::scoreOrange,
    &Colors::scoreCorrectButton,
    &Colors::scoreBarRed,
    &Colors::reasonMemoryLapse,
    &Colors::reasonSelfDoubt,
    &Colors::greyPillFill,
    &Colors::greyPillText,
    &Colors::homeGreen,
    &Colors::homeAmber,
    &Colors::homeRed,
    &Colors::homeBlue,
    &Colors::lectureTileStart,
    &Colors::lectureTileEnd,
    &Colors::blockTileStart,
    &Colors::blockTileEnd,
    &Colors::weekPlaceholder,
};
// clang-format on

ThemePalette::ThemePalette(ThemeProvider &provider, std::chrono::milliseconds duration, QObject *parent)
    : QObject(parent)
    , m_provider(&provider)
{
    // All three sets start equal, so the getters return real colours before the first change and a
    // first move has a valid start.
    m_target = colorsOf(provider.theme());
    m_from = m_target;
    m_shown = m_target;
    // The animated value is the blend fraction itself, a real number that rises linearly from 0 to
    // 1. With 200 ms, the tick at 50 ms gives t = 0.25.
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(static_cast<int>(duration.count()));
    // Values reported while the animation is not running are dropped, so that resetting it cannot
    // repaint the palette with a stale fraction.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_animation.state() == QAbstractAnimation::Running)
            step(value.toReal());
    });
    // Lands exactly on the target whatever fraction the last tick had. Qt emits finished only when
    // the end is reached, not on stop(), so interrupting a move in follow() does not jump to the
    // old target.
    connect(&m_animation, &QAbstractAnimation::finished, this, [this] { step(1.0); });
    connect(&provider, &ThemeProvider::changed, this, &ThemePalette::follow);
}

QColor ThemePalette::blend(const QColor &a, const QColor &b, qreal t)
{
    // An undefined colour has no channels to mix and would count as black, so the new value is
    // taken at once, even at t = 0. At the end b is returned as it is, without rounding to 8 bits.
    if (!a.isValid() || !b.isValid() || t >= 1.0)
        return b;
    if (t <= 0.0)
        return a;
    const QRgb from = a.rgba();
    const QRgb to = b.rgba();
    // Alpha is mixed separately and the channels are not premultiplied, so a fade from
    // Qt::transparent, which is black with zero alpha, also brings the red, green and blue up from
    // zero.
    return QColor(mixChannel(qRed(from), qRed(to), t), mixChannel(qGreen(from), qGreen(to), t),
                  mixChannel(qBlue(from), qBlue(to), t), mixChannel(qAlpha(from), qAlpha(to), t));
}

// Builds a complete set from one theme without touching the palette's state. Tokens that ignore
// the theme come out equal at both ends of a blend and so stay still during a move.
ThemePalette::Colors ThemePalette::colorsOf(const ThemeData &theme)
{
    // fromRgba takes the alpha from the top byte of the constant, while the fromRgb calls below
    // ignore that byte and give opaque colours. A six-digit value such as 0xC0392B passed to
    // fromRgba would be fully transparent.
    const QColor accent = QColor::fromRgba(AppTheme::accent);
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    Colors c;
    c.theme = theme;
    c.titleBarBackground = theme.scheme.dark ? theme.appBarBackground : accent;
    c.titleBarForeground = white;
    c.popupBackground = theme.scheme.dark ? theme.dialogBackground : white;
    // An unfilled field gets a valid transparent colour, not an undefined one, so the change to a
    // filled theme can fade instead of jumping.
    c.inputBackground = theme.inputFilled ? theme.inputFill : QColor(Qt::transparent);
    c.errorText = QColor::fromRgb(0xC0392B);
    c.dangerText = QColor::fromRgb(0xB71C1C);
    c.successText = QColor::fromRgb(0x1B7F4F);
    c.scrim = withAlpha(black, 32);
    c.viewerScrim = withAlpha(black, 87);
    c.viewerForeground = white;
    c.viewerForegroundMuted = withAlpha(white, 40);
    c.accentTint = withAlpha(accent, 10);
    c.accentOutline = withAlpha(accent, 30);
    c.logoFallback = withAlpha(white, 15);
    c.logoFallbackMark = white;
    c.resetErrorText = QColor::fromRgb(0xB71C1C);
    c.resetButton = QColor::fromRgb(0xC0392B);
    c.resetButtonText = white;
    c.signInAccent = accent;
    c.signInOnAccent = white;
    c.signInOnAccentMuted = withAlpha(white, 70);
    c.signInDecoration = withAlpha(white, 60);
    c.signInField = white;
    c.signInFieldText = QColor::fromRgb(0x1A2A2A);
    c.signInFieldHint = QColor::fromRgb(0x7A8B8A);
    c.signInErrorBackground = QColor::fromRgb(0xFFEBEE);
    c.signInErrorText = QColor::fromRgb(0xC62828);
    c.downloadIdle = QColor::fromRgb(0x9E9E9E);
    c.downloadActive = QColor::fromRgb(0x00BCD4);
    c.downloadActiveTrack = withAlpha(QColor::fromRgb(0x00BCD4), 20);
    c.downloadMediaTrack = withAlpha(QColor::fromRgb(0x00BCD4), 15);
    c.downloadMuted = QColor::fromRgb(0x666666);
    c.downloadReady = QColor::fromRgb(0x4CAF50);
    c.downloadError = QColor::fromRgb(0xFF5252);
    c.downloadPaused = QColor::fromRgb(0xFF9800);
    // Only the opacity depends on the mode here, 14 % in dark and 12 % in light, so a change of
    // mode moves the alpha and leaves the hue alone.
    c.calloutBackground = withAlpha(QColor::fromRgb(0xE8A23D), theme.scheme.dark ? 14 : 12);
    c.calloutBorder = withAlpha(QColor::fromRgb(0xE8A23D), 55);
    c.calloutText = QColor::fromRgb(0xB8620A);
    c.guideTile = withAlpha(accent, 12);
    c.noFill = QColor(Qt::transparent);
    const bool dark = theme.scheme.dark;
    c.destructive = QColor::fromRgb(0xE53935);
    c.onAccent = white;
    c.quizCorrect = QColor::fromRgb(0x4CAF50);
    c.quizWrong = QColor::fromRgb(0xED1818);
    c.quizCorrectFill = dark ? QColor::fromRgb(0x1B3320) : QColor::fromRgb(0xE8F5E9);
    c.quizWrongFill = dark ? QColor::fromRgb(0x3A1218) : QColor::fromRgb(0xFFEBEE);
    c.quizBadge = QColor::fromRgb(0x8A8A8A);
    c.quizCrossedBadge = QColor::fromRgb(0xBDBDBD);
    c.quizCrossedFill = dark ? QColor::fromRgb(0x2A3B3A) : QColor::fromRgb(0xF5F5F5);
    c.quizCrossedText = QColor::fromRgb(0x9E9E9E);
    c.quizOmitted = QColor::fromRgb(0x757575);
    // These accent tokens differ only in opacity and let the surface beneath show through, so
    // their final look depends on what they are drawn over.
    c.quizSelectedFill = withAlpha(accent, 8);
    c.quizHiddenFill = withAlpha(accent, 12);
    c.quizHiddenBorder = withAlpha(accent, 50);
    c.quizCurrentFill = withAlpha(accent, 15);
    c.quizChipBorder = withAlpha(accent, 35);
    c.quizFlag = QColor::fromRgb(0xFFC107);
    c.quizFlagFill = dark ? QColor::fromRgb(0x2D2100) : QColor::fromRgb(0xFFF8E1);
    c.quizHintFill = dark ? QColor::fromRgb(0x1B3320) : QColor::fromRgb(0xE8F5E9);
    c.quizHintBorder = dark ? withAlpha(accent, 35) : withAlpha(accent, 25);
    c.quizHintText = dark ? QColor::fromRgb(0xCFE9E1) : QColor::fromRgb(0x1A4A40);
    c.quizReferenceText = dark ? QColor::fromRgb(0xD8EDEB) : QColor::fromRgb(0x333333);
    c.quizDisabled = dark ? QColor::fromRgb(0x5A6A69) : QColor::fromRgb(0xCCCCCC);
    c.quizPill = dark ? withAlpha(black, 40) : withAlpha(black, 28);
    c.quizGlow = dark ? withAlpha(accent, 45) : withAlpha(accent, 30);
    // A disabled step button of the text-size sheet: the border colour at 25 %.
    c.quizDisabledTint = withAlpha(ThemeX(theme).borderColor(), 25);
    c.scoreRed = QColor::fromRgb(0xF44336);
    c.scoreBlue = QColor::fromRgb(0x1565C0);
    c.scoreOrange = QColor::fromRgb(0xFF9800);
    c.scoreCorrectButton = QColor::fromRgb(0x2E7D32);
    c.scoreBarRed = QColor::fromRgb(0xEF5350);
    c.reasonMemoryLapse = QColor::fromRgb(0xF59E0B);
    c.reasonSelfDoubt = QColor::fromRgb(0x6366F1);
    c.greyPillFill = QColor::fromRgb(0xEEEEEE);
    c.greyPillText = QColor::fromRgb(0x616161);
    c.homeGreen = QColor::fromRgb(0x43A047);
    c.homeAmber = QColor::fromRgb(0xE8A23D);
    c.homeRed = QColor::fromRgb(0xE05656);
    c.homeBlue = QColor::fromRgb(0x3A5FA0);
    c.lectureTileStart = QColor::fromRgb(0xF0A03C);
    c.lectureTileEnd = QColor::fromRgb(0xB8620A);
    c.blockTileStart = QColor::fromRgb(0x3E9E96);
    c.blockTileEnd = QColor::fromRgb(0x1F5D59);
    // Every colour token must be set before this return; one left unset stays undefined, and
    // blend() would pass it on as such.
    c.weekPlaceholder = dark ? QColor::fromRgb(0x2A3333) : QColor::fromRgb(0xECEFEF);
    return c;
}

ThemePalette::Colors ThemePalette::blend(const Colors &from, const Colors &to, qreal t)
{
    // Everything that is not a colour is the new theme's from the start.
    Colors c = to;
    // The overload for single colours is applied to the same member of both sets, and c receives
    // the result. The scheme's dark flag is already the new theme's.
    for (QColor ColorScheme::*role : kSchemeColors)
        c.theme.scheme.*role = blend(from.theme.scheme.*role, to.theme.scheme.*role, t);
    for (QColor ThemeData::*role : kThemeColors)
        c.theme.*role = blend(from.theme.*role, to.theme.*role, t);
    // Tokens are mixed from their finished values, not derived again from the mixed theme. The
    // dark flag flips at once, so deriving them again would make titleBarBackground jump from the
    // accent to the app bar colour instead of fading.
    for (QColor Colors::*token : kTokens)
        c.*token = blend(from.*token, to.*token, t);
    return c;
}

// Runs on each change the provider reports and restarts the move at full length, even when one is
// under way.
void ThemePalette::follow()
{
    // The palette does not own the provider; the pointer turns null once the provider is
    // destroyed, and the last colours then stay.
    if (!m_provider)
        return;
    // The order matters: the old move is stopped first, then the shown colours become the start
    // before any step overwrites them. If a channel going from 255 to 55 is interrupted at t =
    // 0.25, it stands at 205 and the new move leaves from there.
    m_animation.stop();
    m_from = m_shown;
    m_target = colorsOf(m_provider->theme());
    // Without a duration the palette goes straight to the target with a single changed(), and the
    // animation is not started.
    if (m_animation.duration() <= 0) {
        step(1.0);
        return;
    }
    // The mode is the new one at once; the colours start where they are.
    step(0.0);
    m_animation.start();
}

// The one place that alters the shown colours after construction, so changed() follows every
// update.
void ThemePalette::step(qreal t)
{
    // Mixes from the two fixed ends each time, not from the previous frame, so rounding errors do
    // not add up over a move.
    m_shown = blend(m_from, m_target, t);
    // All properties share this signal, so each tick makes every QML binding on the palette read
    // its value again.
    Q_EMIT changed();
}
