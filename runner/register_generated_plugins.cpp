/*
 * Keeps the plug-ins in one constant table and walks it for two purposes: to run each registration
 * function with a registrar obtained under the plug-in's name, and to list those names. Since both
 * loops read the same table, the list matches the registration order.
 */
#include "register_generated_plugins.h"

#include "plugins/plugins.h"

#include "core/platform/plugin_registry.h"

#include <array>

namespace {
// When adding a plug-in, raise the table's stated size too: one entry too many does not compile,
// while one too few leaves a null function that the registration loop would call.
struct GeneratedPlugin {
    const char *name;
    void (*registerWith)(const PluginRegistrar &);
};

// The order is part of the contract with the library: connectivity before the secure store, the database after
// crash reporting, the web view last.
constexpr std::array<GeneratedPlugin, 15> kPlugins{{
    {"AudioSessionPlugin", &Plugins::registerAudioSession},
    {"ConnectivityPlugin", &Plugins::registerConnectivity},
    {"CipherRoutinesPlugin", &Plugins::registerCipherRoutines},
    {"DeviceInfoPlugin", &Plugins::registerDeviceInfo},
    {"SecureStorePlugin", &Plugins::registerSecureStore},
    {"AudioPlayerPlugin", &Plugins::registerAudioPlayer},
    {"LocalAuthPlugin", &Plugins::registerLocalAuth},
    {"PackageInfoPlugin", &Plugins::registerPackageInfo},
    {"CrashReportingPlugin", &Plugins::registerCrashReporting},
    {"SqlitePlugin", &Plugins::registerSqlite},
    {"SqlCipherPlugin", &Plugins::registerSqlCipher},
    {"UrlLauncherPlugin", &Plugins::registerUrlLauncher},
    {"VideoPlayerPlugin", &Plugins::registerVideoPlayer},
    {"WakeLockPlugin", &Plugins::registerWakeLock},
    {"WebViewPlugin", &Plugins::registerWebView},
}};
} // namespace

void RegisterGeneratedPlugins(PluginRegistry &registry)
{
    for (const GeneratedPlugin &plugin : kPlugins)
        plugin.registerWith(registry.registrarForPlugin(QString::fromLatin1(plugin.name)));
}

QStringList generatedPluginNames()
{
    QStringList names;
    for (const GeneratedPlugin &plugin : kPlugins)
        names.append(QString::fromLatin1(plugin.name));
    return names;
}
