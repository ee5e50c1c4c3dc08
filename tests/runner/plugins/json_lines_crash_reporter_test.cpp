/*
 * Drives a real JsonLinesCrashReporter and reads its output back from the reports file, one JSON
 * object per line, and in the posting test also from a loopback HTTP listener. Each test sets a
 * reporter up with init(options()) and captures; readReports() then parses the file without
 * waiting, so a capture must have written its line by the time it returns. The exact counts also
 * need the reports file to be empty when a test starts. The post arrives asynchronously, so that
 * test waits until ReportListener holds a whole request.
 */
#include "plugins/json_lines_crash_reporter.h"

#include "support/wait_for.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {
using json = nlohmann::ordered_json;

// A file that cannot be opened gives an empty list, so a report that was never written shows up as
// a wrong count in the caller. A line that is not valid JSON makes the parser throw, which fails
// the test.
std::vector<json> readReports()
{
    QFile file(JsonLinesCrashReporter::reportsFilePath());
    std::vector<json> reports;
    if (!file.open(QIODevice::ReadOnly))
        return reports;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // A file that ends in a newline splits into one empty last piece, and parsing that would
        // throw.
        if (!line.isEmpty())
            reports.push_back(json::parse(line.toStdString()));
    }
    return reports;
}

CrashReporterOptions options(const QString &endpoint = {})
{
    CrashReporterOptions o;
    o.environment = QStringLiteral("production");
    o.tracesSampleRate = 0.2;
    o.endpoint = endpoint;
    o.release = QStringLiteral("1.0.12+7");
    return o;
}

TEST(JsonLinesCrashReporterTest, ReportIsOneLineWithMergedTagsUserAndStack)
{
    JsonLinesCrashReporter reporter;
    reporter.init(options());
    reporter.setTag(QStringLiteral("area"), QStringLiteral("sync"));
    reporter.setTag(QStringLiteral("startup_step"), QStringLiteral("session"));
    reporter.setTag(QStringLiteral("gone"), QStringLiteral("x"));
    reporter.removeTag(QStringLiteral("gone"));
    reporter.setUser(QStringLiteral("42"), QStringLiteral("ann@example.com"));
    // The tag given with the call shares its key with one set earlier, and the call's value must
    // win. The stack holds a newline, which has to be escaped in the file or readReports() would
    // see two lines.
    reporter.captureException(QStringLiteral("database closed"), QStringLiteral("#0 open\n#1 main"),
                              {{QStringLiteral("startup_step"), QStringLiteral("offline_db")}});

    const std::vector<json> reports = readReports();
    ASSERT_EQ(reports.size(), 1u);
    const json &r = reports[0];
    EXPECT_EQ(r["type"], "exception");
    EXPECT_EQ(r["message"], "database closed");
    EXPECT_EQ(r["stack"], "#0 open\n#1 main");
    // ordered_json compares the order of keys too, so this also pins area before startup_step.
    EXPECT_EQ(r["tags"], (json{{"area", "sync"}, {"startup_step", "offline_db"}}));
    EXPECT_EQ(r["user"], (json{{"id", "42"}, {"email", "ann@example.com"}}));
    EXPECT_EQ(r["environment"], "production");
    EXPECT_EQ(r["release"], "1.0.12+7");
    EXPECT_FALSE(r["time"].get<std::string>().empty());

    namespace fs = std::filesystem;
    const fs::path file = JsonLinesCrashReporter::reportsFilePath().toStdString();
    // Compared for equality, so one extra permission bit for group or others fails: 0600 for the
    // file, 0700 for its folder.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
}

