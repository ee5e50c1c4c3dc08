#include "core/offline/transfer/ranged_download.h"
#include "core/offline/transfer/raw_file.h"
#include "core/offline/transfer/install_cancelled.h"
#include "core/offline/transfer/box_install_exception.h"
#include "core/offline/media/box_media_installer.h"
#include "core/offline/media/media_file_cipher.h"
#include "core/storage/app_paths.h"
#include "support/test_pki.h"
#include "support/wait_for.h"

#include "box_archive_routes.h"
#include "demo_box_archive.h"
#include "study_backend.h"
#include "study_server.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
constexpr int kStep = 7;
const QByteArray kDeviceKey(32, '\x21');

const DemoBoxArchive::Box &bigBox()
{
    static const auto box = DemoBoxArchive::makeBox(DemoBoxArchive::makeMediaMembers(20 * 1024 * 1024, 40, 1));
    return box;
}

const DemoBoxArchive::Box &smallBox()
{
    static const auto box = DemoBoxArchive::makeBox(
        {{"media/a.png", "alpha", '0'}, {"b.jpg", QByteArray(5000, 'b'), '0'}, {"dir/", "", '5'}});
    return box;
}

QStringList tempBoxFiles()
{
    return QDir(AppPaths::temp()).entryList({QStringLiteral("box_%1*").arg(kStep)}, QDir::Files);
}

class BoxMediaInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setTls(TestPki::instance().serverFor(QStringLiteral("127.0.0.1")).tls());
        ASSERT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        options.extraCaCertificates = {TestPki::instance().root()};
        options.stopPoll = 20ms;
        options.exitGrace = 100ms;
    }

    BoxInstallRequest request(const DemoBoxArchive::Box &box, bool sizeKnown = true)
    {
        routes.add(kStep, box.bytes);
        BoxInstallRequest r;
        r.boxKeyHex = box.keyHex();
        r.boxSha256 = box.sha256Hex().toUpper();
        r.boxSize = sizeKnown ? box.bytes.size() : 0;
        r.boxUrl = server.baseUrl() + BoxArchiveRoutes::pathFor(kStep);
        r.stepInt = kStep;
        r.deviceKey = kDeviceKey;
        r.isCancelled = [this] { return stop; };
        r.isTokenCancelled = [this] { return tokenCancelled; };
        r.onDownloadProgress = [this](qint64 received, qint64) { lastReceived = received; };
        return r;
    }

    // The error text of a failed install, or nothing when it gave a count.
    std::optional<QString> failureOf(QCoro::Task<int> task)
    {
        try {
            result = ::waitFor(std::move(task), 30s);
            return std::nullopt;
        } catch (const BoxInstallException &e) {
            return e.message();
        }
    }

    QList<QByteArray> rangesAsked() const
    {
        QList<QByteArray> out;
        for (const auto &r : server.received())
            out.append(r.header("range"));
        return out;
    }

    // Waits until the part files of a 12-way download hold this many bytes in all.
    bool waitForPartBytes(qint64 bytes)
    {
        return waitUntil(
            [&] {
                qint64 sum = 0;
                for (int i = 0; i < 12; ++i)
                    sum += std::max<qint64>(
                        0, RawFile::lengthOf(RangedDownload::partPath(AppPaths::temp(), kStep, 12, i)));
                return sum >= bytes;
            },
            20s);
    }

    // Every report in the order it arrived: the kind ("dl", "proc", "ex") and its numbers.
    struct Report {
        QByteArray kind;
        qint64 a = 0, b = 0, c = 0;
    };
    void recordReports(BoxInstallRequest &r)
    {
        r.onDownloadProgress = [this](qint64 received, qint64 total) {
            lastReceived = received;
            reports.push_back({"dl", received, total});
        };
        r.onProcessProgress = [this](qint64 done, qint64 total) { reports.push_back({"proc", done, total}); };
        r.onExtractProgress = [this](int files, qint64 bytes, qint64 total) {
            reports.push_back({"ex", files, bytes, total});
        };
    }
    QList<Report> reportsOf(const char *kind) const
    {
        QList<Report> out;
        for (const Report &r : reports) {
            if (r.kind == kind)
                out.append(r);
        }
        return out;
    }
    // The kinds in order with repeats folded: "dl proc ex" when the stages came one after another.
    QByteArray stages() const
    {
        QByteArrayList kinds;
        for (const Report &r : reports) {
            if (kinds.isEmpty() || kinds.last() != r.kind)
                kinds.append(r.kind);
        }
        return kinds.join(' ');
    }

    StudyBackend backend;
    StudyServer server{backend};
    BoxArchiveRoutes routes{backend};
    BoxInstallerOptions options;
    std::vector<Report> reports;
    bool stop = false;
    bool tokenCancelled = false;
    qint64 lastReceived = 0;
    std::optional<int> result;
};
} // namespace

