#pragma once

#include "core/api/api_client.h"

#include "support/study_rig.h"
#include "support/test_environment.h"
#include "support/wait_for.h"

#include "sync_routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// The sync and offline-mirror routes on both hosts of a StudyRig, and the real client signed in as the demo account.
class SyncClientRig {
public:
    explicit SyncClientRig(StudyRig &study)
        : routes(study.backend)
        , m_study(study)
    {
    }

    // Installs the routes and signs the client in; call it once the hosts are started.
    void startClient()
    {
        routes.install(m_study.primary);
        routes.install(m_study.fallback);
        ApiClientOptions options;
        options.primaryBaseUrl = m_study.primaryUrl();
        options.fallbackBaseUrl = m_study.fallbackUrl();
        options.trustedRoots = QList<QSslCertificate>{StudyRig::root()};
        options.connectTimeout = std::chrono::seconds(3);
        options.sendTimeout = std::chrono::seconds(3);
        options.receiveTimeout = std::chrono::seconds(5);
        options.cookieDir = TestEnvironment::root() + QStringLiteral("/support/.cookies");
        QString error;
        api = ApiClient::create(options, &error);
        ASSERT_TRUE(api) << error.toStdString();
        signIn();
    }

    void signIn()
    {
        nlohmann::ordered_json body{{"email", StudyRig::demoEmail.toStdString()},
                                    {"password", StudyRig::demoPassword.toStdString()},
                                    {"device_id", "test-device"}};
        const auto answer = ::waitFor(api->post(QStringLiteral("/auth/login"), std::move(body)));
        ASSERT_TRUE(answer && answer->ok() && answer->data->status == 200);
    }

    // Requests that reached either host on the path, or under it when prefix is set.
    int requestsTo(const QString &path, bool prefix = false) const
    {
        int n = 0;
        for (const StudyServer *server : {&m_study.primary, &m_study.fallback})
            for (const ReceivedRequest &request : server->received())
                n += (prefix ? request.path.startsWith(path) : request.path == path) ? 1 : 0;
        return n;
    }

    SyncRoutes routes;
    std::unique_ptr<ApiClient> api;

private:
    StudyRig &m_study;
};