TEST(JsonLinesCrashReporterTest, EmptyEmailClearsTheUserAndMessagesCarryTheirOwnStack)
{
    JsonLinesCrashReporter reporter;
    reporter.init(options());
    reporter.setUser(QStringLiteral("42"), QStringLiteral("ann@example.com"));
    reporter.captureMessage(QStringLiteral("first"), {});
    reporter.setUser(QString(), QString());
    reporter.captureMessage(QStringLiteral("second"), {});

    const std::vector<json> reports = readReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0]["user"]["email"], "ann@example.com");
    EXPECT_TRUE(reports[1]["user"].is_null());
    EXPECT_EQ(reports[1]["type"], "message");
    // The captures pass a text and an empty second argument, so the stack has to come from the
    // reporter itself.
    EXPECT_FALSE(reports[1]["stack"].get<std::string>().empty());
}

TEST(JsonLinesCrashReporterTest, FileKeepsTheNewestWholeReportsWithinItsBound)
{
    JsonLinesCrashReporter reporter;
    reporter.init(options());
    reporter.setMaxFileBytes(4000);
    for (int i = 0; i < 60; ++i)
        reporter.captureException(QStringLiteral("failure %1").arg(i), QStringLiteral("#0 here"), {});

    EXPECT_LE(QFileInfo(JsonLinesCrashReporter::reportsFilePath()).size(), 4000);
    const std::vector<json> reports = readReports();
    // At least two left shows that the file was trimmed rather than emptied; fewer than 60 shows
    // that the bound was reached at all.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_LT(reports.size(), 60u);
    EXPECT_EQ(reports.back()["message"], "failure 59");
    // The survivors must be the unbroken newest run: with 10 left, index 0 is "failure 50" and
    // index 9 is "failure 59".
    for (size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(reports[i]["message"], "failure " + std::to_string(60 - reports.size() + i));
}

// A one-request HTTP listener on loopback that keeps what it received.
class ReportListener : public QObject {
public:
    ReportListener()
    {
        // Port 0 lets the system pick a free port. port() stays 0 if listening failed, which the
        // test asserts against.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // TCP may deliver the request in pieces, so the bytes pile up and the check below
                // runs again on each arrival.
                m_received += socket->readAll();
                const qsizetype headerEnd = m_received.indexOf("\r\n\r\n");
                // The 4 is the blank-line separator: a head of 100 bytes with a length of 50 is
                // complete at 154 bytes.
                if (headerEnd < 0 || m_received.size() < headerEnd + 4 + contentLength())
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                m_complete = true;
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool complete() const { return m_complete; }
    QByteArray head() const { return m_received.left(m_received.indexOf("\r\n\r\n")); }
    QByteArray body() const { return m_received.mid(m_received.indexOf("\r\n\r\n") + 4); }

private:
    // Header names are matched without regard to case. The prefix is 15 characters long, and
    // trimmed() also drops the '\r' left by splitting at '\n'. Without the header the length is 0,
    // so the request ends with its head.
    qsizetype contentLength() const
    {
        for (const QByteArray &line : head().split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                return line.mid(15).trimmed().toLongLong();
        }
        return 0;
    }
    QTcpServer m_server;
    QByteArray m_received;
    bool m_complete = false;
};

TEST(JsonLinesCrashReporterTest, WithAnEndpointTheReportIsPostedAsJson)
{
    ReportListener listener;
    ASSERT_NE(listener.port(), 0);
    JsonLinesCrashReporter reporter;
    reporter.init(options(QStringLiteral("http://127.0.0.1:%1/reports").arg(listener.port())));
    reporter.setTag(QStringLiteral("startup_step"), QStringLiteral("theme_prefs"));
    reporter.captureMessage(QStringLiteral("step failed"), {});

    ASSERT_TRUE(waitUntil([&] { return listener.complete(); }));
    EXPECT_TRUE(listener.head().startsWith("POST /reports HTTP/1.1")) << listener.head().toStdString();
    EXPECT_TRUE(listener.head().toLower().contains("content-type: application/json"));
    const json posted = json::parse(listener.body().toStdString());
    EXPECT_EQ(posted["message"], "step failed");
    EXPECT_EQ(posted["tags"]["startup_step"], "theme_prefs");
    // The local copy is kept as well.
    ASSERT_EQ(readReports().size(), 1u);
    EXPECT_EQ(readReports()[0], posted);
}
} // namespace
