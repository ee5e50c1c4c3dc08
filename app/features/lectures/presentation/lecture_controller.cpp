/*
 * Answers each load, forced or not, with the base class's countLoad().
 */
#include "features/lectures/presentation/lecture_controller.h"

void LectureController::load(bool forceRefresh)
{
    Q_UNUSED(forceRefresh);
    countLoad();
}