TEST_F(BoxMediaInstallerTest, InstallsTwelveWaysAndEveryFileDecryptsToItsMember)
{
    const auto &box = bigBox();
    const auto members = DemoBoxArchive::makeMediaMembers(20 * 1024 * 1024, 40, 1);
    ASSERT_EQ(failureOf(BoxMediaInstaller::installInIsolate(request(box), options)), std::nullopt);
    EXPECT_EQ(result, 40);
    for (const auto &m : members) {
        QFile f(BoxMediaInstaller::mediaDirPath(kStep) + u'/' +
                QString::fromLatin1(m.name.mid(m.name.lastIndexOf('/') + 1)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << m.name.toStdString();
        EXPECT_TRUE(MediaFileCipher::open(kDeviceKey, f.readAll()) == m.data) << m.name.toStdString();
    }
    EXPECT_EQ(lastReceived, box.bytes.size());
    EXPECT_EQ(tempBoxFiles(), QStringList());
    ASSERT_EQ(server.received().size(), 12);
    const qint64 c = (box.bytes.size() + 11) / 12;
    for (const auto &r : server.received()) {
        EXPECT_EQ(r.header("accept-encoding"), "identity");
        EXPECT_EQ(r.header("cookie"), "");
    }
    EXPECT_TRUE(rangesAsked().contains("bytes=" + QByteArray::number(c) + '-' + QByteArray::number(2 * c - 1)));
}

// Every range has a client of its own, so all twelve are in flight together: each answer here stops after 1000
// bytes and its connection falls silent, and still all twelve requests reach the service.
TEST_F(BoxMediaInstallerTest, AllTwelveRangesAreInFlightAtOnce)
{
    const auto &box = bigBox();
    routes.cutNextRanges(12, 1000);
    auto task = BoxMediaInstaller::installInIsolate(request(box), options);
    ASSERT_TRUE(waitUntil([&] { return server.received().size() >= 12; }, 20s))
        << server.received().size() << " requests reached the service";
    const QList<QByteArray> ranges = rangesAsked();
    EXPECT_EQ(QSet<QByteArray>(ranges.begin(), ranges.end()).size(), 12);
    EXPECT_GE(server.connectionsAccepted(), 12);
    stop = true;
    EXPECT_EQ(failureOf(std::move(task)), std::nullopt);
    EXPECT_EQ(result, 0);
    RangedDownload::purgeParts(AppPaths::temp(), kStep);
}

TEST_F(BoxMediaInstallerTest, UnknownSizeUsesOneRequest)
{
    ASSERT_EQ(failureOf(BoxMediaInstaller::installInIsolate(request(smallBox(), false), options)), std::nullopt);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(rangesAsked(), QList<QByteArray>{QByteArray()});
    EXPECT_EQ(tempBoxFiles(), QStringList());
}

TEST_F(BoxMediaInstallerTest, DroppedPartIsResumedWithOnlyTheMissingBytes)
{
    const auto &box = bigBox();
    const qint64 s = box.bytes.size();
    const qint64 c = (s + 11) / 12;
    routes.cutNextRanges(1, 100000);
    auto first = BoxMediaInstaller::installInIsolate(request(box), options);
    ASSERT_TRUE(waitForPartBytes(s - c + 100000));  // every part whole but the cut one
    server.setFault(StudyFault::RefuseConnections); // drops the silent connection
    const auto failure = failureOf(std::move(first));
    ASSERT_TRUE(failure.has_value());
    server.setFault(StudyFault::None);

    // The cut part (the first range the server answered) holds 100000 bytes; only the rest of it is asked for.
    const QByteArray cutRange = server.received().first().header("range");
    const qint64 cutStart = cutRange.mid(6, cutRange.indexOf('-') - 6).toLongLong();
    server.clearReceived();
    ASSERT_EQ(failureOf(BoxMediaInstaller::installInIsolate(request(box), options)), std::nullopt);
    EXPECT_EQ(result, 40);
    const qint64 end = std::min(cutStart + c, s) - 1;
    EXPECT_EQ(rangesAsked(),
              QList<QByteArray>{"bytes=" + QByteArray::number(cutStart + 100000) + '-' + QByteArray::number(end)});
    EXPECT_EQ(tempBoxFiles(), QStringList());
}

TEST_F(BoxMediaInstallerTest, RangeAnsweredWith200RetriesOnceAtSixAndWritesNoBody)
{
    routes.setIgnoreRanges(true);
    const auto &box = smallBox();
    const auto failure = failureOf(BoxMediaInstaller::installInIsolate(request(box), options));
    EXPECT_EQ(failure, QStringLiteral("Download HTTP 200 (range not honored)"));
    const qint64 c6 = (box.bytes.size() + 5) / 6;
    const auto ranges = rangesAsked();
    EXPECT_EQ(ranges.size(), 12 + 6);
    // The six ranges of the retry arrive in any order; one of them is the last part at width 6.
    const QByteArray lastPartAtSix =
        "bytes=" + QByteArray::number(5 * c6) + '-' + QByteArray::number(box.bytes.size() - 1);
    EXPECT_TRUE(ranges.mid(12).contains(lastPartAtSix)) << lastPartAtSix.constData();
    EXPECT_EQ(tempBoxFiles(), QStringList()); // no part file holds a body that was not the range asked for
}

TEST_F(BoxMediaInstallerTest, CorruptedByteGivesTheDigestMismatchAndRemovesTheParts)
{
    routes.setCorruptOffset(100);
    const auto &box = smallBox();
    const auto failure = failureOf(BoxMediaInstaller::installInIsolate(request(box), options));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->startsWith(QStringLiteral("SHA-256 mismatch (got ")));
    EXPECT_TRUE(failure->endsWith(QStringLiteral(", expected %1)").arg(box.sha256Hex().toUpper())));
    EXPECT_EQ(tempBoxFiles(), QStringList());
    EXPECT_EQ(QDir(BoxMediaInstaller::mediaDirPath(kStep)).entryList(QDir::Files), QStringList());
}

// A stop while a range hangs half-way: a pause gives 0 and keeps the parts; with the token cancelled it is the
// cancellation error.
TEST_F(BoxMediaInstallerTest, PauseKeepsThePartsAndCancelIsAnError)
{
    const auto &box = bigBox();
    const qint64 c = (box.bytes.size() + 11) / 12;
    for (bool cancel : {false, true}) {
        routes.cutNextRanges(1, 5000);
        tokenCancelled = cancel;
        stop = false;
        auto task = BoxMediaInstaller::installInIsolate(request(box), options);
        ASSERT_TRUE(waitForPartBytes(box.bytes.size() - c + 5000));
        stop = true;
        if (!cancel) {
            EXPECT_EQ(failureOf(std::move(task)), std::nullopt);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(tempBoxFiles().size(), 12u);
        } else {
            EXPECT_THROW(::waitFor(std::move(task), 30s), InstallCancelled);
        }
        RangedDownload::purgeParts(AppPaths::temp(), kStep);
    }
}

TEST_F(BoxMediaInstallerTest, FullDiskWhileSavingMediaGivesTheStorageText)
{
    options.mediaHooks.write = [](const QByteArray &, qint64) {
        throw RawFileError(ENOSPC, QStringLiteral("write: No space left on device"));
    };
    EXPECT_EQ(failureOf(BoxMediaInstaller::installInIsolate(request(smallBox()), options)),
              BoxInstallException::saveOutOfSpace());
    EXPECT_EQ(tempBoxFiles(), QStringList());
}

// A full disk while a received piece is written (a range into its part file, or the whole archive when its size is
// not given): the install fails with the storage text, which the download service reports as out of space, and the
// system's message with its local path never reaches the user. A ranged download keeps what its parts hold.
TEST_F(BoxMediaInstallerTest, FullDiskWhileDownloadingGivesTheStorageTextWithoutAPath)
{
    const struct {
        const char *name;
        bool sizeKnown;
    } cases[] = {{"ranged parts", true}, {"single download", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        options.partWriter = [](RawFile &file, const QByteArray &piece) {
            file.write(piece.left(1));
            throw RawFileError(ENOSPC, QStringLiteral("write %1/box_7_w12_p0.bin: No space left on device (OS Error: "
                                                      "errno = 28)")
                                           .arg(AppPaths::temp()));
        };
        try {
            ::waitFor(BoxMediaInstaller::installInIsolate(request(smallBox(), c.sizeKnown), options), 30s);
            ADD_FAILURE() << "the install succeeded";
        } catch (const BoxInstallException &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Not enough storage space to download this qbank. Free up space and try again."));
            EXPECT_TRUE(BoxInstallException::isOutOfSpace(e.toString()));
            EXPECT_FALSE(e.message().contains(u'/')) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QLatin1String("errno"))) << e.message().toStdString();
        }
        EXPECT_EQ(!tempBoxFiles().isEmpty(), c.sizeKnown) << tempBoxFiles().join(u' ').toStdString();
        RangedDownload::purgeParts(AppPaths::temp(), kStep);
    }
}

