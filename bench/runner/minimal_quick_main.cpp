// The yardsticks of the start-up benchmark: a Qt Quick window that quits after its first frame, which it reports on
// standard output. Built twice:
//   bench_minimal_quick      one rectangle, linking Qt Quick only;
//   bench_minimal_web_quick  (TORVANE_MINIMAL_WEB) links and initialises Qt WebEngine as the program does before
//                            its application object, uses the Material style and draws a Material pane with a busy
//                            indicator: what any program of this stack pays before its first screen.
#include <QGuiApplication>
#include <QQuickView>
#include <QUrl>

#ifdef TORVANE_MINIMAL_WEB
#include <QQuickStyle>
#include <QtWebEngineQuick>
#endif

#include <cstdio>

int main(int argc, char *argv[])
{
#ifdef TORVANE_MINIMAL_WEB
    QtWebEngineQuick::initialize();
#endif
    QGuiApplication app(argc, argv);
#ifdef TORVANE_MINIMAL_WEB
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QUrl scene(QStringLiteral("data:text/plain,import QtQuick%0Aimport QtQuick.Controls%0A"
                                    "import QtQuick.Controls.Material%0A"
                                    "Pane { width: 1280; height: 820; Material.background: \"teal\"%0A"
                                    "  BusyIndicator { anchors.centerIn: parent; running: true } }"));
#else
    const QUrl scene(
        QStringLiteral("data:text/plain,import QtQuick%0ARectangle { width: 1280; height: 820; color: \"teal\" }"));
#endif
    QQuickView view;
    view.setSource(scene);
    // The same line at the same moment as the program's bench mode: the benchmark stops its clock at it.
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &app,
        [] {
            static bool reported = false;
            if (reported)
                return;
            reported = true;
            std::fputs("[BENCH] first frame\n", stdout);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
    view.show();
    return QGuiApplication::exec();
}
