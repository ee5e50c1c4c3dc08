#include "core/state/theme_palette.h"

#include "core/state/theme_provider.h"

ThemePalette::ThemePalette(ThemeProvider &provider, QObject *parent)
    : QObject(parent)
    , m_provider(&provider)
{
    connect(&provider, &ThemeProvider::changed, this, &ThemePalette::changed);
}

const ThemeData &ThemePalette::theme() const
{
    return m_provider ? m_provider->theme() : AppTheme::theme();
}
