/*
 * Checks the local study service over real TLS connections: scripted and routed answers, the
 * request log, HTTP framing, faults and the demo account's sessions. Client sends one request
 * through QNetworkAccessManager and returns a copy of what came back, while RawClient writes bytes
 * of the test's choosing. A test sets scripts, routes or a fault on a host, sends, and then
 * compares the answer and often the host's own log. The hosts are new for each test, so logs and
 * connection counts start empty.
 */
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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

// What one request brought back, copied so that it outlives the reply. A status of 0 means that no
// HTTP status arrived, as after a refused connection.
struct Outcome {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray &name) const
    {
        // Header names are compared without regard to case and the first match wins. A missing
        // header gives an empty array, the same as one with an empty value.
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

class Client {
public:
    // The access manager takes ownership of the jar.
    Client() { m_nam.setCookieJar(new NoCookies); }

    Outcome send(const QString &url, const QByteArray &method = "GET", const QByteArray &body = {},
                 const StudyHeaders &headers = {}, std::chrono::milliseconds timeout = 5s)
    {
        QNetworkRequest request{QUrl(url)};
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the default authorities, so a host must present a certificate that leads to the
        // test root.
        tls.setCaCertificates({TestPki::instance().root()});
        request.setSslConfiguration(tls);
        // Redirects are handed back as they are, so a test can look at the 302 itself.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // When this runs out the reply is aborted and reports OperationCanceledError, which the
        // time-out tests rely on.
        request.setTransferTimeout(static_cast<int>(timeout.count()));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply> reply(m_nam.sendCustomRequest(request, method, body));
        // Waits five seconds longer than the transfer timeout, so the reply's own time-out comes
        // first: with 300 ms, this wait ends after 5.3 s at the latest.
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

// Cuts the attributes off, so "session=abc; Path=/" becomes "session=abc", ready to be sent as a
// Cookie header.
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
    // One client for the whole test, so successive requests can share a kept-alive connection.
    Client client;
};

TEST_F(StudyServiceTest, ScriptedAnswerArrivesAsScriptedAndRedirectIsNotFollowed)
{
    // The length is given because the body starts with a zero byte, which would end a C string.
    // Its 14 bytes also hold a blank line, which must not be taken for the end of the headers.
    const QByteArray body("\x00\xff{binary}\r\n\r\n", 14);
    primary.script("GET", QStringLiteral("/api/moved"),
                   answer(302, body,
                          {{"Set-Cookie", "session=abc; Path=/; HttpOnly; Secure"},
                           {"Location", "/api/elsewhere"},
                           {"Content-Type", "application/octet-stream"},
                           {"X-Trace", "one two"}}));

    // The script was registered by path alone, and the query does not keep it from matching.
    const Outcome outcome = client.send(primaryUrl() + QStringLiteral("/api/moved?x=1"));

    EXPECT_EQ(outcome.status, 302);
    EXPECT_EQ(outcome.body, body);
    EXPECT_EQ(outcome.header("Set-Cookie"), "session=abc; Path=/; HttpOnly; Secure");
    EXPECT_EQ(outcome.header("Location"), "/api/elsewhere");
    EXPECT_EQ(outcome.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(outcome.header("X-Trace"), "one two");
    // Not among the scripted headers: the host adds it from the body, here 14.
    EXPECT_EQ(outcome.header("Content-Length"), QByteArray::number(body.size()));
    ASSERT_EQ(primary.received().size(), 1);
    EXPECT_EQ(primary.received().front().path, QStringLiteral("/api/moved"));
}

TEST_F(StudyServiceTest, LimitedScriptsComeFirstThenTheNewestForEverThenTheRoute)
{
    const QString path = QStringLiteral("/api/ping");
    // The two scripts with a limit of 1 are used up first, oldest first, giving 503 and then 500.
    // Of the two without a limit the newer one hides the older and keeps answering.
    primary.script("GET", path, answer(503, "{\"n\":1}"), 1);
    primary.script("GET", path, answer(200, "{\"n\":\"old\"}"));
    primary.script("GET", path, answer(200, "{\"n\":\"new\"}"));
    primary.script("GET", path, answer(500, "{\"n\":2}"), 1);

    EXPECT_EQ(client.send(primaryUrl() + path).body, "{\"n\":1}");
    EXPECT_EQ(client.send(primaryUrl() + path).body, "{\"n\":2}");
    EXPECT_EQ(client.send(primaryUrl() + path).body, "{\"n\":\"new\"}");
    EXPECT_EQ(client.send(primaryUrl() + path).body, "{\"n\":\"new\"}");
    primary.clearScripts();
    // With the scripts gone the built-in route answers, and without a session that is a 401.
    EXPECT_EQ(client.send(primaryUrl() + path).status, 401);
}

TEST_F(StudyServiceTest, RequestLogKeepsMethodPathTargetHeadersAndBody)
{
    // The escapes show which parts of the log are decoded: %20 becomes a space in path, while
    // rawTarget and query() keep the bytes as sent.
    const Outcome first =
        client.send(primaryUrl() + QStringLiteral("/api/a%20b/c?q=1%2B2&step_key=x%2Fy"), "PUT", "{\"k\":[1,2]}",
                    {{"Content-Type", "application/json"}, {"X-Custom", "Value: with colon"}});
    const Outcome second = client.send(primaryUrl() + QStringLiteral("/auth/unknown"));

    // Without a session, an unknown path under /api/ is answered 401, but the unknown one under
    // /auth/ gets 404.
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

// A TLS client that writes raw bytes, to send what QNetworkAccessManager would not.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({TestPki::instance().root()});
        m_socket.setSslConfiguration(tls);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        // The handshake is over when the constructor returns, so a test can write at once.
        EXPECT_TRUE(waitUntil([&] { return m_socket.isEncrypted(); }));
    }

    // Waits until the bytes have left, so each piece reaches the server on its own when it can.
    void write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        // Both counters matter: the first covers plain bytes not yet encrypted, the second
        // encrypted bytes not yet handed to the TCP socket.
        EXPECT_TRUE(waitUntil([&] { return m_socket.bytesToWrite() == 0 && m_socket.encryptedBytesToWrite() == 0; }));
    }

    // The condition is given all that has been read since the connection opened, not just the
    // newest bytes, and is tried again on each poll.
    QByteArray readUntil(const std::function<bool(const QByteArray &)> &done)
    {
        EXPECT_TRUE(waitUntil([&] {
            // Reading comes before the condition, so bytes that arrived together with the close
            // are kept when the condition is closed().
            m_read += m_socket.readAll();
            return done(m_read);
        }));
        return m_read;
    }

    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    QSslSocket m_socket;
    QByteArray m_read;
};

TEST_F(StudyServiceTest, RequestsInPiecesAndPipelinedAreAnsweredInOrder)
{
    // The delay leaves time for the second request to arrive while the first is still unanswered;
    // a host that answered as soon as it could would send "second" ahead.
    primary.script("POST", QStringLiteral("/one"), answer(200, "first", {}, 100ms));
    primary.script("GET", QStringLiteral("/two"), answer(200, "second"));

    RawClient raw(primary.port());
    // The cuts fall inside a header name and inside the body. The last piece holds both the end of
    // the first body and the whole next request, so the host must stop after five body bytes.
    raw.write("POST /one HTTP/1.1\r\nHost: x\r\nCont");
    raw.write("ent-Length: 5\r\n\r\nab");
    raw.write("cde"
              "GET /two HTTP/1.1\r\nHost: x\r\n\r\n");
    const QByteArray answers = raw.readUntil([](const QByteArray &read) { return read.endsWith("second"); });

    EXPECT_TRUE(answers.startsWith("HTTP/1.1 200 OK\r\n"));
    // Searching from 1 skips the status line at position 0 and finds that of the second answer;
    // the first body must come before it.
    EXPECT_LT(answers.indexOf("first"), answers.indexOf("HTTP/1.1 200 OK", 1));
    const QList<ReceivedRequest> log = primary.received();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].body, "abcde");
    EXPECT_EQ(log[1].path, QStringLiteral("/two"));
    EXPECT_EQ(primary.connectionsAccepted(), 1);
}

