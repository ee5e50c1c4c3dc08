// The yardstick of the start-up benchmark: a Qt Quick window with one rectangle that quits after its first frame,
// which it reports on standard output.
#include <QGuiApplication>
#include <QQuickView>
#include <QUrl>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setSource(QUrl(
        QStringLiteral("data:text/plain,import QtQuick%0ARectangle { width: 1280; height: 820; color: \"teal\" }")));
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
