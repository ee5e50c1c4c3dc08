#include "core/ui/navigator.h"

#include "core/ui/dialog_host.h"
#include "core/util/log.h"

#include <QMetaObject>

Navigator::Navigator(DialogHost *dialogs, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
{
}

Navigator::~Navigator()
{
    for (Entry &e : m_routes)
        finish(e, std::nullopt);
}

void Navigator::registerScreen(const QString &name, const QUrl &url, ScreenOptions options)
{
    m_screens.insert(name, Registered{url, options});
}

void Navigator::registerPopup(const QString &name, const QUrl &url)
{
    m_popups.insert(name, url);
}

QUrl Navigator::moduleUrl(const QString &path)
{
    return QUrl(u"qrc:/Torvane/" + path);
}

void Navigator::attachView(QObject *view)
{
    m_view = view;
    if (m_routes.isEmpty())
        return;
    callView("replaceAllScreens", m_routes.constFirst().route);
    for (qsizetype i = 1; i < m_routes.size(); ++i)
        callPush(m_routes.at(i).route);
}

NavResult *Navigator::push(const QString &screen, const QVariantMap &properties)
{
    m_routes.append(makeEntry(screen, properties));
    callPush(m_routes.constLast().route);
    Q_EMIT changed();
    return m_routes.constLast().result;
}

void Navigator::pop(const QVariant &value)
{
    if (m_routes.size() <= 1)
        return;
    Entry top = m_routes.takeLast();
    callPop(top.route);
    Q_EMIT changed();
    finish(top, value.isValid() ? std::optional<QVariant>(value) : std::nullopt);
}

void Navigator::replace(const QString &screen, const QVariantMap &properties)
{
    if (m_routes.isEmpty()) {
        replaceAll(screen, properties);
        return;
    }
    Entry old = m_routes.takeLast();
    m_routes.append(makeEntry(screen, properties));
    callView("replaceTop", m_routes.constLast().route);
    Q_EMIT changed();
    finish(old, std::nullopt);
}

void Navigator::replaceAll(const QString &screen, const QVariantMap &properties)
{
    if (m_dialogs)
        m_dialogs->closeAll();
    QList<Entry> old;
    old.swap(m_routes);
    m_routes.append(makeEntry(screen, properties));
    callView("replaceAllScreens", m_routes.constLast().route);
    Q_EMIT changed();
    for (Entry &e : old)
        finish(e, std::nullopt);
}

QList<Navigator::Route> Navigator::routes() const
{
    QList<Route> out;
    for (const Entry &e : m_routes)
        out.append(e.route);
    return out;
}

Navigator::Entry Navigator::makeEntry(const QString &screen, const QVariantMap &properties)
{
    if (!m_screens.contains(screen))
        logLine("NAV", QStringLiteral("unknown screen %1").arg(screen));
    auto *result = new NavResult(this);
    connect(result, &NavResult::completed, result, &QObject::deleteLater, Qt::QueuedConnection);
    return Entry{Route{screen, properties}, result};
}

void Navigator::callView(const char *function, const Route &route)
{
    if (!m_view)
        return;
    QMetaObject::invokeMethod(m_view, function, Q_ARG(QVariant, QVariant(screenUrl(route.screen))),
                              Q_ARG(QVariant, QVariant(route.properties)));
}

void Navigator::callPush(const Route &route)
{
    if (!m_view)
        return;
    QMetaObject::invokeMethod(m_view, "pushScreen", Q_ARG(QVariant, QVariant(screenUrl(route.screen))),
                              Q_ARG(QVariant, QVariant(route.properties)),
                              Q_ARG(QVariant, QVariant(runsOwnTransition(route.screen))));
}

void Navigator::callPop(const Route &popped)
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "popScreen", Q_ARG(QVariant, QVariant(runsOwnTransition(popped.screen))));
}

void Navigator::finish(Entry &entry, std::optional<QVariant> answer)
{
    if (entry.result)
        entry.result->complete(std::move(answer));
}
