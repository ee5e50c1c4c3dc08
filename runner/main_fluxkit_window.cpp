#include "main_fluxkit_window.h"

#include "fluxkit_view_controller.h"
#include "register_generated_plugins.h"

#include "core/storage/app_paths.h"
#include "core/util/log.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScreen>

MainFluxkitWindow::MainFluxkitWindow(PlatformServices &services)
    : m_services(services)
{
    setTitle(QStringLiteral("Torvane"));
    setMinimumSize(QSize(900, 600));
    setGeometry(readFrame());
}

MainFluxkitWindow::~MainFluxkitWindow()
{
    delete m_viewController.data();
}

void MainFluxkitWindow::awakeFromNib()
{
    // 1. The view controller (it will run the library's entry once the event loop turns).
    m_viewController = new FluxkitViewController(m_services);
    // 2. The frame as this window was created with it.
    const QRect frame = geometry();
    // 3. The view becomes the window's content.
    m_viewController->attachTo(this);
    // 4. Put the frame back: attaching content must not move or resize the window.
    setGeometry(frame);
    // 5. The platform plug-ins, in their fixed order.
    RegisterGeneratedPlugins(*m_viewController);
    // 6. The window's own set-up.
    setColor(QColor(0xF4, 0xF8, 0xF8));
}

QRect MainFluxkitWindow::defaultFrame()
{
    QSize size(1280, 820);
    QRect area(0, 0, 1920, 1080);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    size = size.boundedTo(area.size());
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(area.center());
    return frame;
}

QString MainFluxkitWindow::frameFilePath()
{
    return AppPaths::applicationSupport() + QStringLiteral("/window_frame_v1.json");
}

QRect MainFluxkitWindow::readFrame() const
{
    QFile file(frameFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return defaultFrame();
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    const QRect frame(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                      o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
    if (frame.width() < 400 || frame.height() < 300)
        return defaultFrame();
    // A frame saved on a screen that is gone comes back on the primary screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        bool onSomeScreen = false;
        for (const QScreen *s : QGuiApplication::screens())
            onSomeScreen = onSomeScreen || s->availableGeometry().intersects(frame);
        if (!onSomeScreen) {
            QRect moved = frame;
            moved.moveCenter(screen->availableGeometry().center());
            return moved;
        }
    }
    return frame;
}

void MainFluxkitWindow::saveFrame() const
{
    const QRect frame = geometry();
    QJsonObject o;
    o.insert(QStringLiteral("x"), frame.x());
    o.insert(QStringLiteral("y"), frame.y());
    o.insert(QStringLiteral("width"), frame.width());
    o.insert(QStringLiteral("height"), frame.height());
    QSaveFile file(frameFilePath());
    if (!file.open(QIODevice::WriteOnly)) {
        logLine("WINDOW", QStringLiteral("frame not saved: ") + file.errorString());
        return;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    if (!file.commit())
        logLine("WINDOW", QStringLiteral("frame not saved: ") + file.errorString());
}

void MainFluxkitWindow::closeEvent(QCloseEvent *event)
{
    saveFrame();
    QQuickWindow::closeEvent(event);
}
