#include "features/qbank/presentation/controllers/quiz_controller.h"

QuizController::QuizController(QObject *parent)
    : QObject(parent)
{
}
