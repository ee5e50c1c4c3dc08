#include "plugins/plugins.h"

#include "core/platform/platform_services.h"
#include "core/platform/plugin_registry.h"

// Kinds that Qt serves directly record their presence; the others install an implementation.
namespace Plugins {
void registerAudioSession(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("audio_session"));
}
void registerConnectivity(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("connectivity"));
}
void registerCipherRoutines(const PluginRegistrar &r)
{
    // OpenSSL's EVP routines use the processor's AES instructions on their own.
    r.services().markPresent(QStringLiteral("cipher_routines"));
}
void registerDeviceInfo(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("device_info"));
}
void registerAudioPlayer(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("audio_player"));
}
void registerLocalAuth(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("local_auth"));
}
void registerPackageInfo(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("package_info"));
}
void registerCrashReporting(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("crash_reporting"));
}
void registerSqlite(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("sqlite"));
}
void registerSqlCipher(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("sqlcipher"));
}
void registerUrlLauncher(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("url_launcher"));
}
void registerVideoPlayer(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("video_player"));
}
void registerWakeLock(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("wake_lock"));
}
void registerWebView(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("web_view"));
}
} // namespace Plugins
