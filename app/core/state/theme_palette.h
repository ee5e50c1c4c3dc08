#pragma once

#include "core/state/app_theme.h"
#include "core/state/theme_x.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <chrono>

class ThemeProvider;

// The colours of the theme in force for QML. It follows a ThemeProvider: on each change of mode `isDark` and the
// sizes switch at once, while every colour moves from what is shown to the new theme's over the change's duration,
// so that everything bound to the palette animates together. A change in the middle of a move starts from the
// colours shown at that moment.
class ThemePalette : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor borderColor READ borderColor NOTIFY changed)
    Q_PROPERTY(QColor surfaceColor READ surfaceColor NOTIFY changed)
    Q_PROPERTY(QColor bgColor READ bgColor NOTIFY changed)
    Q_PROPERTY(ColorScheme cs READ cs NOTIFY changed)
    Q_PROPERTY(QColor primaryColor READ primaryColor NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY changed)
    Q_PROPERTY(QColor dividerColor READ dividerColor NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY changed)
    Q_PROPERTY(QColor appBarBackground READ appBarBackground NOTIFY changed)
    Q_PROPERTY(QColor appBarForeground READ appBarForeground NOTIFY changed)
    Q_PROPERTY(QColor navigationBarBackground READ navigationBarBackground NOTIFY changed)
    Q_PROPERTY(QColor navigationIndicator READ navigationIndicator NOTIFY changed)
    Q_PROPERTY(QColor sheetBackground READ sheetBackground NOTIFY changed)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground NOTIFY changed)
    Q_PROPERTY(QColor menuBackground READ menuBackground NOTIFY changed)
    Q_PROPERTY(QColor snackBarBackground READ snackBarBackground NOTIFY changed)
    Q_PROPERTY(QColor snackBarText READ snackBarText NOTIFY changed)
    Q_PROPERTY(bool inputFilled READ inputFilled NOTIFY changed)
    Q_PROPERTY(QColor inputFill READ inputFill NOTIFY changed)
    Q_PROPERTY(QColor inputHint READ inputHint NOTIFY changed)
    Q_PROPERTY(QColor inputBorder READ inputBorder NOTIFY changed)
    Q_PROPERTY(int inputBorderWidth READ inputBorderWidth NOTIFY changed)
    Q_PROPERTY(int inputRadius READ inputRadius NOTIFY changed)
    // What the screens' own title bars and popups draw with: the accent bar and white popups in the light theme,
    // the theme's top-bar and dialog colours in the dark one.
    Q_PROPERTY(QColor titleBarBackground READ titleBarBackground NOTIFY changed)
    Q_PROPERTY(QColor titleBarForeground READ titleBarForeground NOTIFY changed)
    Q_PROPERTY(QColor popupBackground READ popupBackground NOTIFY changed)
    // A text field's own background: none in the light theme (outlined), the fill in the dark one.
    Q_PROPERTY(QColor inputBackground READ inputBackground NOTIFY changed)
    // Messages of a form: a failure and a success, the same in both themes.
    Q_PROPERTY(QColor errorText READ errorText NOTIFY changed)
    // Destructive links and their warnings ("Reset this QBank").
    Q_PROPERTY(QColor dangerText READ dangerText NOTIFY changed)
    Q_PROPERTY(QColor successText READ successText NOTIFY changed)
    // The veil behind a dialog or sheet, and the one behind a full-window image.
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
    Q_PROPERTY(QColor viewerScrim READ viewerScrim NOTIFY changed)
    // What a full-window image viewer draws over its veil: its controls, and the marks of the pages not shown.
    Q_PROPERTY(QColor viewerForeground READ viewerForeground NOTIFY changed)
    Q_PROPERTY(QColor viewerForegroundMuted READ viewerForegroundMuted NOTIFY changed)
    // The accent at 10 % (a tile or a circle behind an accent icon) and at 30 % (its ring).
    Q_PROPERTY(QColor accentTint READ accentTint NOTIFY changed)
    Q_PROPERTY(QColor accentOutline READ accentOutline NOTIFY changed)
    // The logo's stand-in while the picture cannot be loaded: a translucent white disc with a white cross.
    Q_PROPERTY(QColor logoFallback READ logoFallback NOTIFY changed)
    Q_PROPERTY(QColor logoFallbackMark READ logoFallbackMark NOTIFY changed)
    // A bank's reset: the error under its password field, and its red button with white text.
    Q_PROPERTY(QColor resetErrorText READ resetErrorText NOTIFY changed)
    Q_PROPERTY(QColor resetButton READ resetButton NOTIFY changed)
    Q_PROPERTY(QColor resetButtonText READ resetButtonText NOTIFY changed)
    // The sign-in screens keep one look in both themes: the teal page (and the change-password bar), white text
    // on it, white fields and button with dark text, and the error box of the login form.
    Q_PROPERTY(QColor signInAccent READ signInAccent NOTIFY changed)
    Q_PROPERTY(QColor signInOnAccent READ signInOnAccent NOTIFY changed)
    Q_PROPERTY(QColor signInOnAccentMuted READ signInOnAccentMuted NOTIFY changed)
    Q_PROPERTY(QColor signInDecoration READ signInDecoration NOTIFY changed)
    Q_PROPERTY(QColor signInField READ signInField NOTIFY changed)
    Q_PROPERTY(QColor signInFieldText READ signInFieldText NOTIFY changed)
    Q_PROPERTY(QColor signInFieldHint READ signInFieldHint NOTIFY changed)
    Q_PROPERTY(QColor signInErrorBackground READ signInErrorBackground NOTIFY changed)
    Q_PROPERTY(QColor signInErrorText READ signInErrorText NOTIFY changed)
    // The bank download button and the offline guide.
    Q_PROPERTY(QColor downloadIdle READ downloadIdle NOTIFY changed)
    Q_PROPERTY(QColor downloadActive READ downloadActive NOTIFY changed)
    Q_PROPERTY(QColor downloadActiveTrack READ downloadActiveTrack NOTIFY changed)
    Q_PROPERTY(QColor downloadMediaTrack READ downloadMediaTrack NOTIFY changed)
    Q_PROPERTY(QColor downloadMuted READ downloadMuted NOTIFY changed)
    Q_PROPERTY(QColor downloadReady READ downloadReady NOTIFY changed)
    Q_PROPERTY(QColor downloadError READ downloadError NOTIFY changed)
    Q_PROPERTY(QColor downloadPaused READ downloadPaused NOTIFY changed)
    Q_PROPERTY(QColor calloutBackground READ calloutBackground NOTIFY changed)
    Q_PROPERTY(QColor calloutBorder READ calloutBorder NOTIFY changed)
    Q_PROPERTY(QColor calloutText READ calloutText NOTIFY changed)
    Q_PROPERTY(QColor guideTile READ guideTile NOTIFY changed)
    // No colour: outlines without a fill, focus rings without a frame.
    Q_PROPERTY(QColor noFill READ noFill NOTIFY changed)
    // The quiz player's state colours (correct, wrong, crossed out, flagged, hidden answers, the hint box) and the
    // filled red of destructive actions in dialogs; white on the accent.
    Q_PROPERTY(QColor destructive READ destructive NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)
    Q_PROPERTY(QColor quizCorrect READ quizCorrect NOTIFY changed)
    Q_PROPERTY(QColor quizWrong READ quizWrong NOTIFY changed)
    Q_PROPERTY(QColor quizCorrectFill READ quizCorrectFill NOTIFY changed)
    Q_PROPERTY(QColor quizWrongFill READ quizWrongFill NOTIFY changed)
    Q_PROPERTY(QColor quizBadge READ quizBadge NOTIFY changed)
    Q_PROPERTY(QColor quizCrossedBadge READ quizCrossedBadge NOTIFY changed)
    Q_PROPERTY(QColor quizCrossedFill READ quizCrossedFill NOTIFY changed)
    Q_PROPERTY(QColor quizCrossedText READ quizCrossedText NOTIFY changed)
    Q_PROPERTY(QColor quizOmitted READ quizOmitted NOTIFY changed)
    Q_PROPERTY(QColor quizSelectedFill READ quizSelectedFill NOTIFY changed)
    Q_PROPERTY(QColor quizHiddenFill READ quizHiddenFill NOTIFY changed)
    Q_PROPERTY(QColor quizHiddenBorder READ quizHiddenBorder NOTIFY changed)
    Q_PROPERTY(QColor quizCurrentFill READ quizCurrentFill NOTIFY changed)
    Q_PROPERTY(QColor quizChipBorder READ quizChipBorder NOTIFY changed)
    Q_PROPERTY(QColor quizFlag READ quizFlag NOTIFY changed)
    Q_PROPERTY(QColor quizFlagFill READ quizFlagFill NOTIFY changed)
    Q_PROPERTY(QColor quizHintFill READ quizHintFill NOTIFY changed)
    Q_PROPERTY(QColor quizHintBorder READ quizHintBorder NOTIFY changed)
    Q_PROPERTY(QColor quizHintText READ quizHintText NOTIFY changed)
    Q_PROPERTY(QColor quizReferenceText READ quizReferenceText NOTIFY changed)
    Q_PROPERTY(QColor quizDisabled READ quizDisabled NOTIFY changed)
    Q_PROPERTY(QColor quizPill READ quizPill NOTIFY changed)
    Q_PROPERTY(QColor quizGlow READ quizGlow NOTIFY changed)
    Q_PROPERTY(QColor quizDisabledTint READ quizDisabledTint NOTIFY changed)
    // The block summary's fixed figure colours and its inactive filter pills.
    Q_PROPERTY(QColor scoreRed READ scoreRed NOTIFY changed)
    Q_PROPERTY(QColor scoreBlue READ scoreBlue NOTIFY changed)
    Q_PROPERTY(QColor scoreOrange READ scoreOrange NOTIFY changed)
    Q_PROPERTY(QColor scoreCorrectButton READ scoreCorrectButton NOTIFY changed)
    Q_PROPERTY(QColor scoreBarRed READ scoreBarRed NOTIFY changed)
    Q_PROPERTY(QColor reasonMemoryLapse READ reasonMemoryLapse NOTIFY changed)
    Q_PROPERTY(QColor reasonSelfDoubt READ reasonSelfDoubt NOTIFY changed)
    Q_PROPERTY(QColor greyPillFill READ greyPillFill NOTIFY changed)
    // The Home tab: the ring and stat colours, the continue tiles' gradients and the week grid's placeholders.
    Q_PROPERTY(QColor homeGreen READ homeGreen NOTIFY changed)
    Q_PROPERTY(QColor homeAmber READ homeAmber NOTIFY changed)
    Q_PROPERTY(QColor homeRed READ homeRed NOTIFY changed)
    Q_PROPERTY(QColor homeBlue READ homeBlue NOTIFY changed)
    Q_PROPERTY(QColor lectureTileStart READ lectureTileStart NOTIFY changed)
    Q_PROPERTY(QColor lectureTileEnd READ lectureTileEnd NOTIFY changed)
    Q_PROPERTY(QColor blockTileStart READ blockTileStart NOTIFY changed)
    Q_PROPERTY(QColor blockTileEnd READ blockTileEnd NOTIFY changed)
    Q_PROPERTY(QColor weekPlaceholder READ weekPlaceholder NOTIFY changed)
    Q_PROPERTY(QColor greyPillText READ greyPillText NOTIFY changed)
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application root")

