#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "study_backend.h"
#include "study_server.h"
#include "support/study_service_fixture.h"
#include "support/test_pki.h"
#include "support/wait_for.h"

using namespace std::chrono_literals;

namespace {
// Keeps cookies out of the way: every test sets the Cookie header it means to send.
class NoCookies : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

struct Outcome {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

class Client {
public:
    Client() { m_nam.setCookieJar(new NoCookies); }

    Outcome send(const QString &url, const QByteArray &method = "GET", const QByteArray &body = {},
                 const StudyHeaders &headers = {}, std::chrono::milliseconds timeout = 5s)
    {
        QNetworkRequest request{QUrl(url)};
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({TestPki::instance().root()});
        request.setSslConfiguration(tls);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(static_cast<int>(timeout.count()));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply> reply(m_nam.sendCustomRequest(request, method, body));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, timeout + 5s));
        Outcome outcome;
        outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        outcome.error = reply->error();
        outcome.body = reply->readAll();
        outcome.headers = reply->rawHeaderPairs();
        return outcome;
    }

private:
    QNetworkAccessManager m_nam;
};

QByteArray sessionFrom(const Outcome &login)
{
    const QByteArray setCookie = login.header("Set-Cookie");
    return setCookie.left(setCookie.indexOf(';'));
}

ScriptedAnswer answer(int status, QByteArray body, StudyHeaders headers = {}, std::chrono::milliseconds delay = 0ms)
{
    return ScriptedAnswer{status, std::move(headers), std::move(body), delay};
}
} // namespace

class StudyServiceTest : public StudyServiceFixture {
protected:
    Client client;
};

TEST_F(StudyServiceTest, ScriptedAnswerArrivesAsScriptedAndRedirectIsNotFollowed)
{
    const QByteArray body("\x00\xff{binary}\r\n\r\n", 14);
    primary.script("GET", QStringLiteral("/api/moved"),
                   answer(302, body,
                          {{"Set-Cookie", "session=abc; Path=/; HttpOnly; Secure"},
                           {"Location", "/api/elsewhere"},
                           {"Content-Type", "application/octet-stream"},
                           {"X-Trace", "one two"}}));

    const Outcome outcome = client.send(primaryUrl() + QStringLiteral("/api/moved?x=1"));

    EXPECT_EQ(outcome.status, 302);
    EXPECT_EQ(outcome.body, body);
    EXPECT_EQ(outcome.header("Set-Cookie"), "session=abc; Path=/; HttpOnly; Secure");
    EXPECT_EQ(outcome.header("Location"), "/api/elsewhere");
    EXPECT_EQ(outcome.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(outcome.header("X-Trace"), "one two");
    EXPECT_EQ(outcome.header("Content-Length"), QByteArray::number(body.size()));
    ASSERT_EQ(primary.received().size(), 1);
    EXPECT_EQ(primary.received().front().path, QStringLiteral("/api/moved"));
}

TEST_F(StudyServiceTest, LimitedScriptsComeFirstThenTheNewestForEverThenTheRoute)
{
    const QString path = QStringLiteral("/api/ping");
    primary.script("GET", path, answer(503, "{\"n\":1}"), 1);
    primary.script("GET", path, answer(200, "{\"n\":\"old\"}"));
    primary.script("GET", path, answer(200, "{\"n\":\"new\"}"));
    primary.script("GET", path, answer(500, "{\"n\":2}"), 1);

    EXPECT_EQ(client.send(primaryUrl() + path).body, "{\"n\":1}");
    EXPECT_EQ(client.send(primaryUrl() + path).body, "{\"n\":2}");
    EXPECT_EQ(client.send(primaryUrl() + path).body, "{\"n\":\"new\"}");
    EXPECT_EQ(client.send(primaryUrl() + path).body, "{\"n\":\"new\"}");
    primary.clearScripts();
    EXPECT_EQ(client.send(primaryUrl() + path).status, 401);
}

TEST_F(StudyServiceTest, RequestLogKeepsMethodPathTargetHeadersAndBody)
{
    const Outcome first =
        client.send(primaryUrl() + QStringLiteral("/api/a%20b/c?q=1%2B2&step_key=x%2Fy"), "PUT", "{\"k\":[1,2]}",
                    {{"Content-Type", "application/json"}, {"X-Custom", "Value: with colon"}});
    const Outcome second = client.send(primaryUrl() + QStringLiteral("/auth/unknown"));

    EXPECT_EQ(first.status, 401);
    EXPECT_EQ(second.status, 404);
    EXPECT_EQ(second.body, "{\"error\":\"not_found\"}");
    const QList<ReceivedRequest> log = primary.received();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_EQ(log[0].path, QStringLiteral("/api/a b/c"));
    EXPECT_EQ(log[0].rawTarget, "/api/a%20b/c?q=1%2B2&step_key=x%2Fy");
    EXPECT_EQ(log[0].query(), "q=1%2B2&step_key=x%2Fy");
    EXPECT_EQ(log[0].header("x-custom"), "Value: with colon");
    EXPECT_EQ(log[0].header("content-type"), "application/json");
    EXPECT_EQ(log[0].body, "{\"k\":[1,2]}");
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_TRUE(log[1].body.isEmpty());
    // Both requests went over one kept-alive connection.
    EXPECT_EQ(primary.connectionsAccepted(), 1);
    EXPECT_TRUE(fallback.received().isEmpty());
}

TEST_F(StudyServiceTest, RequestsInPiecesAndPipelinedAreAnsweredInOrder)
{
    primary.script("POST", QStringLiteral("/one"), answer(200, "first", {}, 100ms));
    primary.script("GET", QStringLiteral("/two"), answer(200, "second"));

    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({root()});
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), primary.port());
    ASSERT_TRUE(waitUntil([&] { return socket.isEncrypted(); }));

    const QByteArrayList pieces{"POST /one HTTP/1.1\r\nHost: x\r\nCont", "ent-Length: 5\r\n\r\nab",
                                "cde"
                                "GET /two HTTP/1.1\r\nHost: x\r\n\r\n"};
    for (const QByteArray &piece : pieces) {
        socket.write(piece);
        ASSERT_TRUE(waitUntil([&] { return socket.bytesToWrite() == 0 && socket.encryptedBytesToWrite() == 0; }));
    }
    QByteArray answers;
    ASSERT_TRUE(waitUntil([&] {
        answers += socket.readAll();
        return answers.endsWith("second");
    }));

    EXPECT_TRUE(answers.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_LT(answers.indexOf("first"), answers.indexOf("HTTP/1.1 200 OK", 1));
    const QList<ReceivedRequest> log = primary.received();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].body, "abcde");
    EXPECT_EQ(log[1].path, QStringLiteral("/two"));
    EXPECT_EQ(primary.connectionsAccepted(), 1);
}

