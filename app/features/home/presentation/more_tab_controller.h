#pragma once

#include "core/ui/screen_controller.h"

#include <QtQml/qqmlregistration.h>

// The More tab until its settings come: the signed-in address and the sign-out, which asks first, ends the session
// and leaves the login screen as the only route.
class MoreTabController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY changed)
    QML_ELEMENT

public:
    explicit MoreTabController(QObject *parent = nullptr);
    explicit MoreTabController(AppServices services, QObject *parent = nullptr);

    QString email() const;
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    void changed();

private:
    void onServicesChanged() override;
    static QCoro::Task<> _signOut(ScreenRun<MoreTabController> self);
};
