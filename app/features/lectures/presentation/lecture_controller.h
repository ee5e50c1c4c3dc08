#pragma once

#include "core/ui/pending_area_controller.h"

#include <QtQml/qqmlregistration.h>

// The lecture browser's view controller. The browser comes later; load() is its entry point (without forcing, a
// cached tree is shown at once and refreshed behind it).
class LectureController : public PendingAreaController {
    Q_OBJECT
    QML_ELEMENT

public:
    using PendingAreaController::PendingAreaController;

    Q_INVOKABLE void load(bool forceRefresh = false);

private:
    void onStart() override { load(false); }
    void onRefresh() override { load(true); }
};
