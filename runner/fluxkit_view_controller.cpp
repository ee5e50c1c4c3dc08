#include "fluxkit_view_controller.h"

#include "core/app_main.h"
#include "core/platform/platform_services.h"
#include "core/util/log.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

FluxkitViewController::FluxkitViewController(PlatformServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_engine(std::make_unique<QQmlEngine>())
{
    connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &w : warnings)
            Q_EMIT qmlWarning(w.toString());
    });
    // The entry runs once control is back in the event loop: after the window's set-up has registered the plug-ins.
    QTimer::singleShot(0, this, &FluxkitViewController::runEntry);
}

FluxkitViewController::~FluxkitViewController()
{
    delete m_root.data();
}

void FluxkitViewController::attachTo(QQuickWindow *window)
{
    m_window = window;
    connect(window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_frameSeen || !m_root)
            return;
        m_frameSeen = true;
        m_events.append(QStringLiteral("frame"));
        Q_EMIT firstFrameShown();
    });
    connect(window, &QQuickWindow::widthChanged, this, &FluxkitViewController::fitRoot);
    connect(window, &QQuickWindow::heightChanged, this, &FluxkitViewController::fitRoot);
}

PluginRegistrar FluxkitViewController::registrarForPlugin(const QString &pluginName)
{
    m_registered.append(pluginName);
    m_events.append(QStringLiteral("plugin:") + pluginName);
    return PluginRegistrar(pluginName, m_services);
}

QQmlEngine &FluxkitViewController::engine()
{
    return *m_engine;
}

void FluxkitViewController::runEntry()
{
    if (m_entryStarted)
        return;
    m_entryStarted = true;
    m_events.append(QStringLiteral("entry"));
    App::main(*this);
}

bool FluxkitViewController::setRoot(const QUrl &url)
{
    QQmlComponent component(m_engine.get(), url, QQmlComponent::PreferSynchronous);
    if (component.isError()) {
        for (const QQmlError &e : component.errors())
            Q_EMIT qmlWarning(e.toString());
        return false;
    }
    // Parent the item before its bindings complete, so nothing in it sees a missing parent.
    QObject *created = component.beginCreate(m_engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(created);
    if (item && m_window)
        item->setParentItem(m_window->contentItem());
    component.completeCreate();
    if (component.isError()) {
        for (const QQmlError &e : component.errors())
            Q_EMIT qmlWarning(e.toString());
        delete created;
        return false;
    }
    if (!item) {
        delete created;
        Q_EMIT qmlWarning(QStringLiteral("the root at %1 is not a visual item").arg(url.toString()));
        return false;
    }
    delete m_root.data();
    m_root = item;
    fitRoot();
    m_events.append(QStringLiteral("root"));
    Q_EMIT rootCreated();
    return true;
}

void FluxkitViewController::fitRoot()
{
    if (!m_root || !m_window)
        return;
    m_root->setSize(QSizeF(m_window->width(), m_window->height()));
}
