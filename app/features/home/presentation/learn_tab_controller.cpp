#include "features/home/presentation/learn_tab_controller.h"

LearnTabController::LearnTabController(QObject *parent)
    : QObject(parent)
{
}

void LearnTabController::openSegment() {}