// Any other failure to write a piece keeps its own text.
TEST_F(BoxMediaInstallerTest, OtherWriteFailureWhileDownloadingKeepsItsText)
{
    options.partWriter = [](RawFile &, const QByteArray &) {
        throw RawFileError(EIO, QStringLiteral("write part: Input/output error (OS Error: errno = 5)"));
    };
    EXPECT_EQ(failureOf(BoxMediaInstaller::installInIsolate(request(smallBox()), options)),
              QStringLiteral("write part: Input/output error (OS Error: errno = 5)"));
    RangedDownload::purgeParts(AppPaths::temp(), kStep);
}

TEST_F(BoxMediaInstallerTest, WorkerThatThrowsIsReportedAsACrash)
{
    options.workerStartHook = []() -> bool { throw std::runtime_error("boom"); };
    EXPECT_EQ(failureOf(BoxMediaInstaller::installInIsolate(request(smallBox()), options)),
              QStringLiteral("install isolate crashed: boom"));
}

// A worker that ends without sending a result: after the grace period the regular files directly in the bank's
// folder are the result, and with none there the install failed.
TEST_F(BoxMediaInstallerTest, WorkerEndingWithoutAResultCountsTheMediaFolder)
{
    EXPECT_EQ(BoxInstallerOptions{}.exitGrace, 5000ms);
    options.workerStartHook = [] { return false; };
    EXPECT_EQ(failureOf(BoxMediaInstaller::installInIsolate(request(smallBox()), options)),
              QStringLiteral("install isolate exited early"));

    const QString dir = BoxMediaInstaller::mediaDirPath(kStep);
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/sub")));
    for (const QString &name : {QStringLiteral("a.png"), QStringLiteral("b.jpg"), QStringLiteral("sub/c.png")})
        RawFile(dir + u'/' + name, RawFile::Mode::Truncate).close();
    EXPECT_EQ(failureOf(BoxMediaInstaller::installInIsolate(request(smallBox()), options)), std::nullopt);
    EXPECT_EQ(result, 2);
}

