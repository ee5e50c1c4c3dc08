// A whole media-archive install (12-way ranged download over loopback TLS, SHA-256, decryption, inflation, per-file
// re-encryption and writes) of archives of about 105, 210 and 420 MB, each against two anchors measured in the same
// iteration: the floor (a bare 12-way QNetworkAccessManager download of the same archive into memory, its SHA-256 and a
// zlib inflate of its compressed tar in memory) and `gzip -dc` of the same compressed tar. Each iteration runs the
// three one after another, so that the machine's load weighs on all three alike; the ratios are taken per iteration
// and their medians reported.
//
// The install and the floor each run in a child process of this program (the archive server stays here), so the
// child's peak resident set is its own: the child resets its high-water mark (/proc/self/clear_refs "5") just before
// the timed work and reports VmHWM minus the VmRSS it had then. The server's copies of the archive and its send
// buffers are not counted.
#include "core/offline/media/box_media_installer.h"
#include "core/storage/app_paths.h"
#include "core/util/crypto/sha256.h"
#include "support/test_pki.h"

#include "box_archive_routes.h"
#include "demo_box_archive.h"
#include "study_backend.h"
#include "study_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
constexpr qint64 kMiB = 1024 * 1024;
const QByteArray kDeviceKey(32, '\x5a');
const QString kInstallChild = QStringLiteral("--box-install-child");
const QString kFloorChild = QStringLiteral("--box-floor-child");

// The value in kB of a "Name:   123 kB" line of /proc/self/status, in bytes; -1 when absent.
qint64 statusBytes(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
        clear.close();
    }
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double loadAverage()
{
    double load[1] = {-1};
    getloadavg(load, 1);
    return load[0];
}

// Media of mixed sizes: many small images, a few hundred medium ones and a handful of large files, 1,862 in all
// whatever the size (a larger archive has larger files, which is the harder case for memory).
QList<DemoBoxArchive::TarMember> mixedMedia(int scalePercent)
{
    struct Group {
        const char *prefix;
        qint64 bytes;
        int count;
    };
    const Group groups[] = {{"thumb_", 30 * kMiB, 1500}, {"figure_", 110 * kMiB, 350}, {"clip_", 60 * kMiB, 12}};
    QList<DemoBoxArchive::TarMember> all;
    quint32 seed = 11;
    for (const Group &g : groups) {
        for (auto &m : DemoBoxArchive::makeMediaMembers(g.bytes * scalePercent / 100, g.count, seed++)) {
            m.name.replace(QByteArray("media/"), QByteArray(QByteArray("media/") + g.prefix));
            all.append(std::move(m));
        }
    }
    return all;
}

// One archive size: its archive on the server, its compressed tar on disk.
struct Archive {
    int step = 0;
    QString label;
    QString compressedTar; // the gzip stream alone, for gzip -dc and the floor's inflate
    QString keyHex;
    QString sha256;
    qint64 archiveBytes = 0;
    qint64 compressedBytes = 0;
    int members = 0;
};

struct Setup {
    QTemporaryDir dir;
    QString rootPem; // the test PKI's root, which the children trust
    StudyBackend backend;
    StudyServer server{backend};
    BoxArchiveRoutes routes{backend};
    std::vector<Archive> archives;

    QString urlOf(const Archive &a) const { return server.baseUrl() + BoxArchiveRoutes::pathFor(a.step); }
};
Setup *g_setup = nullptr;

bool addArchive(Setup &s, int step, int scalePercent)
{
    Archive a;
    a.step = step;
    const auto members = mixedMedia(scalePercent);
    a.members = static_cast<int>(members.size());
    const QByteArray key = DemoBoxArchive::randomBytes(32);
    QByteArray gz = DemoBoxArchive::gzip(DemoBoxArchive::makeTar(members));
    a.compressedBytes = gz.size();
    a.compressedTar = s.dir.filePath(QStringLiteral("media_%1.tar.gz").arg(step));
    QFile out(a.compressedTar);
    if (!out.open(QIODevice::WriteOnly) || out.write(gz) != gz.size())
        return false;
    out.close();
    const QByteArray archive = DemoBoxArchive::seal(key, DemoBoxArchive::randomBytes(12), gz);
    gz.clear();
    a.keyHex = QString::fromLatin1(key.toHex());
    a.sha256 = DemoBoxArchive::sha256Hex(archive);
    a.archiveBytes = archive.size();
    a.label = QString::number(qRound64(double(a.archiveBytes) / 1e6)) + QStringLiteral("MB");
    s.routes.add(step, archive);
    s.archives.push_back(a);
    return true;
}

