#include "core/offline/lecture_installer.h"
#include "core/offline/lecture_local_server.h"
#include "core/offline/lecture_server_connection.h"
#include "support/lecture_test_file.h"
#include "support/wait_for.h"

#include "lecture_routes.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
const QByteArray kKey = QByteArray::fromHex("1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100");
const QByteArray kCounter0 = QByteArray::fromHex("00000000000000000000fffffffffff0");
constexpr qint64 kLecture = 7;
constexpr qint64 kPlainSize = 3 * 1024 * 1024 + 1234;

QCoro::Task<std::optional<QByteArray>> keyOf(QByteArray key)
{
    co_return key;
}

struct HttpAnswer {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return "<none>";
    }
};

// Sends raw request bytes and reads the answer until the server closes the connection.
HttpAnswer exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5s));
    socket.write(request);
    QByteArray in;
    EXPECT_TRUE(waitUntil(
        [&] {
            in += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10s));
    in += socket.readAll();
    HttpAnswer answer;
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    const QList<QByteArray> lines = in.left(end).split('\n');
    answer.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        answer.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    answer.body = in.mid(end + 4);
    return answer;
}

class LectureLocalServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plain = LectureTestFile::pseudoRandom(kPlainSize, 5);
        LectureTestFile::write(LectureInstaller::encryptedFile(kLecture),
                               LectureTestFile::encrypt(kKey, kCounter0, plain));
        server.setRequestObserver([this](const LectureLocalServer::ServedRequest &r) { served.append(r); });
        const auto url = ::waitFor(server.urlFor(kLecture, kPlainSize), 5s);
        ASSERT_TRUE(url && !url->isEmpty());
        address = QUrl(*url);
        token = QUrlQuery(address).queryItemValue(QStringLiteral("k")).toLatin1();
    }
    void TearDown() override { ::waitFor(server.stop(), 5s); }

    QByteArray get(const QByteArray &target, const QByteArray &extra = {}, const QByteArray &method = "GET")
    {
        return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
    }
    QByteArray lec(qint64 id) const { return "/lec/" + QByteArray::number(id) + "?k=" + token; }

    QByteArray key = kKey;
    LectureLocalServer server{[this] { return keyOf(key); }};
    QByteArray plain;
    QUrl address;
    QByteArray token;
    QList<LectureLocalServer::ServedRequest> served;
};

struct CheckCase {
    const char *name;
    const char *target; // {L} = "/lec/7?k=<token>"
    const char *extra;
    const char *method;
    int status;
    qint64 start; // of the body; -1: no body
    qint64 end;
    const char *contentRange; // {S} = plain size; nullptr: no such header
};

class LectureServerChecksTest : public LectureLocalServerTest, public ::testing::WithParamInterface<CheckCase> {};
} // namespace

TEST_P(LectureServerChecksTest, AnswersInTheOrderOfItsChecks)
{
    // A file too short to hold anything and a lecture without a file.
    LectureTestFile::write(LectureInstaller::encryptedFile(8), kCounter0);
    const CheckCase &c = GetParam();
    const QByteArray size = QByteArray::number(kPlainSize);
    QByteArray target(c.target);
    target.replace("{T}", token);
    const HttpAnswer a = exchange(address.port(), get(target, c.extra, c.method));
    EXPECT_EQ(a.status, c.status);
    const QByteArray expectedRange = c.contentRange ? QByteArray(c.contentRange).replace("{S}", size) : "<none>";
    EXPECT_EQ(a.header("content-range"), expectedRange);
    if (c.start < 0 || QByteArray(c.method) == "HEAD") {
        EXPECT_TRUE(a.body.isEmpty());
    } else {
        EXPECT_TRUE(a.body == plain.mid(c.start, c.end - c.start + 1)) << a.body.size();
    }
    if (c.status == 200 || c.status == 206) {
        EXPECT_EQ(a.header("content-type"), "video/mp4");
        EXPECT_EQ(a.header("accept-ranges"), "bytes");
        EXPECT_EQ(a.header("content-length"), QByteArray::number(c.end - c.start + 1));
    }
}

