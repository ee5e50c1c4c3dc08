/*
 * Installs the keychain-backed secure store under the library's service name, with the default
 * timeouts.
 */
#include "plugins/plugins.h"

#include "core/platform/platform_services.h"
#include "core/platform/plugin_registry.h"
#include "core/storage/secure_store.h"
#include "plugins/keychain_secure_store.h"

#include <memory>

namespace Plugins {
void registerSecureStore(const PluginRegistrar &r)
{
    r.services().setSecureStore(std::make_unique<KeychainSecureStore>(QString::fromLatin1(SecureStore::kServiceName)));
    // This kind does both: it installs an object and records its name.
    r.services().markPresent(QStringLiteral("secure_store"));
}
} // namespace Plugins
