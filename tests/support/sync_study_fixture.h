#pragma once

#include "core/api/api_client.h"

#include "support/study_service_fixture.h"
#include "support/test_environment.h"
#include "support/wait_for.h"

#include "sync_routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// The local study service with the sync and offline-mirror routes on both hosts, and a client signed in as the
// demo account.
class SyncStudyFixture : public StudyServiceFixture {
protected:
    void SetUp() override
    {
        StudyServiceFixture::SetUp();
        routes.install(primary);
        routes.install(fallback);
        ApiClientOptions options;
        options.primaryBaseUrl = primaryUrl();
        options.fallbackBaseUrl = fallbackUrl();
        options.trustedRoots = QList<QSslCertificate>{root()};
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
        nlohmann::ordered_json body{
            {"email", demoEmail.toStdString()}, {"password", demoPassword.toStdString()}, {"device_id", "test-device"}};
        const auto answer = ::waitFor(api->post(QStringLiteral("/auth/login"), std::move(body)));
        ASSERT_TRUE(answer && answer->ok() && answer->data->status == 200);
    }

    // Requests that reached either host on the path, or under it when prefix is set.
    int requestsTo(const QString &path, bool prefix = false) const
    {
        int n = 0;
        for (const StudyServer *server : {&primary, &fallback})
            for (const ReceivedRequest &request : server->received())
                n += (prefix ? request.path.startsWith(path) : request.path == path) ? 1 : 0;
        return n;
    }

    SyncRoutes routes{backend};
    std::unique_ptr<ApiClient> api;
};
