#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <QRect>

#include "fluxkit_view_controller.h"
class PlatformServices;

// The main window. Its set-up creates the view controller, keeps the window frame across the change of content,
// registers the platform plug-ins and then finishes the window's own set-up.
class MainFluxkitWindow : public QQuickWindow {
    Q_OBJECT
public:
    explicit MainFluxkitWindow(PlatformServices &services);
    ~MainFluxkitWindow() override;

    void awakeFromNib();

    FluxkitViewController *viewController() const { return m_viewController; }

    // The frame a first start uses, and where the frame is kept between runs.
    static QRect defaultFrame();
    static QString frameFilePath();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QRect readFrame() const;
    void saveFrame() const;

    PlatformServices &m_services;
    QPointer<FluxkitViewController> m_viewController;
};