struct FaultCase {
    const char *name;
    StudyFault fault;
    QNetworkReply::NetworkError error;
    bool accepted; // a TCP connection is accepted
    bool logged;   // the request is read whole

    friend void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }
};

class StudyFaultTest : public StudyServiceFixture, public ::testing::WithParamInterface<FaultCase> {
protected:
    Client client;
};

TEST_P(StudyFaultTest, FaultBehavesAsDocumentedAndClearingItServesAgain)
{
    const FaultCase &c = GetParam();
    const quint16 port = primary.port();
    primary.setFault(c.fault);

    const Outcome failed = client.send(primaryUrl() + QStringLiteral("/api/ping"), "POST", "{}", {}, 300ms);

    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.error, c.error);
    EXPECT_EQ(primary.connectionsAccepted() > 0, c.accepted);
    EXPECT_EQ(!primary.received().isEmpty(), c.logged);
    if (c.logged) {
        EXPECT_EQ(primary.received().front().body, "{}");
    }

    primary.setFault(StudyFault::None);
    EXPECT_EQ(primary.port(), port);
    const Outcome served = client.send(primaryUrl() + QStringLiteral("/api/ping"));
    EXPECT_EQ(served.status, 401) << served.error;
    EXPECT_EQ(served.body, "{\"ok\":false,\"error\":\"unauthenticated\"}");
}

