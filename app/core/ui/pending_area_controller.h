#pragma once

#include "core/ui/screen_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The base of the view controllers whose areas come later: they keep their entry points and count the loads they
// were asked for, so the screens that place them (the shell, the Learn tab) can already be built and checked.
class PendingAreaController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(int loadCount READ loadCount NOTIFY loadCountChanged)
    QML_ELEMENT
    QML_UNCREATABLE("a base of the controllers of areas not built yet")

public:
    explicit PendingAreaController(QObject *parent = nullptr)
        : ScreenController(parent)
    {
    }
    explicit PendingAreaController(AppServices services, QObject *parent = nullptr)
        : ScreenController(std::move(services), parent)
    {
    }

    int loadCount() const { return m_loads; }

Q_SIGNALS:
    void loadCountChanged();

protected:
    void countLoad()
    {
        ++m_loads;
        Q_EMIT loadCountChanged();
    }

private:
    int m_loads = 0;
};
