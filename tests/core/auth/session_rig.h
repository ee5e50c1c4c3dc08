#pragma once

#include "core/api/api_client.h"
#include "core/api/app_cookie_jar.h"
#include "core/api/device_info_service.h"
#include "core/auth/auth_service.h"
#include "core/auth/biometric_service.h"
#include "core/auth/session_manager.h"
#include "core/platform/device_info.h"
#include "core/storage/device_id_service.h"
#include "core/storage/secure_store.h"

#include <QNetworkCookie>

#include <memory>

#include "account_routes.h"
#include "support/fakes/fake_local_authenticator.h"
#include "support/fakes/recording_crash_reporter.h"
#include "support/recording_secure_store.h"
#include "support/study_service_fixture.h"
#include "support/test_environment.h"
#include "support/wait_for.h"

// A scripted answer with a status and a body.
inline ScriptedAnswer answer(int status, QByteArray body)
{
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// The session's whole stack against the local study service on two loopback hosts: the real client with the test
// root, the secure store over a recording fake, the biometric service over a scripted authenticator, and a session
// manager whose ping runs every 100 ms.
class SessionRig : public StudyServiceFixture {
public:
    using StudyServiceFixture::backend;
    using StudyServiceFixture::demoEmail;
    using StudyServiceFixture::demoPassword;
    using StudyServiceFixture::fallback;
    using StudyServiceFixture::primary;

    class FixedDevice : public DeviceInfo {
    public:
        QMap<QString, QString> values;
        QMap<QString, QString> details() const override { return values; }
    };

    void SetUp() override
    {
        StudyServiceFixture::SetUp();
        AccountRoutes::install(backend);
        ApiClientOptions options;
        options.primaryBaseUrl = primaryUrl();
        options.fallbackBaseUrl = fallbackUrl();
        options.trustedRoots = QList<QSslCertificate>{root()};
        options.connectTimeout = std::chrono::milliseconds(2000);
        options.cookieDir = TestEnvironment::root() + QStringLiteral("/cookies");
        QString error;
        client = ApiClient::create(options, &error);
        ASSERT_TRUE(client) << qPrintable(error);
        deviceInfo = std::make_unique<DeviceInfoService>(&device);
        deviceId = std::make_unique<DeviceIdService>(store);
        biometrics = std::make_unique<BiometricService>(&localAuth, store);
        auth = std::make_unique<AuthService>(*client, store, *deviceId, *deviceInfo, *biometrics);
        makeManager();
    }

    void TearDown() override
    {
        manager.reset();
        auth.reset();
    }

    void makeManager()
    {
        manager = std::make_unique<SessionManager>(
            *auth, *biometrics, store, &crash,
            SessionManager::Timing{std::chrono::milliseconds(100), std::chrono::milliseconds(2000)});
        manager->installUnauthorizedHandler();
    }

    // Signs the demo account in through the manager and forgets what the store and the log saw so far.
    void signIn()
    {
        const auto result = waitFor(manager->login(demoEmail, demoPassword));
        ASSERT_TRUE(result && result->ok());
        ASSERT_EQ(manager->status(), AuthStatus::signedIn);
        backendStore.clearLog();
    }

    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const auto &r : primary.received() + fallback.received())
            n += r.path == path ? 1 : 0;
        return n;
    }

    QList<ReceivedRequest> requestsOf(const QString &path) const
    {
        QList<ReceivedRequest> found;
        for (const auto &r : primary.received() + fallback.received()) {
            if (r.path == path)
                found.append(r);
        }
        return found;
    }

    bool jarHasCookies() const
    {
        return !client->cookieJar().cookiesForUrl(QUrl(primaryUrl() + QStringLiteral("/api/ping"))).isEmpty();
    }

    void scriptBoth(const QByteArray &method, const QString &path, ScriptedAnswer answer, int times = -1)
    {
        primary.script(method, path, answer, times);
        fallback.script(method, path, answer, times);
    }

    FixedDevice device;
    RecordingSecureStore backendStore;
    SecureStore store{backendStore};
    FakeLocalAuthenticator localAuth;
    RecordingCrashReporter crash;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<DeviceInfoService> deviceInfo;
    std::unique_ptr<DeviceIdService> deviceId;
    std::unique_ptr<BiometricService> biometrics;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<SessionManager> manager;
};