INSTANTIATE_TEST_SUITE_P(Faults, StudyFaultTest,
                         ::testing::Values(FaultCase{"Refused", StudyFault::RefuseConnections,
                                                     QNetworkReply::ConnectionRefusedError, false, false},
                                           FaultCase{"StalledHandshake", StudyFault::StallHandshake,
                                                     QNetworkReply::OperationCanceledError, true, false},
                                           FaultCase{"ClosedAfterRequest", StudyFault::CloseAfterRequest,
                                                     QNetworkReply::RemoteHostClosedError, true, true},
                                           FaultCase{"NeverAnswered", StudyFault::NeverAnswer,
                                                     QNetworkReply::OperationCanceledError, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StudyServiceTest, DelayedAnswerOutlastsAShortClientTimeout)
{
    primary.script("GET", QStringLiteral("/api/slow"), answer(200, "{}", {}, 3s));
    const Outcome outcome = client.send(primaryUrl() + QStringLiteral("/api/slow"), "GET", {}, {}, 200ms);
    EXPECT_EQ(outcome.error, QNetworkReply::OperationCanceledError);
    EXPECT_EQ(primary.received().size(), 1);
}

TEST_F(StudyServiceTest, DemoSignInSessionIsSharedByBothHostsUntilSignOut)
{
    const QByteArray json = "application/json";
    const auto loginBody = [](const QString &password) -> QByteArray {
        return "{\"email\":\"" + demoEmail.toUtf8() + "\",\"password\":\"" + password.toUtf8() +
               "\",\"device_id\":\"dev-1\",\"want_refresh\":true}";
    };

    const Outcome anonymous = client.send(primaryUrl() + QStringLiteral("/api/ping"));
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(anonymous.body, "{\"ok\":false,\"error\":\"unauthenticated\"}");
    EXPECT_EQ(anonymous.header("Content-Type"), json);

    const Outcome wrong = client.send(primaryUrl() + QStringLiteral("/auth/login"), "POST",
                                      loginBody(QStringLiteral("wrong")), {{"Content-Type", json}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_TRUE(wrong.header("Set-Cookie").isEmpty());

    const Outcome login = client.send(primaryUrl() + QStringLiteral("/auth/login"), "POST", loginBody(demoPassword),
                                      {{"Content-Type", json}});
    ASSERT_EQ(login.status, 200);
    const auto answer = nlohmann::ordered_json::parse(login.body.toStdString());
    EXPECT_EQ(answer["ok"], true);
    EXPECT_FALSE(answer["refresh_token"].get<std::string>().empty());
    EXPECT_TRUE(login.header("Set-Cookie").contains("; HttpOnly; Secure"));
    const QByteArray cookie = sessionFrom(login);
    ASSERT_TRUE(cookie.startsWith("session="));

    for (const QString &base : {primaryUrl(), fallbackUrl()}) {
        const Outcome ping = client.send(base + QStringLiteral("/api/ping"), "GET", {}, {{"Cookie", cookie}});
        EXPECT_EQ(ping.status, 200) << qPrintable(base);
        EXPECT_EQ(ping.body, "{\"ok\":true}");
    }
    const Outcome me = client.send(fallbackUrl() + QStringLiteral("/api/me"), "GET", {}, {{"Cookie", cookie}});
    EXPECT_EQ(nlohmann::ordered_json::parse(me.body.toStdString())["email"], demoEmail.toStdString());

    const Outcome refreshed = client.send(
        fallbackUrl() + QStringLiteral("/auth/refresh"), "POST",
        QByteArray::fromStdString(
            nlohmann::ordered_json{{"refresh_token", answer["refresh_token"]}, {"device_id", "dev-1"}}.dump()),
        {{"Content-Type", json}});
    ASSERT_EQ(refreshed.status, 200);
    // One session per account: the refresh ended the first one.
    const Outcome kicked = client.send(primaryUrl() + QStringLiteral("/api/ping"), "GET", {}, {{"Cookie", cookie}});
    EXPECT_EQ(kicked.status, 401);
    EXPECT_EQ(kicked.body, "{\"ok\":false,\"error\":\"kicked\"}");

    const QByteArray current = sessionFrom(refreshed);
    EXPECT_EQ(client.send(primaryUrl() + QStringLiteral("/auth/logout"), "POST", {}, {{"Cookie", current}}).status,
              200);
    EXPECT_EQ(client.send(fallbackUrl() + QStringLiteral("/api/ping"), "GET", {}, {{"Cookie", current}}).status, 401);
}