// A stop already wanted when the worker's port arrives reaches the worker at once, not at the next poll (which
// never comes here): the service never answers, so only that stop ends the install.
TEST_F(BoxMediaInstallerTest, StopWantedBeforeThePortArrivesReachesTheWorkerAtOnce)
{
    options.stopPoll = std::chrono::hours(1);
    server.setFault(StudyFault::NeverAnswer);
    stop = true;
    for (bool cancel : {false, true}) {
        tokenCancelled = cancel;
        auto task = BoxMediaInstaller::installInIsolate(request(smallBox()), options);
        if (!cancel) {
            EXPECT_EQ(failureOf(std::move(task)), std::nullopt);
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_THROW(::waitFor(std::move(task), 30s), InstallCancelled);
        }
    }
    RangedDownload::purgeParts(AppPaths::temp(), kStep);
}

TEST_F(BoxMediaInstallerTest, DeleteTempArtifactsRemovesEveryFileOfTheStep)
{
    const QString tmp = AppPaths::temp();
    const QStringList names = {QStringLiteral("box_7.bin"),         QStringLiteral("box_7.tar"),
                               QStringLiteral("box_7_w12_p11.bin"), QStringLiteral("box_7_w6_p0.bin"),
                               QStringLiteral("box_7_p3.bin"),      QStringLiteral("box_8.bin")};
    for (const QString &n : names)
        RawFile(tmp + u'/' + n, RawFile::Mode::Truncate).close();
    ::waitFor(BoxMediaInstaller::deleteTempArtifacts(kStep));
    EXPECT_EQ(QDir(tmp).entryList(QDir::Files), QStringList{QStringLiteral("box_8.bin")});
    ::waitFor(BoxMediaInstaller::deleteTempArtifacts(99));
}