public:
    static constexpr std::chrono::milliseconds defaultDuration{200};

    explicit ThemePalette(ThemeProvider &provider, std::chrono::milliseconds duration = defaultDuration,
                          QObject *parent = nullptr);

    bool isDark() const { return m_target.theme.scheme.dark; }
    QColor textPrimary() const { return ThemeX(m_shown.theme).textPrimary(); }
    QColor textSecondary() const { return ThemeX(m_shown.theme).textSecondary(); }
    QColor borderColor() const { return ThemeX(m_shown.theme).borderColor(); }
    QColor surfaceColor() const { return ThemeX(m_shown.theme).surfaceColor(); }
    QColor bgColor() const { return ThemeX(m_shown.theme).bgColor(); }
    ColorScheme cs() const { return m_shown.theme.scheme; }
    QColor primaryColor() const { return m_shown.theme.primaryColor; }
    QColor accent() const { return QColor::fromRgba(AppTheme::accent); }
    QColor cardColor() const { return m_shown.theme.cardColor; }
    QColor dividerColor() const { return m_shown.theme.dividerColor; }
    QString fontFamily() const { return m_target.theme.fontFamily; }
    QColor appBarBackground() const { return m_shown.theme.appBarBackground; }
    QColor appBarForeground() const { return m_shown.theme.appBarForeground; }
    QColor navigationBarBackground() const { return m_shown.theme.navigationBarBackground; }
    QColor navigationIndicator() const { return m_shown.theme.navigationIndicator; }
    QColor sheetBackground() const { return m_shown.theme.sheetBackground; }
    QColor dialogBackground() const { return m_shown.theme.dialogBackground; }
    QColor menuBackground() const { return m_shown.theme.menuBackground; }
    QColor snackBarBackground() const { return m_shown.theme.snackBarBackground; }
    QColor snackBarText() const { return m_shown.theme.snackBarText; }
    bool inputFilled() const { return m_target.theme.inputFilled; }
    QColor inputFill() const { return m_shown.theme.inputFill; }
    QColor inputHint() const { return m_shown.theme.inputHint; }
    QColor inputBorder() const { return m_shown.theme.inputBorder; }
    int inputBorderWidth() const { return m_target.theme.inputBorderWidth; }
    int inputRadius() const { return m_target.theme.inputRadius; }
    QColor titleBarBackground() const { return m_shown.titleBarBackground; }
    QColor titleBarForeground() const { return m_shown.titleBarForeground; }
    QColor popupBackground() const { return m_shown.popupBackground; }
    QColor inputBackground() const { return m_shown.inputBackground; }
    QColor errorText() const { return m_shown.errorText; }
    QColor dangerText() const { return m_shown.dangerText; }
    QColor successText() const { return m_shown.successText; }
    QColor scrim() const { return m_shown.scrim; }
    QColor viewerScrim() const { return m_shown.viewerScrim; }
    QColor viewerForeground() const { return m_shown.viewerForeground; }
    QColor viewerForegroundMuted() const { return m_shown.viewerForegroundMuted; }
    QColor accentTint() const { return m_shown.accentTint; }
    QColor accentOutline() const { return m_shown.accentOutline; }
    QColor logoFallback() const { return m_shown.logoFallback; }
    QColor logoFallbackMark() const { return m_shown.logoFallbackMark; }
    QColor resetErrorText() const { return m_shown.resetErrorText; }
    QColor resetButton() const { return m_shown.resetButton; }
    QColor resetButtonText() const { return m_shown.resetButtonText; }
    QColor signInAccent() const { return m_shown.signInAccent; }
    QColor signInOnAccent() const { return m_shown.signInOnAccent; }
    QColor signInOnAccentMuted() const { return m_shown.signInOnAccentMuted; }
    QColor signInDecoration() const { return m_shown.signInDecoration; }
    QColor signInField() const { return m_shown.signInField; }
    QColor signInFieldText() const { return m_shown.signInFieldText; }
    QColor signInFieldHint() const { return m_shown.signInFieldHint; }
    QColor signInErrorBackground() const { return m_shown.signInErrorBackground; }
    QColor signInErrorText() const { return m_shown.signInErrorText; }
    QColor downloadIdle() const { return m_shown.downloadIdle; }
    QColor downloadActive() const { return m_shown.downloadActive; }
    QColor downloadActiveTrack() const { return m_shown.downloadActiveTrack; }
    QColor downloadMediaTrack() const { return m_shown.downloadMediaTrack; }
    QColor downloadMuted() const { return m_shown.downloadMuted; }
    QColor downloadReady() const { return m_shown.downloadReady; }
    QColor downloadError() const { return m_shown.downloadError; }
    QColor downloadPaused() const { return m_shown.downloadPaused; }
    QColor calloutBackground() const { return m_shown.calloutBackground; }
    QColor calloutBorder() const { return m_shown.calloutBorder; }
    QColor calloutText() const { return m_shown.calloutText; }
    QColor guideTile() const { return m_shown.guideTile; }
    QColor noFill() const { return m_shown.noFill; }
    QColor destructive() const { return m_shown.destructive; }
    QColor onAccent() const { return m_shown.onAccent; }
    QColor quizCorrect() const { return m_shown.quizCorrect; }
    QColor quizWrong() const { return m_shown.quizWrong; }
    QColor quizCorrectFill() const { return m_shown.quizCorrectFill; }
    QColor quizWrongFill() const { return m_shown.quizWrongFill; }
    QColor quizBadge() const { return m_shown.quizBadge; }
    QColor quizCrossedBadge() const { return m_shown.quizCrossedBadge; }
    QColor quizCrossedFill() const { return m_shown.quizCrossedFill; }
    QColor quizCrossedText() const { return m_shown.quizCrossedText; }
    QColor quizOmitted() const { return m_shown.quizOmitted; }
    QColor quizSelectedFill() const { return m_shown.quizSelectedFill; }
    QColor quizHiddenFill() const { return m_shown.quizHiddenFill; }
    QColor quizHiddenBorder() const { return m_shown.quizHiddenBorder; }
    QColor quizCurrentFill() const { return m_shown.quizCurrentFill; }
    QColor quizChipBorder() const { return m_shown.quizChipBorder; }
    QColor quizFlag() const { return m_shown.quizFlag; }
    QColor quizFlagFill() const { return m_shown.quizFlagFill; }
    QColor quizHintFill() const { return m_shown.quizHintFill; }
    QColor quizHintBorder() const { return m_shown.quizHintBorder; }
    QColor quizHintText() const { return m_shown.quizHintText; }
    QColor quizReferenceText() const { return m_shown.quizReferenceText; }
    QColor quizDisabled() const { return m_shown.quizDisabled; }
    QColor quizPill() const { return m_shown.quizPill; }
    QColor quizGlow() const { return m_shown.quizGlow; }
    QColor quizDisabledTint() const { return m_shown.quizDisabledTint; }
    QColor scoreRed() const { return m_shown.scoreRed; }
    QColor scoreBlue() const { return m_shown.scoreBlue; }
    QColor scoreOrange() const { return m_shown.scoreOrange; }
    QColor scoreCorrectButton() const { return m_shown.scoreCorrectButton; }
    QColor scoreBarRed() const { return m_shown.scoreBarRed; }
    QColor reasonMemoryLapse() const { return m_shown.reasonMemoryLapse; }
    QColor reasonSelfDoubt() const { return m_shown.reasonSelfDoubt; }
    QColor homeGreen() const { return m_shown.homeGreen; }
    QColor homeAmber() const { return m_shown.homeAmber; }
    QColor homeRed() const { return m_shown.homeRed; }
    QColor homeBlue() const { return m_shown.homeBlue; }
    QColor lectureTileStart() const { return m_shown.lectureTileStart; }
    QColor lectureTileEnd() const { return m_shown.lectureTileEnd; }
    QColor blockTileStart() const { return m_shown.blockTileStart; }
    QColor blockTileEnd() const { return m_shown.blockTileEnd; }
    QColor weekPlaceholder() const { return m_shown.weekPlaceholder; }
    QColor greyPillFill() const { return m_shown.greyPillFill; }
    QColor greyPillText() const { return m_shown.greyPillText; }

    // True while the colours move towards a new theme.
    bool animating() const { return m_animation.state() == QAbstractAnimation::Running; }

    // The colour a fraction t of the way from a to b, alpha included; b when either is undefined.
    static QColor blend(const QColor &a, const QColor &b, qreal t);