bool prepare(Setup &s)
{
    int step = 3;
    for (int scale : {50, 100, 200}) {
        if (!addArchive(s, step++, scale))
            return false;
    }
    s.server.setTls(TestPki::instance().serverFor(QStringLiteral("127.0.0.1")).tls());
    s.rootPem = s.dir.filePath(QStringLiteral("root.pem"));
    QFile pem(s.rootPem);
    if (!pem.open(QIODevice::WriteOnly) || pem.write(TestPki::instance().root().toPem()) < 0)
        return false;
    pem.close();
    return s.server.listen(QHostAddress(QStringLiteral("127.0.0.1")));
}

std::map<int, QString> g_lastTimings;
std::map<int, QString> g_lastPhases;

// Runs a child process while this process keeps serving the archive; its standard output's fields, or nothing.
std::optional<QList<QByteArray>> runChild(const QStringList &args, int expectedFields, int step, QString *error)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(args);
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    child.start();
    loop.exec();
    const QByteArray out = child.readAllStandardOutput();
    const QByteArray err = child.readAllStandardError();
    for (const QByteArray &line : err.split('\n')) {
        if (line.contains("install timings"))
            g_lastTimings[step] = QString::fromUtf8(line);
        if (line.startsWith("phases:"))
            g_lastPhases[step] = QString::fromUtf8(line);
    }
    const QList<QByteArray> fields = out.trimmed().split(' ');
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || fields.size() != expectedFields) {
        *error = QString::fromLocal8Bit(err.right(400) + out.right(200));
        return std::nullopt;
    }
    return fields;
}

struct InstallResult {
    double seconds = 0;
    qint64 peakGrowth = -1;
    qint64 files = -1;
    double cpuSeconds = 0; // the child's user and system time, all threads
};

std::optional<InstallResult> runInstall(const Archive &a, QString *error)
{
    const QString root = g_setup->dir.filePath(QStringLiteral("root"));
    QDir(root).removeRecursively();
    const auto f = runChild({kInstallChild, root, g_setup->rootPem, g_setup->urlOf(a), a.keyHex, a.sha256,
                             QString::number(a.archiveBytes), QString::number(a.step)},
                            4, a.step, error);
    QDir(root).removeRecursively();
    if (!f)
        return std::nullopt;
    return InstallResult{f->at(0).toDouble(), f->at(1).toLongLong(), f->at(2).toLongLong(), f->at(3).toDouble()};
}

struct FloorResult {
    double seconds = 0;
    double downloadSeconds = 0;
    double shaSeconds = 0;
    double inflateSeconds = 0;
};

std::optional<FloorResult> runFloor(const Archive &a, QString *error)
{
    const auto f = runChild(
        {kFloorChild, g_setup->rootPem, g_setup->urlOf(a), a.sha256, QString::number(a.archiveBytes), a.compressedTar},
        4, a.step, error);
    if (!f)
        return std::nullopt;
    return FloorResult{f->at(0).toDouble(), f->at(1).toDouble(), f->at(2).toDouble(), f->at(3).toDouble()};
}

std::optional<double> runGzip(const Archive &a)
{
    QProcess gzip;
    gzip.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), a.compressedTar});
    if (!gzip.waitForFinished(300000) || gzip.exitCode() != 0)
        return std::nullopt;
    return double(timer.nsecsElapsed()) / 1e9;
}

// One iteration: the floor, the install and gzip -dc of one archive; the install's time is the iteration's.
void BM_BoxInstall(benchmark::State &state, int index)
{
    const Archive &a = g_setup->archives.at(static_cast<size_t>(index));
    for (auto _ : state) {
        const double load = loadAverage();
        QString error;
        const auto floor = runFloor(a, &error);
        if (!floor) {
            state.SkipWithError(("floor failed: " + error.toStdString()).c_str());
            break;
        }
        const auto install = runInstall(a, &error);
        if (!install || install->files != a.members) {
            state.SkipWithError(("install failed: " + error.toStdString()).c_str());
            break;
        }
        const auto gzip = runGzip(a);
        if (!gzip) {
            state.SkipWithError("gzip -dc failed");
            break;
        }
        state.SetIterationTime(install->seconds);
        state.counters["vs_floor"] = install->seconds / floor->seconds;
        state.counters["vs_gzip_dc"] = *gzip / install->seconds; // throughput: install / gzip -dc
        state.counters["floor_ms"] = floor->seconds * 1000;
        state.counters["floor_dl_ms"] = floor->downloadSeconds * 1000;
        state.counters["floor_sha_ms"] = floor->shaSeconds * 1000;
        state.counters["floor_inflate_ms"] = floor->inflateSeconds * 1000;
        state.counters["gzip_ms"] = *gzip * 1000;
        state.counters["peak_growth_MiB"] = double(install->peakGrowth) / kMiB;
        state.counters["child_cpu_s"] = install->cpuSeconds;
        state.counters["load1"] = load;
    }
    state.SetBytesProcessed(state.iterations() * a.compressedBytes);
}

