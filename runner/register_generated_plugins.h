#pragma once

#include <QStringList>

class PluginRegistry;

// Registers the platform plug-ins with the registry, one registrar each, in a fixed order.
void RegisterGeneratedPlugins(PluginRegistry &registry);

// The registration names, in registration order.
QStringList generatedPluginNames();
