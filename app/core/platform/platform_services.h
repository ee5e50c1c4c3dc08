#pragma once

#include "core/platform/app_info.h"
#include "core/platform/audio_session.h"
#include "core/platform/clipboard.h"
#include "core/platform/connectivity_backend.h"
#include "core/platform/crash_reporter.h"
#include "core/platform/device_info.h"
#include "core/platform/local_authenticator.h"
#include "core/platform/secure_store_backend.h"
#include "core/platform/url_launcher.h"
#include "core/platform/wake_lock.h"
#include "core/torvane_export.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// The implementations of the platform services that the runner's plug-ins install (tests install fakes).
// Services that the library builds on first use read their platform parts from here.
class TORVANE_EXPORT PlatformServices {
public:
    static PlatformServices &instance();

    PlatformServices() = default;
    PlatformServices(const PlatformServices &) = delete;
    PlatformServices &operator=(const PlatformServices &) = delete;

    // Null until installed.
    SecureStoreBackend *secureStore() const { return m_secureStore.get(); }
    ConnectivityBackend *connectivity() const { return m_connectivity.get(); }
    LocalAuthenticator *localAuthenticator() const { return m_localAuth.get(); }
    CrashReporter *crashReporter() const { return m_crashReporter.get(); }
    AppInfo *appInfo() const { return m_appInfo.get(); }
    UrlLauncher *urlLauncher() const { return m_urlLauncher.get(); }
    Clipboard *clipboard() const { return m_clipboard.get(); }
    WakeLock *wakeLock() const { return m_wakeLock.get(); }
    DeviceInfo *deviceInfo() const { return m_deviceInfo.get(); }
    AudioSession *audioSession() const { return m_audioSession.get(); }

    void setSecureStore(std::unique_ptr<SecureStoreBackend> v) { m_secureStore = std::move(v); }
    void setConnectivity(std::unique_ptr<ConnectivityBackend> v) { m_connectivity = std::move(v); }
    void setLocalAuthenticator(std::unique_ptr<LocalAuthenticator> v) { m_localAuth = std::move(v); }
    void setCrashReporter(std::unique_ptr<CrashReporter> v) { m_crashReporter = std::move(v); }
    void setAppInfo(std::unique_ptr<AppInfo> v) { m_appInfo = std::move(v); }
    void setUrlLauncher(std::unique_ptr<UrlLauncher> v) { m_urlLauncher = std::move(v); }
    void setClipboard(std::unique_ptr<Clipboard> v) { m_clipboard = std::move(v); }
    void setWakeLock(std::unique_ptr<WakeLock> v) { m_wakeLock = std::move(v); }
    void setDeviceInfo(std::unique_ptr<DeviceInfo> v) { m_deviceInfo = std::move(v); }
    void setAudioSession(std::unique_ptr<AudioSession> v) { m_audioSession = std::move(v); }

    // Kinds that the platform serves without an interface of ours (the web view, video, the SQLCipher library):
    // their plug-ins only record that they are present.
    void markPresent(const QString &kind);
    bool isPresent(const QString &kind) const { return m_present.contains(kind); }

    // Platform method channels: a call on a channel without a handler gives no answer (std::nullopt), and the caller
    // goes on without what it asked for.
    using MethodHandler = std::function<QVariant(const QString &method, const QVariantMap &arguments)>;
    void setMethodHandler(const QString &channel, MethodHandler handler);
    std::optional<QVariant> invokeMethod(const QString &channel, const QString &method,
                                         const QVariantMap &arguments = {}) const;

    // Drops every implementation (tests start each case clean).
    void reset();

private:
    std::unique_ptr<SecureStoreBackend> m_secureStore;
    std::unique_ptr<ConnectivityBackend> m_connectivity;
    std::unique_ptr<LocalAuthenticator> m_localAuth;
    std::unique_ptr<CrashReporter> m_crashReporter;
    std::unique_ptr<AppInfo> m_appInfo;
    std::unique_ptr<UrlLauncher> m_urlLauncher;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<WakeLock> m_wakeLock;
    std::unique_ptr<DeviceInfo> m_deviceInfo;
    std::unique_ptr<AudioSession> m_audioSession;
    QStringList m_present;
    QHash<QString, MethodHandler> m_methodHandlers;
};
