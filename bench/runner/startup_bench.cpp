// Time from process start to the first frame of the splash screen, beside a minimal Qt Quick program that shows one
// rectangle, in one run. Both are started as processes offscreen and end at their first frame; the ratio is the
// "splash_vs_minimal" counter of the first.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

namespace {
double g_minimalMs = 0;

double runOnce(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    process.waitForFinished(60000);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void BM_MinimalQuickFirstFrame(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        const double ms = runOnce(QStringLiteral(TORVANE_MINIMAL_QUICK), {});
        state.SetIterationTime(ms / 1000.0);
        total += ms;
    }
    g_minimalMs = total / static_cast<double>(state.iterations());
    state.counters["ms"] = g_minimalMs;
}

void BM_TorvaneSplashFirstFrame(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        const double ms = runOnce(QStringLiteral(TORVANE_PROGRAM), {QStringLiteral("--exit-at-first-frame")});
        state.SetIterationTime(ms / 1000.0);
        total += ms;
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["ms"] = mean;
    if (g_minimalMs > 0)
        state.counters["splash_vs_minimal"] = mean / g_minimalMs;
}
} // namespace

BENCHMARK(BM_MinimalQuickFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorvaneSplashFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
