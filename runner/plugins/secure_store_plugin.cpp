#include "plugins/plugins.h"

#include "core/platform/platform_services.h"
#include "core/platform/plugin_registry.h"

namespace Plugins {
void registerSecureStore(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("secure_store"));
}
} // namespace Plugins
