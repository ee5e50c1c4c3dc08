// The yardstick of the start-up benchmark: a Qt Quick window with one rectangle that quits after its first frame.
#include <QGuiApplication>
#include <QQuickView>
#include <QUrl>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setSource(QUrl(
        QStringLiteral("data:text/plain,import QtQuick%0ARectangle { width: 1280; height: 820; color: \"teal\" }")));
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    view.show();
    return QGuiApplication::exec();
}
