#pragma once

#include "core/ui/pending_area_controller.h"

#include <QtQml/qqmlregistration.h>

// The flashcard area's view controller. The area comes later; init() is its entry point (the daily limit, then the
// first load).
class FlashcardController : public PendingAreaController {
    Q_OBJECT
    QML_ELEMENT

public:
    using PendingAreaController::PendingAreaController;

    Q_INVOKABLE void init() { countLoad(); }

private:
    void onStart() override { init(); }
};
