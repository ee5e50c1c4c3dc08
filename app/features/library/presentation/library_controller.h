#pragma once

#include "core/ui/pending_area_controller.h"

#include <QtQml/qqmlregistration.h>

// The library's view controller. The library comes later; load() is its entry point (the books and the note sources
// together).
class LibraryController : public PendingAreaController {
    Q_OBJECT
    QML_ELEMENT

public:
    using PendingAreaController::PendingAreaController;

    Q_INVOKABLE void load() { countLoad(); }

private:
    void onStart() override { load(); }
};