TEST_F(StudyServiceTest, MalformedOrUnsupportedRequestsAreRefusedAndTheConnectionCloses)
{
    struct Case {
        const char *name;
        QByteArray request;
        QByteArray statusLine;
        int logged;
    };
    // The first four are refused before they count as requests, so nothing is logged. The last is
    // valid and reaches the route, hence 401 and one log entry; its connection closes because
    // HTTP/1.0 does not keep it alive unless asked.
    const Case cases[] = {
        {"bad request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400 ", 0},
        {"bad header", "GET /api/ping HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400 ", 0},
        {"bad length", "POST /api/ping HTTP/1.1\r\nContent-Length: -4\r\n\r\n", "HTTP/1.1 400 ", 0},
        {"chunked body", "POST /api/ping HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 411 ", 0},
        {"HTTP/1.0 without keep-alive", "GET /api/ping HTTP/1.0\r\n\r\n", "HTTP/1.1 401 ", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The host stays up for all the cases, so the entry of an earlier one would spoil the
        // count.
        primary.clearReceived();
        RawClient raw(primary.port());
        raw.write(c.request);
        // Waits for the close rather than for any text, so a connection left open fails the case
        // too.
        const QByteArray answer = raw.readUntil([&](const QByteArray &) { return raw.closed(); });
        EXPECT_TRUE(answer.startsWith(c.statusLine)) << answer.constData();
        EXPECT_EQ(primary.received().size(), c.logged);
    }
}

TEST_F(StudyServiceTest, HandlersAnswerByLongestPrefixAndScriptsWinOverThem)
{
    // The tag in the body tells which handler ran. It is captured by value, as the handler is
    // called after echo has returned.
    const auto echo = [](QByteArray tag) {
        return [tag](const ReceivedRequest &request) { return answer(200, tag + ' ' + request.path.toUtf8()); };
    };
    primary.addRoute("GET", QStringLiteral("/media/"), echo("short"));
    primary.addRoute("GET", QStringLiteral("/media/step1/"), echo("long"));
    // Limited to one use: the first request for b.jpg gets the script, the second falls through to
    // the longer prefix.
    primary.script("GET", QStringLiteral("/media/step1/b.jpg"), answer(200, "scripted"), 1);

    EXPECT_EQ(client.send(primaryUrl() + QStringLiteral("/media/step2/a.jpg")).body, "short /media/step2/a.jpg");
    EXPECT_EQ(client.send(primaryUrl() + QStringLiteral("/media/step1/a.jpg")).body, "long /media/step1/a.jpg");
    EXPECT_EQ(client.send(primaryUrl() + QStringLiteral("/media/step1/b.jpg")).body, "scripted");
    EXPECT_EQ(client.send(primaryUrl() + QStringLiteral("/media/step1/b.jpg")).body, "long /media/step1/b.jpg");
    // The prefix matches, but the route was added for GET, so a POST finds nothing.
    EXPECT_EQ(client.send(primaryUrl() + QStringLiteral("/media/x"), "POST").status, 404);
}

TEST_F(StudyServiceTest, LargeAnswerArrivesWholeAndACutOneEndsTheConnection)
{
    QByteArray big(8 * 1024 * 1024, Qt::Uninitialized);
    // The values repeat every 251 bytes, which does not line up with buffers sized in powers of
    // two, so a lost or doubled block changes the content.
    for (qsizetype i = 0; i < big.size(); ++i)
        big.data()[i] = static_cast<char>(i * 7 % 251);
    primary.script("GET", QStringLiteral("/media/big"), answer(200, big, {{"Content-Type", "application/zip"}}));
    ScriptedAnswer cut = answer(200, big, {{"Content-Type", "application/zip"}});
    // The header still announces the full 8 MiB, so the client can tell that the body was cut
    // short.
    cut.closeAfterBodyBytes = 100'000;
    primary.script("GET", QStringLiteral("/media/cut"), cut);

    const Outcome whole = client.send(primaryUrl() + QStringLiteral("/media/big"));
    EXPECT_EQ(whole.error, QNetworkReply::NoError);
    // Compared as a plain condition, so a mismatch prints the size and not megabytes of data.
    EXPECT_TRUE(whole.body == big) << whole.body.size();

    const Outcome dropped = client.send(primaryUrl() + QStringLiteral("/media/cut"));
    EXPECT_EQ(dropped.error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(dropped.header("Content-Length"), QByteArray::number(big.size()));
    // An upper bound, as the client may have received less when the connection ended.
    EXPECT_LE(dropped.body.size(), 100'000);
}

struct FaultCase {
    const char *name;
    StudyFault fault;
    QNetworkReply::NetworkError error;
    bool accepted; // a TCP connection is accepted
    bool logged;   // the request is read whole

    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
    // bytes of the struct.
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

    // The short timeout ends the two faults that stay silent; the other two end by themselves with
    // a connection error.
    const Outcome failed = client.send(primaryUrl() + QStringLiteral("/api/ping"), "POST", "{}", {}, 300ms);

    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.error, c.error);
    // The counters tell how far the request got: no connection, a connection without a request, or
    // a request read whole.
    EXPECT_EQ(primary.connectionsAccepted() > 0, c.accepted);
    EXPECT_EQ(!primary.received().isEmpty(), c.logged);
    if (c.logged) {
        EXPECT_EQ(primary.received().front().body, "{}");
    }

    // The host must serve again on the same port, or clients that already hold its address would
    // lose it.
    primary.setFault(StudyFault::None);
    EXPECT_EQ(primary.port(), port);
    const Outcome served = client.send(primaryUrl() + QStringLiteral("/api/ping"));
    EXPECT_EQ(served.status, 401) << served.error;
    EXPECT_EQ(served.body, "{\"ok\":false,\"error\":\"unauthenticated\"}");
}

// A stalled handshake accepts the TCP connection but logs nothing, since the client sends its
// request only once TLS is up. The names become part of the test names, so they may hold only
// letters and digits.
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
    // The client gives up after 200 ms, long before the 3 s are over, yet the request has been
    // read and logged by then.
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
    // A failed sign-in must not hand out a session.
    EXPECT_TRUE(wrong.header("Set-Cookie").isEmpty());

    const Outcome login = client.send(primaryUrl() + QStringLiteral("/auth/login"), "POST", loginBody(demoPassword),
                                      {{"Content-Type", json}});
    ASSERT_EQ(login.status, 200);
    const auto answer = nlohmann::ordered_json::parse(login.body.toStdString());
    EXPECT_EQ(answer["ok"], true);
    EXPECT_FALSE(answer["refresh_token"].get<std::string>().empty());
    EXPECT_TRUE(login.header("Set-Cookie").contains("; HttpOnly; Secure"));
    // This cookie comes from the primary host; the loop below sends it to both.
    const QByteArray cookie = sessionFrom(login);
    ASSERT_TRUE(cookie.startsWith("session="));

    for (const QString &base : {primaryUrl(), fallbackUrl()}) {
        const Outcome ping = client.send(base + QStringLiteral("/api/ping"), "GET", {}, {{"Cookie", cookie}});
        EXPECT_EQ(ping.status, 200) << qPrintable(base);
        EXPECT_EQ(ping.body, "{\"ok\":true}");
    }
    const Outcome me = client.send(fallbackUrl() + QStringLiteral("/api/me"), "GET", {}, {{"Cookie", cookie}});
    EXPECT_EQ(nlohmann::ordered_json::parse(me.body.toStdString())["email"], demoEmail.toStdString());

    // The token issued by the primary is redeemed at the fallback, with the device id used at
    // sign-in.
    const Outcome refreshed = client.send(
        fallbackUrl() + QStringLiteral("/auth/refresh"), "POST",
        QByteArray::fromStdString(
            nlohmann::ordered_json{{"refresh_token", answer["refresh_token"]}, {"device_id", "dev-1"}}.dump()),
        {{"Content-Type", json}});
    ASSERT_EQ(refreshed.status, 200);
    // One session per account: the refresh ended the first one.
    const Outcome kicked = client.send(primaryUrl() + QStringLiteral("/api/ping"), "GET", {}, {{"Cookie", cookie}});
    // The error text tells a session that was replaced from a request that had none: "kicked"
    // here, "unauthenticated" above.
    EXPECT_EQ(kicked.status, 401);
    EXPECT_EQ(kicked.body, "{\"ok\":false,\"error\":\"kicked\"}");

    // The refresh also set a new cookie, and from here on that one is the live session.
    const QByteArray current = sessionFrom(refreshed);
    EXPECT_EQ(client.send(primaryUrl() + QStringLiteral("/auth/logout"), "POST", {}, {{"Cookie", current}}).status,
              200);
    // Signed out at the primary, the session is gone at the fallback as well.
    EXPECT_EQ(client.send(fallbackUrl() + QStringLiteral("/api/ping"), "GET", {}, {{"Cookie", current}}).status, 401);
}