constexpr qint64 kLast = kPlainSize - 1;
INSTANTIATE_TEST_SUITE_P(
    Table, LectureServerChecksTest,
    ::testing::Values(
        CheckCase{"WholeFile", "/lec/7?k={T}", "", "GET", 200, 0, kLast, nullptr},
        CheckCase{"TokenAfterOtherParameters", "/lec/7?x=1&k={T}", "", "GET", 200, 0, kLast, nullptr},
        CheckCase{"WrongToken", "/lec/7?k=00112233445566778899aabbccddeeff", "", "GET", 403, -1, 0, nullptr},
        CheckCase{"NoToken", "/lec/7", "", "GET", 403, -1, 0, nullptr},
        CheckCase{"TokenPrefix", "/lec/7?k={T}0", "", "GET", 403, -1, 0, nullptr},
        CheckCase{"PathNotDigits", "/lec/7a?k={T}", "", "GET", 403, -1, 0, nullptr},
        CheckCase{"PercentEncodedDigit", "/lec/%37?k={T}", "", "GET", 403, -1, 0, nullptr},
        CheckCase{"IdBeyond64Bits", "/lec/99999999999999999999?k={T}", "", "GET", 403, -1, 0, nullptr},
        CheckCase{"OtherPath", "/lecture/7?k={T}", "", "GET", 403, -1, 0, nullptr},
        CheckCase{"BadTokenBeforeMissingFile", "/lec/9?k=x", "", "GET", 403, -1, 0, nullptr},
        CheckCase{"MissingFile", "/lec/9?k={T}", "range: bytes=999999999-\r\n", "GET", 404, -1, 0, nullptr},
        CheckCase{"EmptyFile", "/lec/8?k={T}", "", "GET", 500, -1, 0, nullptr},
        CheckCase{"FirstTwoBytes", "/lec/7?k={T}", "range: bytes=0-1\r\n", "GET", 206, 0, 1, "bytes 0-1/{S}"},
        CheckCase{"OpenEnd", "/lec/7?k={T}", "Range: bytes=100-\r\n", "GET", 206, 100, kLast, "bytes 100-3146961/{S}"},
        CheckCase{"EndBeyondSize", "/lec/7?k={T}", "range: bytes=21-99999999999999999999\r\n", "GET", 206, 21, kLast,
                  "bytes 21-3146961/{S}"},
        CheckCase{"Suffix", "/lec/7?k={T}", "range: bytes=-10\r\n", "GET", 206, kPlainSize - 10, kLast,
                  "bytes 3146952-3146961/{S}"},
        CheckCase{"StartAtSize", "/lec/7?k={T}", "range: bytes=3146962-\r\n", "GET", 416, -1, 0, "bytes */{S}"},
        CheckCase{"StartBeyond64Bits", "/lec/7?k={T}", "range: bytes=99999999999999999999-\r\n", "GET", 416, -1, 0,
                  "bytes */{S}"},
        CheckCase{"EmptySuffix", "/lec/7?k={T}", "range: bytes=-0\r\n", "GET", 416, -1, 0, "bytes */{S}"},
        CheckCase{"EndBeforeStart", "/lec/7?k={T}", "range: bytes=9-3\r\n", "GET", 416, -1, 0, "bytes */{S}"},
        CheckCase{"UnparsableRange", "/lec/7?k={T}", "range: items=1-2\r\n", "GET", 206, 0, kLast,
                  "bytes 0-3146961/{S}"},
        CheckCase{"HeadWithRange", "/lec/7?k={T}", "range: bytes=5-9\r\n", "HEAD", 206, 5, 9, "bytes 5-9/{S}"},
        CheckCase{"HeadWhole", "/lec/7?k={T}", "", "HEAD", 200, 0, kLast, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Ranges of every shape (mid-block starts, across the 1 MiB pieces) on one keep-alive connection.
TEST_F(LectureLocalServerTest, RandomRangesEqualThePlainBytes)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), address.port());
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5s));
    QRandomGenerator gen(77);
    for (int i = 0; i < 40; ++i) {
        qint64 start = gen.bounded(kPlainSize);
        qint64 end =
            std::min<qint64>(kPlainSize - 1, start + (i % 4 == 0 ? gen.bounded(3 * 1024 * 1024) : gen.bounded(64)));
        const QByteArray request = "GET " + lec(kLecture) +
                                   " HTTP/1.1\r\nHost: x\r\nrange: bytes=" + QByteArray::number(start) + '-' +
                                   QByteArray::number(end) + "\r\n\r\n";
        socket.write(request);
        const QByteArray headEnd = "\r\n\r\n";
        QByteArray in;
        const qint64 length = end - start + 1;
        ASSERT_TRUE(waitUntil(
            [&] {
                in += socket.readAll();
                const qsizetype h = in.indexOf(headEnd);
                return h >= 0 && in.size() - h - 4 >= length;
            },
            10s));
        const qsizetype h = in.indexOf(headEnd);
        EXPECT_TRUE(in.startsWith("HTTP/1.1 206"));
        EXPECT_EQ(in.size() - h - 4, length);
        EXPECT_TRUE(in.mid(h + 4) == plain.mid(start, length)) << start << "-" << end;
    }
}

