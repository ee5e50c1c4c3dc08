#pragma once

class PluginRegistrar;

// One registration entry per plug-in kind. Each installs the Linux implementation of one platform interface of the
// library, or, where Qt itself serves the kind, records that it is present.
namespace Plugins {
void registerAudioSession(const PluginRegistrar &registrar);
void registerConnectivity(const PluginRegistrar &registrar);
void registerCipherRoutines(const PluginRegistrar &registrar);
void registerDeviceInfo(const PluginRegistrar &registrar);
void registerSecureStore(const PluginRegistrar &registrar);
void registerAudioPlayer(const PluginRegistrar &registrar);
void registerLocalAuth(const PluginRegistrar &registrar);
void registerPackageInfo(const PluginRegistrar &registrar);
void registerCrashReporting(const PluginRegistrar &registrar);
void registerSqlite(const PluginRegistrar &registrar);
void registerSqlCipher(const PluginRegistrar &registrar);
void registerUrlLauncher(const PluginRegistrar &registrar);
void registerVideoPlayer(const PluginRegistrar &registrar);
void registerWakeLock(const PluginRegistrar &registrar);
void registerWebView(const PluginRegistrar &registrar);
} // namespace Plugins
