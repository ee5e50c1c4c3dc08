#include "support/fakes/fake_platform.h"

#include "core/platform/platform_services.h"

#include <memory>

namespace {
class NoDeviceInfo : public DeviceInfo {
public:
    QMap<QString, QString> details() const override { return {}; }
};

class SilentAudioSession : public AudioSession {
public:
    void configureForPlayback() override {}
};
} // namespace

FakePlatform installFakePlatform(PlatformServices &services)
{
    FakePlatform fakes;
    auto secureStore = std::make_unique<FakeSecureStore>();
    fakes.secureStore = secureStore.get();
    services.setSecureStore(std::move(secureStore));
    auto connectivity = std::make_unique<FakeConnectivity>();
    fakes.connectivity = connectivity.get();
    services.setConnectivity(std::move(connectivity));
    auto localAuth = std::make_unique<FakeLocalAuthenticator>();
    fakes.localAuth = localAuth.get();
    services.setLocalAuthenticator(std::move(localAuth));
    auto crashReporter = std::make_unique<RecordingCrashReporter>();
    fakes.crashReporter = crashReporter.get();
    services.setCrashReporter(std::move(crashReporter));
    auto appInfo = std::make_unique<FixedAppInfo>();
    fakes.appInfo = appInfo.get();
    services.setAppInfo(std::move(appInfo));
    auto urlLauncher = std::make_unique<RecordingUrlLauncher>();
    fakes.urlLauncher = urlLauncher.get();
    services.setUrlLauncher(std::move(urlLauncher));
    auto clipboard = std::make_unique<RecordingClipboard>();
    fakes.clipboard = clipboard.get();
    services.setClipboard(std::move(clipboard));
    auto wakeLock = std::make_unique<CountingWakeLock>();
    fakes.wakeLock = wakeLock.get();
    services.setWakeLock(std::move(wakeLock));
    services.setDeviceInfo(std::make_unique<NoDeviceInfo>());
    services.setAudioSession(std::make_unique<SilentAudioSession>());
    return fakes;
}
