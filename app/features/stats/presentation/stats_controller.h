#pragma once

#include "core/ui/pending_area_controller.h"

#include <QtQml/qqmlregistration.h>

// The statistics tab's view controller, which the shell places above the tab. The tab comes later; loadInitial()
// is its first load and refreshFlash() the reload of its flashcard section that the shell asks for when Stats is
// chosen.
class StatsController : public PendingAreaController {
    Q_OBJECT
    Q_PROPERTY(int flashRefreshCount READ flashRefreshCount NOTIFY flashRefreshed)
    QML_ELEMENT

public:
    explicit StatsController(QObject *parent = nullptr);
    explicit StatsController(AppServices services, QObject *parent = nullptr);

    Q_INVOKABLE void loadInitial();
    // The live statistics tab reloads only its flashcard section; nothing when none exists.
    static void refreshFlash();
    static StatsController *live();

    int flashRefreshCount() const { return m_flashRefreshes; }

Q_SIGNALS:
    void flashRefreshed();

private:
    void onStart() override { loadInitial(); }

    int m_flashRefreshes = 0;
};
