#include "core/state/theme_provider.h"

#include "core/storage/secure_store.h"
#include "core/util/log.h"

ThemeProvider &ThemeProvider::instance()
{
    static ThemeProvider *provider = new ThemeProvider(SecureStore::instance());
    return *provider;
}

ThemeProvider::ThemeProvider(SecureStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

QCoro::Task<bool> ThemeProvider::load()
{
    const SecureStoreRead stored = co_await m_store.read(storeKey);
    if (stored.isError()) {
        logLine("THEME", u"reading the theme failed: " + stored.error().message);
        co_return false;
    }
    const Mode mode = stored.text() == u"dark" ? Mode::Dark : Mode::Light;
    if (mode != m_mode) {
        m_mode = mode;
        Q_EMIT changed();
    }
    co_return true;
}

QCoro::Task<bool> ThemeProvider::toggle()
{
    m_mode = isDark() ? Mode::Light : Mode::Dark;
    const QString dark = QStringLiteral("dark");
    const QString light = QStringLiteral("light");
    const QString stored = isDark() ? dark : light;
    const SecureStoreWrite written = co_await m_store.write(storeKey, stored);
    if (!written.ok()) {
        logLine("THEME", u"storing the theme failed: " + written.error->message);
        co_return false;
    }
    Q_EMIT changed();
    co_return true;
}
