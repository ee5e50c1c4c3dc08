// Time from process start to the first frame of the splash screen, against its floor measured in the same run:
//   - bench_minimal_quick: a Qt Quick window with one rectangle (the bare yardstick);
//   - bench_minimal_web_quick: a Qt Quick program that links and initialises Qt WebEngine and draws a Material
//     control (what any program of this stack pays before its first frame);
//   - bench_startup_work: what the five start-up steps must wait for, measured alone (the keychain reads and
//     SQLCipher's key derivation).
// The floor is the second plus the third; "splash_vs_floor" is the program's median over the floor's medians
// (target: at most 1.05). Each iteration starts the four in turn. Programs are started as processes offscreen and
// report their first frame with a line on standard output; the clock stops at that line, so no teardown is counted.
//
// The benchmark runs itself inside tests/support/with_keyring.sh: the programs it starts get a fresh HOME, XDG
// folders and keyring, never the user's. One unmeasured start first makes the database and its key, as every start
// but the first finds them. The program in its bench mode ends at its first frame, before the splash screen starts
// any work, so it sends no request (a release build has no address overrides and would ask the study service).
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {
constexpr char kFirstFrameLine[] = "[BENCH] first frame";
constexpr char kWorkLine[] = "[BENCH] work ";
constexpr int kLimitMs = 60000;
// One start of any of them varies by up to a fifth either way on a virtual machine; the median of this many holds
// each figure within about 2 %.
constexpr int kIterations = 41;

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Read by development builds only; a release build's bench mode ends before any request.
    env.insert(QStringLiteral("TORVANE_PRIMARY_BASE_URL"), QStringLiteral("https://127.0.0.1:9"));
    env.insert(QStringLiteral("TORVANE_FALLBACK_BASE_URL"), QStringLiteral("https://127.0.0.1:9"));
    return env;
}

struct Run {
    double startMs = -1; // from the start of the process to the line
    QByteArray output;
};

// Runs the program until its output holds the line (or it ends); the time is taken when the line arrives.
Run runUntil(const QString &program, const QStringList &arguments, const QByteArray &line)
{
    QProcess process;
    process.setProcessEnvironment(childEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    Run run;
    while (run.startMs < 0 && timer.elapsed() < kLimitMs) {
        if (process.waitForReadyRead(100)) {
            run.output += process.readAllStandardOutput();
            const qsizetype at = run.output.indexOf(line);
            if (at >= 0 && run.output.indexOf('\n', at) >= 0)
                run.startMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        } else if (process.state() == QProcess::NotRunning) {
            break;
        }
    }
    if (!process.waitForFinished(kLimitMs))
        process.kill();
    return run;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One start of the program; the time to its first frame, or -1.
double firstFrame(const QString &program, const QStringList &arguments)
{
    return runUntil(program, arguments, kFirstFrameLine).startMs;
}

// The time the start-up work reports for itself, or -1.
double startupWork()
{
    const Run run = runUntil(QStringLiteral(TORVANE_STARTUP_WORK), {}, kWorkLine);
    const qsizetype at = run.output.indexOf(kWorkLine);
    bool ok = false;
    const double ms =
        at < 0 ? 0 : run.output.mid(at + qsizetype(sizeof(kWorkLine) - 1)).split('\n').value(0).toDouble(&ok);
    return ok ? ms : -1;
}

// Each iteration starts every program once, in turn, so a change in the machine's load falls on the program and its
// floor alike; the iteration's time is the program's. The counters are the medians over the iterations.
void BM_FirstFrames(benchmark::State &state)
{
    std::vector<double> minimal, minimalWeb, work, splash;
    for (auto _ : state) {
        const double minimalMs = firstFrame(QStringLiteral(TORVANE_MINIMAL_QUICK), {});
        const double minimalWebMs = firstFrame(QStringLiteral(TORVANE_MINIMAL_WEB_QUICK), {});
        const double workMs = startupWork();
        const double splashMs = firstFrame(QStringLiteral(TORVANE_PROGRAM), {QStringLiteral("--exit-at-first-frame")});
        if (minimalMs < 0 || minimalWebMs < 0 || splashMs < 0) {
            state.SkipWithError("a program did not report its first frame");
            return;
        }
        if (workMs < 0) {
            state.SkipWithError("the start-up work did not report its time");
            return;
        }
        state.SetIterationTime(splashMs / 1000.0);
        minimal.push_back(minimalMs);
        minimalWeb.push_back(minimalWebMs);
        work.push_back(workMs);
        splash.push_back(splashMs);
    }
    const double floor = median(minimalWeb) + median(work);
    state.counters["minimal_ms"] = median(minimal);
    state.counters["minimal_web_ms"] = median(minimalWeb);
    state.counters["work_ms"] = median(work);
    state.counters["floor_ms"] = floor;
    state.counters["splash_ms"] = median(splash);
    state.counters["splash_vs_floor"] = floor > 0 ? median(splash) / floor : 0;
    std::printf("splash first frame / floor, median: %.3f (%.1f ms against %.1f + %.1f ms; target <= 1.05)\n",
                floor > 0 ? median(splash) / floor : 0, median(splash), median(minimalWeb), median(work));
}

// Starts this benchmark again inside a private keyring session with fresh folders, once.
void isolate(char **argv)
{
    if (qEnvironmentVariableIsSet("TORVANE_KEYRING_SESSION"))
        return;
    std::vector<char *> args;
    args.push_back(const_cast<char *>(TORVANE_WITH_KEYRING));
    for (char **a = argv; *a; ++a)
        args.push_back(*a);
    args.push_back(nullptr);
    ::execv(TORVANE_WITH_KEYRING, args.data());
    std::perror("startup bench: with_keyring.sh could not be started");
    std::_Exit(1);
}
} // namespace

BENCHMARK(BM_FirstFrames)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    isolate(argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The first start makes the database key and the database file; it is not measured.
    if (runUntil(QStringLiteral(TORVANE_PROGRAM), {QStringLiteral("--exit-at-first-frame")}, kFirstFrameLine).startMs <
        0) {
        std::fputs("startup bench: the program's first start did not reach its first frame\n", stderr);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
