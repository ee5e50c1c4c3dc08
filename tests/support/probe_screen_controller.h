#pragma once

#include "core/state/async_state.h"
#include "core/ui/screen_controller.h"

#include <QString>

// A screen controller for QML tests: it counts its entry points and shows whatever state the test gives it.
class ProbeScreenController : public ScreenController {
    Q_OBJECT

public:
    using ScreenController::ScreenController;

    // Any state, loading included: the probe has no runs of its own.
    void show(const AsyncState<QString> &state)
    {
        publishValues(state.loading(), state.error(), state.data() ? QVariant(*state.data()) : QVariant());
    }

    int starts = 0;
    int retries = 0;
    int refreshes = 0;

protected:
    void onStart() override { ++starts; }
    void onRetry() override { ++retries; }
    void onRefresh() override { ++refreshes; }
};
