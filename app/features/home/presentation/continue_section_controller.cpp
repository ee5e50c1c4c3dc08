#include "features/home/presentation/continue_section_controller.h"

ContinueSectionController::ContinueSectionController(QObject *parent)
    : QObject(parent)
{
}

void ContinueSectionController::refresh() {}
