// Time from process start to the first frame of the splash screen, beside a minimal Qt Quick program that shows one
// rectangle, in one run. Both are started as processes offscreen and report their first frame with a line on
// standard output; the clock stops at that line, so neither program's teardown is counted. The ratio is the
// "splash_vs_minimal" counter of the first.
//
// The benchmark runs itself inside tests/support/with_keyring.sh: the programs it starts get a fresh HOME, XDG
// folders and keyring, never the user's, and the study service's addresses point at a loopback port where nothing
// listens (a build with the environment overrides reads them), so no request leaves the machine.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {
double g_minimalMs = 0;

constexpr char kFirstFrameLine[] = "[BENCH] first frame";
constexpr int kLimitMs = 60000;

// Milliseconds from the start of the program to its first-frame line; negative when it never came.
double runOnce(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TORVANE_PRIMARY_BASE_URL"), QStringLiteral("https://127.0.0.1:9"));
    env.insert(QStringLiteral("TORVANE_FALLBACK_BASE_URL"), QStringLiteral("https://127.0.0.1:9"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    double ms = -1;
    QByteArray seen;
    while (ms < 0 && timer.elapsed() < kLimitMs) {
        if (process.waitForReadyRead(100)) {
            seen += process.readAllStandardOutput();
            if (seen.contains(kFirstFrameLine))
                ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        } else if (process.state() == QProcess::NotRunning) {
            break;
        }
    }
    if (!process.waitForFinished(kLimitMs))
        process.kill();
    return ms;
}

bool measure(benchmark::State &state, const QString &program, const QStringList &arguments, double *total)
{
    const double ms = runOnce(program, arguments);
    if (ms < 0) {
        state.SkipWithError("the program did not report its first frame");
        return false;
    }
    state.SetIterationTime(ms / 1000.0);
    *total += ms;
    return true;
}

void BM_MinimalQuickFirstFrame(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        if (!measure(state, QStringLiteral(TORVANE_MINIMAL_QUICK), {}, &total))
            return;
    }
    g_minimalMs = total / static_cast<double>(state.iterations());
    state.counters["ms"] = g_minimalMs;
}

void BM_TorvaneSplashFirstFrame(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        if (!measure(state, QStringLiteral(TORVANE_PROGRAM), {QStringLiteral("--exit-at-first-frame")}, &total))
            return;
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["ms"] = mean;
    if (g_minimalMs > 0)
        state.counters["splash_vs_minimal"] = mean / g_minimalMs;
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

BENCHMARK(BM_MinimalQuickFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorvaneSplashFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    isolate(argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
