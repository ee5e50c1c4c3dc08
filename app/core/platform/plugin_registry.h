#pragma once

#include <QString>

#include "core/torvane_export.h"

class PlatformServices;

// What one plug-in receives when it registers: its registration name and the services it installs into.
class TORVANE_EXPORT PluginRegistrar {
public:
    PluginRegistrar(QString pluginName, PlatformServices &services)
        : m_name(std::move(pluginName))
        , m_services(services)
    {
    }
    const QString &name() const { return m_name; }
    PlatformServices &services() const { return m_services; }

private:
    QString m_name;
    PlatformServices &m_services;
};

// The host of the library's view hands out registrars; the runner asks it for one per plug-in, in a fixed order.
class TORVANE_EXPORT PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    virtual PluginRegistrar registrarForPlugin(const QString &pluginName) = 0;
};

// The platform method channel for free disk space. No handler is registered for it, so a caller proceeds without a
// space check.
inline constexpr char kStorageChannelName[] = "com.halvetic.halvetic/storage";
