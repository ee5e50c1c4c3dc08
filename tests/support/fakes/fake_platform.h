#pragma once

#include "support/fakes/counting_wake_lock.h"
#include "support/fakes/fake_connectivity.h"
#include "support/fakes/fake_local_authenticator.h"
#include "support/fakes/fixed_app_info.h"
#include "support/fakes/recording_clipboard.h"
#include "support/fakes/recording_crash_reporter.h"
#include "support/fakes/recording_url_launcher.h"
#include "support/fake_secure_store.h"

class PlatformServices;

// The fakes that installFakePlatform put into a PlatformServices; they live as long as it keeps them.
struct FakePlatform {
    FakeConnectivity *connectivity = nullptr;
    FakeLocalAuthenticator *localAuth = nullptr;
    RecordingCrashReporter *crashReporter = nullptr;
    FixedAppInfo *appInfo = nullptr;
    RecordingUrlLauncher *urlLauncher = nullptr;
    RecordingClipboard *clipboard = nullptr;
    CountingWakeLock *wakeLock = nullptr;
    FakeSecureStore *secureStore = nullptr;
};

// Installs a fake for every platform service (plus empty device details and a silent audio
// session) and gives the fakes for scripting and inspection.
FakePlatform installFakePlatform(PlatformServices &services);
