/*
 * Fills the platform services reached through a plug-in's registrar. Each function either hands
 * over a newly built implementation, which the services then own, or records a name for a kind
 * that needs no object. The functions share no state and do not call one another; the order they
 * run in comes from the table that lists them. The secure store's entry is defined in
 * secure_store_plugin.cpp.
 */
#include "plugins/plugins.h"

#include "plugins/build_app_info.h"
#include "plugins/default_audio_session.h"
#include "plugins/desktop_url_launcher.h"
#include "plugins/empty_device_info.h"
#include "plugins/fprint_authenticator.h"
#include "plugins/gui_clipboard.h"
#include "plugins/json_lines_crash_reporter.h"
#include "plugins/network_information_connectivity.h"
#include "plugins/screen_saver_wake_lock.h"

#include "core/platform/platform_services.h"
#include "core/platform/plugin_registry.h"

#include <memory>

// Kinds that Qt serves directly record their presence; the others install an implementation.
namespace Plugins {
void registerAudioSession(const PluginRegistrar &r)
{
    r.services().setAudioSession(std::make_unique<DefaultAudioSession>());
}
void registerConnectivity(const PluginRegistrar &r)
{
    // Building this object is cheap, since its backend loads from the event loop or on the first
    // query. Registration can therefore run before the loop starts.
    r.services().setConnectivity(std::make_unique<NetworkInformationConnectivity>());
}
void registerCipherRoutines(const PluginRegistrar &r)
{
    // OpenSSL's EVP routines use the processor's AES instructions on their own.
    r.services().markPresent(QStringLiteral("cipher_routines"));
}
void registerDeviceInfo(const PluginRegistrar &r)
{
    r.services().setDeviceInfo(std::make_unique<EmptyDeviceInfo>());
}
void registerAudioPlayer(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("audio_player"));
}
void registerLocalAuth(const PluginRegistrar &r)
{
    r.services().setLocalAuthenticator(std::make_unique<FprintAuthenticator>());
}
void registerPackageInfo(const PluginRegistrar &r)
{
    r.services().setAppInfo(std::make_unique<BuildAppInfo>());
}
void registerCrashReporting(const PluginRegistrar &r)
{
    r.services().setCrashReporter(std::make_unique<JsonLinesCrashReporter>());
}
void registerSqlite(const PluginRegistrar &r)
{
    // Only the name is recorded; no database is opened or checked at this point.
    r.services().markPresent(QStringLiteral("sqlite"));
}
void registerSqlCipher(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("sqlcipher"));
}
void registerUrlLauncher(const PluginRegistrar &r)
{
    // One entry fills two slots. The clipboard has no entry of its own in the registration table,
    // so dropping this one would remove the clipboard as well.
    r.services().setUrlLauncher(std::make_unique<DesktopUrlLauncher>());
    // The clipboard travels with the address launcher: both hand text to the desktop.
    r.services().setClipboard(std::make_unique<GuiClipboard>());
}
void registerVideoPlayer(const PluginRegistrar &r)
{
    r.services().markPresent(QStringLiteral("video_player"));
}
void registerWakeLock(const PluginRegistrar &r)
{
    // Built without a bus, so registering it makes no D-Bus connection.
    r.services().setWakeLock(std::make_unique<ScreenSaverWakeLock>());
}
void registerWebView(const PluginRegistrar &r)
{
    // Records the name only; no view is created here.
    r.services().markPresent(QStringLiteral("web_view"));
}
} // namespace Plugins