// A player that asks for everything and stops reading: the server holds a bounded amount of decrypted bytes, and
// closing the connection ends the decryption.
TEST_F(LectureLocalServerTest, AStalledReaderKeepsTheServerBounded)
{
    constexpr qint64 kBig = 64 * 1024 * 1024;
    LectureTestFile::write(LectureInstaller::encryptedFile(11),
                           LectureTestFile::encrypt(kKey, kCounter0, QByteArray(kBig, '\x5a')));
    QTcpSocket socket;
    socket.setReadBufferSize(1);
    socket.connectToHost(QStringLiteral("127.0.0.1"), address.port());
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5s));
    socket.write("GET " + lec(11) + " HTTP/1.1\r\nHost: x\r\nrange: bytes=0-\r\n\r\n");
    qint64 peak = 0;
    const auto watchPeak = [&] {
        peak = std::max(peak, server.bufferedBytes());
        return false;
    };
    // The kernel's socket buffers take a few more megabytes while they fill, so the job may wait and resume a few
    // times; once they are full it waits for good and nothing more is decrypted while nobody reads.
    qint64 produced = -1;
    bool settled = false;
    for (int round = 0; round < 60 && !settled; ++round) {
        const qint64 before = server.producedBytes();
        waitUntil(watchPeak, 300ms);
        produced = server.producedBytes();
        settled = server.waitingJobs() == 1 && produced == before;
    }
    EXPECT_TRUE(settled) << "the job never came to rest waiting for the reader";
    EXPECT_LE(peak, LectureRangeJob::kCapacity + LectureServerConnection::kLowWater + LectureRangeJob::kChunk);
    EXPECT_LT(produced, kBig / 2);

    socket.abort();
    EXPECT_TRUE(waitUntil([&] { return server.activeJobs() == 0; }, 10s));
}

TEST_F(LectureLocalServerTest, StopDropsTheTokenAndAKeyOfTheWrongLengthRefusesToDecrypt)
{
    const quint16 oldPort = address.port();
    ::waitFor(server.stop(), 5s);
    EXPECT_FALSE(server.isRunning());
    key = QByteArray(16, 'k');
    const auto url = ::waitFor(server.urlFor(kLecture, kPlainSize), 5s);
    ASSERT_TRUE(url);
    const QUrl fresh(*url);
    EXPECT_NE(QUrlQuery(fresh).queryItemValue(QStringLiteral("k")).toLatin1(), token);
    EXPECT_EQ(QUrlQuery(fresh).queryItemValue(QStringLiteral("k")).size(), 32);
    Q_UNUSED(oldPort);
    const HttpAnswer oldToken = exchange(fresh.port(), get(lec(kLecture)));
    EXPECT_EQ(oldToken.status, 403);
    const QByteArray target = fresh.path(QUrl::FullyEncoded).toLatin1() + '?' + fresh.query().toLatin1();
    EXPECT_EQ(exchange(fresh.port(), get(target)).status, 500);
    EXPECT_EQ(exchange(fresh.port(), get(target, {}, "HEAD")).status, 200);
}

TEST_F(LectureLocalServerTest, ServesTheSmallerOfTheRecordedAndTheStoredSize)
{
    ASSERT_TRUE(::waitFor(server.urlFor(kLecture, 1000), 5s));
    const HttpAnswer a = exchange(address.port(), get(lec(kLecture)));
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body == plain.left(1000));
    ASSERT_TRUE(::waitFor(server.urlFor(kLecture, kPlainSize * 2), 5s));
    EXPECT_EQ(exchange(address.port(), get(lec(kLecture), {}, "HEAD")).header("content-length"),
              QByteArray::number(kPlainSize));
}

// A real player through the loopback address: ffprobe reads the demo lecture's duration, and a seek to the middle
// is served by a ranged answer.
TEST_F(LectureLocalServerTest, FfprobeReadsTheDemoLectureAndSeeksWithARange)
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        GTEST_SKIP() << "ffprobe (package ffmpeg) is not installed";
    const QByteArray video = LectureRoutes::demoVideo();
    ASSERT_GT(video.size(), 10000);
    LectureTestFile::write(LectureInstaller::encryptedFile(LectureRoutes::kDemoLectureId),
                           LectureTestFile::encrypt(kKey, kCounter0, video));
    const auto url = ::waitFor(server.urlFor(LectureRoutes::kDemoLectureId, video.size()), 5s);
    ASSERT_TRUE(url);

    auto run = [&](const QStringList &args) {
        QProcess p;
        p.start(ffprobe, args + QStringList{*url});
        EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20s));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    };
    const QByteArray duration =
        run({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1")});
    EXPECT_NEAR(duration.trimmed().toDouble(), 6.0, 0.2) << duration.toStdString();

    served.clear();
    // A seek within the TCP window is read ahead instead; a threshold of one byte makes ffprobe ask with a range.
    const QByteArray frames =
        run({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-short_seek_size"), QStringLiteral("1"),
             QStringLiteral("-read_intervals"), QStringLiteral("3%+#1"), QStringLiteral("-select_streams"),
             QStringLiteral("v"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"),
             QStringLiteral("-of"), QStringLiteral("csv=p=0")});
    EXPECT_FALSE(frames.trimmed().isEmpty());
    bool seekServed = false;
    for (const auto &r : served)
        seekServed = seekServed || (r.status == 206 && r.start > video.size() / 4);
    EXPECT_TRUE(seekServed);
}