// Prints the runs as usual and keeps the medians of the counters for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.aggregate_name == "median") {
                Summary &s = medians[run.run_name.function_name];
                s.installMs = run.GetAdjustedRealTime();
                for (const auto &[name, counter] : run.counters)
                    s.counters[name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    struct Summary {
        double installMs = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Summary> medians;
};

// The floor child: "<seconds> <download s> <sha s> <inflate s>" on standard output.
int floorChildMain(const QStringList &args)
{
    const auto roots = QSslCertificate::fromPath(args.value(0));
    const QUrl url(args.value(1));
    const QString expectedSha = args.value(2);
    const qint64 size = args.value(3).toLongLong();
    QFile gzFile(args.value(4));
    if (!gzFile.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray gz = gzFile.readAll();
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(roots);

    QElapsedTimer timer;
    timer.start();
    constexpr int kWidth = 12;
    const qint64 c = (size + kWidth - 1) / kWidth;
    std::vector<std::unique_ptr<QNetworkAccessManager>> clients;
    std::vector<QByteArray> parts(kWidth);
    std::vector<qint64> fill(kWidth, 0);
    QEventLoop loop;
    int active = 0;
    bool failed = false;
    for (int i = 0; i < kWidth && i * c < size; ++i) {
        const qint64 first = i * c;
        const qint64 last = std::min(first + c, size) - 1;
        QNetworkRequest request(url);
        request.setRawHeader("Accept-Encoding", "identity");
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setRawHeader("range", "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last));
        request.setSslConfiguration(ssl);
        clients.push_back(std::make_unique<QNetworkAccessManager>());
        QNetworkReply *reply = clients.back()->get(request);
        // The same bound on what a reply buffers as the install's: without it a reply hands its data over in many
        // small pieces and the download takes about three times as long.
        reply->setReadBufferSize(kMiB);
        QByteArray &part = parts[static_cast<size_t>(i)];
        part.resize(last - first + 1);
        qint64 *filled = &fill[static_cast<size_t>(i)];
        auto take = [reply, &part, filled] {
            while (*filled < part.size()) {
                const qint64 n = reply->read(part.data() + *filled, part.size() - *filled);
                if (n <= 0)
                    break;
                *filled += n;
            }
        };
        ++active;
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [reply, take, &active, &failed, &loop] {
            take();
            if (reply->error() != QNetworkReply::NoError ||
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 206)
                failed = true;
            if (--active == 0)
                loop.quit();
        });
    }
    loop.exec();
    const double downloaded = double(timer.nsecsElapsed()) / 1e9;
    Sha256 digest;
    qint64 received = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        digest.update(parts[i].constData(), fill[i]);
        received += fill[i];
    }
    const CryptoResult<QByteArray> sha = digest.finish();
    const double hashed = double(timer.nsecsElapsed()) / 1e9;
    if (failed || received != size || !sha.ok() || QString::fromLatin1(sha->toHex()) != expectedSha.toLower()) {
        std::fprintf(stderr, "floor download failed\n");
        return 1;
    }

    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return 1;
    QByteArray out(256 * 1024, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
    zs.avail_in = static_cast<uInt>(gz.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&zs, Z_NO_FLUSH);
    }
    inflateEnd(&zs);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (rc != Z_STREAM_END) {
        std::fprintf(stderr, "floor inflate failed\n");
        return 1;
    }
    std::printf("%.6f %.6f %.6f %.6f\n", seconds, downloaded, hashed - downloaded, seconds - hashed);
    return 0;
}

// The install child: one install into root, then "<seconds> <peak growth bytes> <files> <cpu seconds>" on standard
// output.
int installChildMain(const QStringList &args)
{
    AppPaths::setRootForTesting(args.value(0));
    const auto roots = QSslCertificate::fromPath(args.value(1));
    BoxInstallRequest request;
    request.boxUrl = args.value(2);
    request.boxKeyHex = args.value(3);
    request.boxSha256 = args.value(4);
    request.boxSize = args.value(5).toLongLong();
    request.stepInt = args.value(6).toInt();
    request.deviceKey = kDeviceKey;
    request.isCancelled = [] { return false; };
    request.isTokenCancelled = [] { return false; };
    BoxInstallerOptions options;
    options.extraCaCertificates = roots;

    // Phase marks from the progress messages: the digest starts with the first processing report, decryption with
    // the first one past the archive's length, extraction reports with the first extraction report.
    QElapsedTimer timer;
    qint64 digestStartMs = -1;
    qint64 decryptStartMs = -1;
    qint64 extractStartMs = -1;
    const qint64 archiveBytes = request.boxSize;
    request.onProcessProgress = [&](qint64 done, qint64) {
        if (digestStartMs < 0)
            digestStartMs = timer.elapsed();
        if (decryptStartMs < 0 && done > archiveBytes)
            decryptStartMs = timer.elapsed();
    };
    request.onExtractProgress = [&](int, qint64, qint64) {
        if (extractStartMs < 0)
            extractStartMs = timer.elapsed();
    };

    resetPeak();
    const qint64 rssBefore = statusBytes("VmRSS");
    timer.start();
    int files = -1;
    try {
        files = QCoro::waitFor(BoxMediaInstaller::installInIsolate(std::move(request), options));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "install failed: %s\n", e.what());
        return 1;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 peak = statusBytes("VmHWM");
    std::fprintf(stderr,
                 "phases: download %lldms, digest %lldms, decryption to the first extraction report %lldms, "
                 "from there to the end %lldms\n",
                 static_cast<long long>(digestStartMs), static_cast<long long>(decryptStartMs - digestStartMs),
                 static_cast<long long>(extractStartMs - decryptStartMs),
                 static_cast<long long>(timer.elapsed() - extractStartMs));
    std::printf("%.6f %lld %d %.3f\n", seconds, static_cast<long long>(peak - rssBefore), files, cpuSeconds());
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args.at(1) == kInstallChild)
        return installChildMain(args.mid(2));
    if (args.size() > 1 && args.at(1) == kFloorChild)
        return floorChildMain(args.mid(2));

    Setup setup;
    g_setup = &setup;
    QElapsedTimer made;
    made.start();
    if (!prepare(setup)) {
        std::fprintf(stderr, "cannot prepare the archives or the server\n");
        return 1;
    }
    for (size_t i = 0; i < setup.archives.size(); ++i) {
        const Archive &a = setup.archives[i];
        std::printf("archive %s: %lld bytes, %d media files, compressed tar %lld bytes\n", qPrintable(a.label),
                    static_cast<long long>(a.archiveBytes), a.members, static_cast<long long>(a.compressedBytes));
        benchmark::RegisterBenchmark(("BM_BoxInstall/" + a.label.toStdString()).c_str(), BM_BoxInstall,
                                     static_cast<int>(i))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(false);
    }
    std::printf("archives made in %lld ms\n", static_cast<long long>(made.elapsed()));

    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmedians of the per-iteration figures (install time / floor time: target <= 1.25; peak memory "
                "growth: target <= 64 MiB + 24 MiB of chunks):\n");
    for (const Archive &a : setup.archives) {
        const auto it = reporter.medians.find("BM_BoxInstall/" + a.label.toStdString());
        if (it == reporter.medians.end())
            continue;
        auto c = [&](const char *name) { return it->second.counters[name]; };
        std::printf("  %s: install %.0f ms, floor %.0f ms (download %.0f, SHA-256 %.0f, inflate %.0f), install / "
                    "floor %.3f, install / gzip -dc throughput %.3f, peak memory growth %.1f MiB, load %.1f\n",
                    qPrintable(a.label), it->second.installMs, c("floor_ms"), c("floor_dl_ms"), c("floor_sha_ms"),
                    c("floor_inflate_ms"), c("vs_floor"), c("vs_gzip_dc"), c("peak_growth_MiB"), c("load1"));
        if (g_lastTimings.count(a.step))
            std::printf("    last install: %s\n    last install %s\n", qPrintable(g_lastTimings[a.step]),
                        qPrintable(g_lastPhases[a.step]));
    }
    return 0;
}
