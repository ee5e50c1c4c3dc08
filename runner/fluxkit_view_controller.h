#pragma once

#include "core/app_host.h"
#include "core/platform/plugin_registry.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>

#include <memory>

class PlatformServices;
class QQmlEngine;
class QQuickWindow;

// Hosts the library's QML inside a window. It is the plug-in registry, and it starts the library's entry on the
// event-loop turn after it was created, so every plug-in registered during the window's set-up comes first.
class FluxkitViewController : public QObject, public PluginRegistry, public AppHost {
    Q_OBJECT
public:
    explicit FluxkitViewController(PlatformServices &services, QObject *parent = nullptr);
    ~FluxkitViewController() override;

    // Makes the view the window's content; the root screen is sized to the window.
    void attachTo(QQuickWindow *window);

    PluginRegistrar registrarForPlugin(const QString &pluginName) override;
    QQmlEngine &engine() override;
    bool setRoot(const QUrl &url) override;

    QStringList registeredPlugins() const { return m_registered; }
    // What happened, in order: "plugin:<name>", "entry", "root", "frame". Tests read it.
    QStringList events() const { return m_events; }
    QQuickItem *rootItem() const { return m_root; }
    bool entryStarted() const { return m_entryStarted; }

    // Starts the library's entry now instead of on the next turn (the self-test and tests call it when ready).
    void runEntry();

Q_SIGNALS:
    void rootCreated();
    void firstFrameShown();
    void qmlWarning(const QString &text);

private:
    void fitRoot();

    PlatformServices &m_services;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
    QStringList m_registered;
    QStringList m_events;
    bool m_entryStarted = false;
    bool m_frameSeen = false;
};