// The reports of a small archive follow the stages in order. The download's end reports the whole archive. "proc" has
// twice the archive's length L as its total: the digest reports the bytes hashed up to L, then the decryption reports
// L plus the ciphertext decrypted, up to L + (L - 28). The extraction reports once the tar has ended (here under
// 4 MiB, so only then), with the files written and the tar's length as position and total.
TEST_F(BoxMediaInstallerTest, ReportsOfASmallArchiveComeStageAfterStageByTheirRules)
{
    const auto &box = smallBox();
    BoxInstallRequest r = request(box);
    recordReports(r);
    ASSERT_EQ(failureOf(BoxMediaInstaller::installInIsolate(std::move(r), options)), std::nullopt);
    EXPECT_EQ(result, 2);
    const qint64 length = box.bytes.size();
    EXPECT_EQ(stages(), "dl proc ex");

    const QList<Report> dl = reportsOf("dl");
    ASSERT_FALSE(dl.isEmpty());
    EXPECT_EQ(dl.last().a, length);
    EXPECT_EQ(dl.last().b, length);

    const QList<Report> proc = reportsOf("proc");
    qint64 previous = 0;
    bool digestEnded = false;
    for (const Report &p : proc) {
        EXPECT_EQ(p.b, 2 * length);
        EXPECT_GE(p.a, previous);
        previous = p.a;
        digestEnded = digestEnded || p.a == length;
        EXPECT_TRUE(p.a <= length || digestEnded) << "decryption reported before the digest ended";
    }
    EXPECT_TRUE(digestEnded);
    ASSERT_FALSE(proc.isEmpty());
    EXPECT_EQ(proc.last().a, length + (length - 28));

    const QList<Report> ex = reportsOf("ex");
    ASSERT_EQ(ex.size(), 1);
    EXPECT_EQ(ex.first().a, 2);
    EXPECT_EQ(ex.first().b, box.tar.size());
    EXPECT_EQ(ex.first().c, box.tar.size());
}

// A larger archive keeps the same order: every decryption report comes before the extraction's, which ends at the
// tar's length with every file written.
TEST_F(BoxMediaInstallerTest, ExtractionReportsFollowTheLastDecryptionReport)
{
    const auto &box = bigBox();
    BoxInstallRequest r = request(box);
    recordReports(r);
    ASSERT_EQ(failureOf(BoxMediaInstaller::installInIsolate(std::move(r), options)), std::nullopt);
    EXPECT_EQ(result, 40);
    EXPECT_EQ(stages(), "dl proc ex");
    const qint64 length = box.bytes.size();
    const QList<Report> proc = reportsOf("proc");
    ASSERT_FALSE(proc.isEmpty());
    EXPECT_EQ(proc.last().a, length + (length - 28));
    // The decryption reports once per 2 MiB chunk at least.
    qsizetype decrypting = 0;
    for (const Report &p : proc)
        decrypting += p.a > length ? 1 : 0;
    EXPECT_GE(decrypting, (length - 28) / (2 * 1024 * 1024));
    const QList<Report> ex = reportsOf("ex");
    ASSERT_FALSE(ex.isEmpty());
    EXPECT_EQ(ex.last().a, 40);
    EXPECT_EQ(ex.last().b, box.tar.size());
    EXPECT_EQ(ex.last().c, box.tar.size());
}

