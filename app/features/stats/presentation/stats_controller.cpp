#include "features/stats/presentation/stats_controller.h"

#include <QPointer>

namespace {
QPointer<StatsController> &liveStats()
{
    static QPointer<StatsController> slot;
    return slot;
}
} // namespace

StatsController::StatsController(QObject *parent)
    : PendingAreaController(parent)
{
    liveStats() = this;
}

StatsController::StatsController(AppServices services, QObject *parent)
    : PendingAreaController(std::move(services), parent)
{
    liveStats() = this;
}

StatsController *StatsController::live()
{
    return liveStats().data();
}

void StatsController::loadInitial()
{
    countLoad();
}

void StatsController::refreshFlash()
{
    StatsController *stats = live();
    if (!stats)
        return;
    ++stats->m_flashRefreshes;
    Q_EMIT stats->flashRefreshed();
}
