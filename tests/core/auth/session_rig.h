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

#include <chrono>
#include <memory>

#include "account_routes.h"
#include "support/fakes/fake_local_authenticator.h"
#include "support/fakes/recording_crash_reporter.h"
#include "support/recording_secure_store.h"
#include "support/study_rig.h"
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

// The session's whole stack against a StudyRig's two loopback hosts: the real client with the test root, the secure
// store over a recording fake, the biometric service over a scripted authenticator, and a session manager whose ping
// runs every 100 ms and whose probe gives up after `probeTimeout`.
class SessionStackRig {
public:
    explicit SessionStackRig(StudyRig &study)
        : m_study(study)
    {
    }

    class FixedDevice : public DeviceInfo {
    public:
        QMap<QString, QString> values;
        QMap<QString, QString> details() const override { return values; }
    };

    // Installs the account routes and builds the stack; call it once the hosts are started.
    void startSession()
    {
        AccountRoutes::install(m_study.backend);
        ApiClientOptions options;
        options.primaryBaseUrl = m_study.primaryUrl();
        options.fallbackBaseUrl = m_study.fallbackUrl();
        options.trustedRoots = QList<QSslCertificate>{StudyRig::root()};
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

    // The manager goes before the services it holds.
    void stopSession()
    {
        manager.reset();
        auth.reset();
    }

    void makeManager()
    {
        manager = std::make_unique<SessionManager>(
            *auth, *biometrics, store, &crash, SessionManager::Timing{std::chrono::milliseconds(100), probeTimeout});
        manager->installUnauthorizedHandler();
    }

    // Signs the demo account in through the manager and forgets what the store and the log saw so far.
    void signIn()
    {
        const auto result = waitFor(manager->login(StudyRig::demoEmail, StudyRig::demoPassword));
        ASSERT_TRUE(result && result->ok());
        ASSERT_EQ(manager->status(), AuthStatus::signedIn);
        backendStore.clearLog();
    }

    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const auto &r : m_study.primary.received() + m_study.fallback.received())
            n += r.path == path ? 1 : 0;
        return n;
    }

    QList<ReceivedRequest> requestsOf(const QString &path) const
    {
        QList<ReceivedRequest> found;
        for (const auto &r : m_study.primary.received() + m_study.fallback.received()) {
            if (r.path == path)
                found.append(r);
        }
        return found;
    }

    bool jarHasCookies() const
    {
        return !client->cookieJar().cookiesForUrl(QUrl(m_study.primaryUrl() + QStringLiteral("/api/ping"))).isEmpty();
    }

    void scriptBoth(const QByteArray &method, const QString &path, ScriptedAnswer answer, int times = -1)
    {
        m_study.primary.script(method, path, answer, times);
        m_study.fallback.script(method, path, answer, times);
    }

    std::chrono::milliseconds probeTimeout{2000};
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

private:
    StudyRig &m_study;
};

// A test of the session's stack: the hosts' rig and the session's rig side by side, started before each test.
class SessionRig : public ::testing::Test, public StudyRig, public SessionStackRig {
public:
    SessionRig()
        : SessionStackRig(static_cast<StudyRig &>(*this))
    {
    }

    void SetUp() override
    {
        startHosts();
        if (HasFatalFailure())
            return;
        startSession();
    }

    void TearDown() override { stopSession(); }
};