// A digest that differs stops the install before a byte is decrypted: no decryption or extraction report, no media
// file and no temporary file, and the text names both digests.
TEST_F(BoxMediaInstallerTest, DigestMismatchDecryptsNothingAndWritesNoMediaFile)
{
    const auto &box = bigBox();
    QByteArray corrupted = box.bytes;
    corrupted[1000] = char(~corrupted[1000]);
    routes.setCorruptOffset(1000);
    BoxInstallRequest r = request(box);
    recordReports(r);
    EXPECT_EQ(failureOf(BoxMediaInstaller::installInIsolate(std::move(r), options)),
              QStringLiteral("SHA-256 mismatch (got %1, expected %2)")
                  .arg(DemoBoxArchive::sha256Hex(corrupted), box.sha256Hex().toUpper()));
    EXPECT_EQ(stages(), "dl proc");
    for (const Report &p : reportsOf("proc"))
        EXPECT_LE(p.a, box.bytes.size());
    EXPECT_EQ(
        QDir(BoxMediaInstaller::mediaDirPath(kStep)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
    EXPECT_EQ(tempBoxFiles(), QStringList());
}

// An install killed while it writes media (the process ends at once, as when the system stops it) leaves only whole
// media files under their names, nothing half-written, and its part files: the next install takes the archive from
// them without asking the service again and writes every file.
TEST_F(BoxMediaInstallerTest, KilledWhileWritingMediaLeavesWholeFilesAndTheNextInstallUsesTheParts)
{
    const auto &box = bigBox();
    const auto members = DemoBoxArchive::makeMediaMembers(20 * 1024 * 1024, 40, 1);
    const BoxInstallRequest r = request(box);
    const QString ca = AppPaths::root() + QStringLiteral("/kill-ca.pem");
    {
        QFile f(ca);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TestPki::instance().root().toPem());
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral(TORVANE_BOX_INSTALL_CHILD),
                {AppPaths::root(), ca, r.boxUrl, r.boxKeyHex, r.boxSha256, QString::number(r.boxSize),
                 QString::number(kStep), QString::fromLatin1(kDeviceKey.toHex()), QStringLiteral("3")});
    ASSERT_TRUE(child.waitForStarted());
    const QString mediaDir = BoxMediaInstaller::mediaDirPath(kStep);
    QByteArray out;
    const bool halfWay = waitUntil(
        [&] {
            out += child.readAllStandardOutput();
            return out.contains("decrypting") && QDir(mediaDir).entryList(QDir::Files).size() >= 3;
        },
        30s);
    child.kill();
    child.waitForFinished();
    ASSERT_TRUE(halfWay) << out.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_FALSE(out.contains("done")) << "the install ended before it was killed";

    QMap<QByteArray, QByteArray> expected;
    for (const auto &m : members)
        expected.insert(m.name.mid(m.name.lastIndexOf('/') + 1), m.data);
    const QStringList left = QDir(mediaDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_GE(left.size(), 3);
    EXPECT_LT(left.size(), 40);
    for (const QString &name : left) {
        QFile f(mediaDir + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        ASSERT_TRUE(expected.contains(QFile::encodeName(name))) << "not a member's name: " << name.toStdString();
        EXPECT_TRUE(MediaFileCipher::open(kDeviceKey, f.readAll()) == expected.value(QFile::encodeName(name)))
            << name.toStdString();
    }
    QStringList parts;
    for (int i = 0; i < 12; ++i)
        parts.append(QStringLiteral("box_%1_w12_p%2.bin").arg(kStep).arg(i));
    QStringList temp = tempBoxFiles();
    temp.sort();
    parts.sort();
    EXPECT_EQ(temp, parts);

    server.clearReceived();
    ASSERT_EQ(failureOf(BoxMediaInstaller::installInIsolate(request(box), options)), std::nullopt);
    EXPECT_EQ(result, 40);
    EXPECT_TRUE(server.received().isEmpty()) << server.received().size() << " requests";
    EXPECT_EQ(QDir(mediaDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 40);
    for (const auto &m : members) {
        QFile f(mediaDir + u'/' + QString::fromLatin1(m.name.mid(m.name.lastIndexOf('/') + 1)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << m.name.toStdString();
        EXPECT_TRUE(MediaFileCipher::open(kDeviceKey, f.readAll()) == m.data) << m.name.toStdString();
    }
    EXPECT_EQ(tempBoxFiles(), QStringList());
}
