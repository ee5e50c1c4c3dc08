#pragma once

#include "core/state/app_theme.h"

#include <QColor>

// The named colours of the theme in force, so that screens never pick a colour of one theme.
class ThemeX {
public:
    explicit ThemeX(const ThemeData &theme)
        : m_theme(theme)
    {
    }

    QColor textPrimary() const { return cs().onSurface; }
    QColor textSecondary() const { return cs().onSurfaceVariant.isValid() ? cs().onSurfaceVariant : cs().onSurface; }
    QColor borderColor() const { return cs().outlineVariant.isValid() ? cs().outlineVariant : cs().onBackground; }
    QColor surfaceColor() const { return cs().surface; }
    QColor bgColor() const { return m_theme.pageBackground; }
    bool isDark() const { return cs().dark; }
    const ColorScheme &cs() const { return m_theme.scheme; }

private:
    const ThemeData &m_theme;
};
