// The main shell's two costs that users feel: its first frame after the sign-in pushes it, with all five tabs and
// the Learn tab's four areas built (target: 300 ms), and a tab switch's render (target: under 16 ms). The shell is
// made without its start-up work and its controllers are not started, so nothing is requested.
#include "core/storage/app_paths.h"
#include "features/home/presentation/main_shell_controller.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "support/bench_app_root.h"

namespace {
struct Setup : BenchAppRoot {
    void create()
    {
        AppPaths::setRootForTesting(dir.path());
        MainShellController::setStartWorkForTesting(MainShellController::StartWork{});
        makeRoot();
        window.resize(480, 900);
        window.show();
    }
};
Setup *g_setup = nullptr;

const QUrl kShell(QStringLiteral("qrc:/Torvane/features/home/screens/MainShell.qml"));

// Waits for the next frame the window swaps; false after 5 s.
bool nextFrame()
{
    QEventLoop loop;
    bool swapped = false;
    QObject::connect(&g_setup->window, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    g_setup->window.update();
    loop.exec();
    return swapped;
}

std::unique_ptr<QObject> makeShell(QQmlComponent &component)
{
    std::unique_ptr<QObject> created(component.createWithInitialProperties({{QStringLiteral("autoStart"), false}}));
    if (auto *shell = qobject_cast<QQuickItem *>(created.get())) {
        shell->setParentItem(g_setup->window.contentItem());
        shell->setSize(QSizeF(480, 900));
    }
    return created;
}

void ShellFirstFrameAfterThePush(benchmark::State &state)
{
    QQmlComponent component(&g_setup->engine, kShell, QQmlComponent::PreferSynchronous);
    for (auto _ : state) {
        std::unique_ptr<QObject> shell = makeShell(component);
        if (!shell || !nextFrame()) {
            state.SkipWithError(qPrintable(u"no shell frame: " + component.errorString()));
            break;
        }
        state.PauseTiming();
        shell.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(ShellFirstFrameAfterThePush)->Unit(benchmark::kMillisecond)->UseRealTime();

void TabSwitchRender(benchmark::State &state)
{
    QQmlComponent component(&g_setup->engine, kShell, QQmlComponent::PreferSynchronous);
    std::unique_ptr<QObject> shell = makeShell(component);
    auto *controller = shell ? shell->findChild<MainShellController *>(QStringLiteral("shellController")) : nullptr;
    if (!controller || !nextFrame()) {
        state.SkipWithError("no shell");
        return;
    }
    int tab = 0;
    for (auto _ : state) {
        tab = (tab + 1) % MainShellController::kTabCount;
        controller->chooseTab(tab);
        if (!nextFrame()) {
            state.SkipWithError("no frame after the switch");
            break;
        }
    }
}
BENCHMARK(TabSwitchRender)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Setup setup;
    g_setup = &setup;
    setup.create();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup = nullptr;
    return 0;
}
