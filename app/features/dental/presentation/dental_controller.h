#pragma once

#include "core/ui/pending_area_controller.h"

#include <QtQml/qqmlregistration.h>

// The dental course list's view controller. The list comes later; load() is its entry point (the courses, keeping the
// old list while loading).
class DentalController : public PendingAreaController {
    Q_OBJECT
    QML_ELEMENT

public:
    using PendingAreaController::PendingAreaController;

    Q_INVOKABLE void load() { countLoad(); }

private:
    void onStart() override { load(); }
};
