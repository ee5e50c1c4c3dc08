#include "core/state/user_prefs.h"

#include "core/storage/secure_store.h"
#include "core/util/log.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
// The first n code points of a text (a surrogate pair is one).
QString leadingCodePoints(const QString &text, int n)
{
    qsizetype end = 0;
    for (int i = 0; i < n && end < text.size(); ++i)
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
    return text.left(end);
}
} // namespace

UserPrefs &UserPrefs::instance()
{
    static UserPrefs *prefs = new UserPrefs(SecureStore::instance());
    return *prefs;
}

UserPrefs::UserPrefs(SecureStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

QString UserPrefs::cut(const QString &name)
{
    if (name.size() <= maxLength)
        return name;
    qsizetype end = maxLength;
    // Keeping the high half of a pair would leave a broken character at the end.
    if (name.at(end - 1).isHighSurrogate() && name.at(end).isLowSurrogate())
        --end;
    return name.left(end);
}

QString UserPrefs::initialsOf(const QString &name)
{
    if (name.isEmpty())
        return {};
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList pieces = name.split(whitespace, Qt::SkipEmptyParts);
    if (pieces.size() >= 2)
        return (leadingCodePoints(pieces.at(0), 1) + leadingCodePoints(pieces.at(1), 1)).toUpper();
    return leadingCodePoints(name, 2).toUpper();
}

QString UserPrefs::initials() const
{
    return initialsOf(m_username);
}

QCoro::Task<bool> UserPrefs::load()
{
    const SecureStoreRead stored = co_await m_store.read(storeKey);
    if (stored.isError()) {
        logLine("PREFS", u"reading display_username failed: " + stored.error().message);
        co_return false;
    }
    const QString name = stored.text().trimmed();
    if (name != m_username) {
        m_username = name;
        Q_EMIT changed();
    }
    co_return true;
}

QCoro::Task<bool> UserPrefs::setUsername(QString name)
{
    const QString next = cut(name.trimmed());
    if (next == m_username)
        co_return true;
    m_username = next;
    SecureStoreWrite written;
    if (next.isEmpty())
        written = co_await m_store.remove(storeKey);
    else
        written = co_await m_store.write(storeKey, next);
    if (!written.ok()) {
        logLine("PREFS", u"storing display_username failed: " + written.error->message);
        co_return false;
    }
    Q_EMIT changed();
    co_return true;
}