Q_SIGNALS:
    void changed();

private:
    // The theme's colours and the palette's own tokens. Every token is listed in kTokens (theme_palette.cpp), so
    // that the blend moves each of them.
    struct Colors {
        ThemeData theme;
        QColor titleBarBackground;
        QColor titleBarForeground;
        QColor popupBackground;
        QColor inputBackground;
        QColor errorText;
        QColor dangerText;
        QColor successText;
        QColor scrim;
        QColor viewerScrim;
        QColor viewerForeground;
        QColor viewerForegroundMuted;
        QColor accentTint;
        QColor accentOutline;
        QColor logoFallback;
        QColor logoFallbackMark;
        QColor resetErrorText;
        QColor resetButton;
        QColor resetButtonText;
        QColor signInAccent;
        QColor signInOnAccent;
        QColor signInOnAccentMuted;
        QColor signInDecoration;
        QColor signInField;
        QColor signInFieldText;
        QColor signInFieldHint;
        QColor signInErrorBackground;
        QColor signInErrorText;
        QColor downloadIdle;
        QColor downloadActive;
        QColor downloadActiveTrack;
        QColor downloadMediaTrack;
        QColor downloadMuted;
        QColor downloadReady;
        QColor downloadError;
        QColor downloadPaused;
        QColor calloutBackground;
        QColor calloutBorder;
        QColor calloutText;
        QColor guideTile;
        QColor noFill;
        QColor destructive;
        QColor onAccent;
        QColor quizCorrect;
        QColor quizWrong;
        QColor quizCorrectFill;
        QColor quizWrongFill;
        QColor quizBadge;
        QColor quizCrossedBadge;
        QColor quizCrossedFill;
        QColor quizCrossedText;
        QColor quizOmitted;
        QColor quizSelectedFill;
        QColor quizHiddenFill;
        QColor quizHiddenBorder;
        QColor quizCurrentFill;
        QColor quizChipBorder;
        QColor quizFlag;
        QColor quizFlagFill;
        QColor quizHintFill;
        QColor quizHintBorder;
        QColor quizHintText;
        QColor quizReferenceText;
        QColor quizDisabled;
        QColor quizPill;
        QColor quizGlow;
        QColor quizDisabledTint;
        QColor scoreRed;
        QColor scoreBlue;
        QColor scoreOrange;
        QColor scoreCorrectButton;
        QColor scoreBarRed;
        QColor reasonMemoryLapse;
        QColor reasonSelfDoubt;
        QColor greyPillFill;
        QColor greyPillText;
        QColor homeGreen;
        QColor homeAmber;
        QColor homeRed;
        QColor homeBlue;
        QColor lectureTileStart;
        QColor lectureTileEnd;
        QColor blockTileStart;
        QColor blockTileEnd;
        QColor weekPlaceholder;
    };
    static QColor Colors::*const kTokens[];
    static Colors colorsOf(const ThemeData &theme);
    static Colors blend(const Colors &from, const Colors &to, qreal t);

    void follow();
    void step(qreal t);

    QPointer<ThemeProvider> m_provider;
    QVariantAnimation m_animation;
    Colors m_from;
    Colors m_target;
    Colors m_shown;
};
