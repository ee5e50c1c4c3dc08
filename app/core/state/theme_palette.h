#pragma once

#include "core/state/app_theme.h"
#include "core/state/theme_x.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ThemeProvider;

// The colours of the theme in force for QML: follows a ThemeProvider and notifies with it.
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
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application root")

public:
    explicit ThemePalette(ThemeProvider &provider, QObject *parent = nullptr);

    bool isDark() const { return ThemeX(theme()).isDark(); }
    QColor textPrimary() const { return ThemeX(theme()).textPrimary(); }
    QColor textSecondary() const { return ThemeX(theme()).textSecondary(); }
    QColor borderColor() const { return ThemeX(theme()).borderColor(); }
    QColor surfaceColor() const { return ThemeX(theme()).surfaceColor(); }
    QColor bgColor() const { return ThemeX(theme()).bgColor(); }
    ColorScheme cs() const { return theme().scheme; }
    QColor primaryColor() const { return theme().primaryColor; }
    QColor accent() const { return QColor::fromRgba(AppTheme::accent); }
    QColor cardColor() const { return theme().cardColor; }
    QColor dividerColor() const { return theme().dividerColor; }
    QString fontFamily() const { return theme().fontFamily; }
    QColor appBarBackground() const { return theme().appBarBackground; }
    QColor appBarForeground() const { return theme().appBarForeground; }
    QColor navigationBarBackground() const { return theme().navigationBarBackground; }
    QColor navigationIndicator() const { return theme().navigationIndicator; }
    QColor sheetBackground() const { return theme().sheetBackground; }
    QColor dialogBackground() const { return theme().dialogBackground; }
    QColor menuBackground() const { return theme().menuBackground; }
    QColor snackBarBackground() const { return theme().snackBarBackground; }
    QColor snackBarText() const { return theme().snackBarText; }
    bool inputFilled() const { return theme().inputFilled; }
    QColor inputFill() const { return theme().inputFill; }
    QColor inputHint() const { return theme().inputHint; }
    QColor inputBorder() const { return theme().inputBorder; }
    int inputBorderWidth() const { return theme().inputBorderWidth; }
    int inputRadius() const { return theme().inputRadius; }

Q_SIGNALS:
    void changed();

private:
    const ThemeData &theme() const;

    QPointer<ThemeProvider> m_provider;
};
