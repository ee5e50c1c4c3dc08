#pragma once

#include "features/qbank/models/quiz_question_model.h"

#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

class QuizRepository;

// The questions a quiz screen opens with, keyed by each question's own id: the question at startIndex (clamped to
// the list), asked singly and, when that gives nothing renderable, through the block loader. Only questions with
// renderable content are kept. Never fails: any failure gives an empty map, and the player then loads by itself.
QCoro::Task<QMap<qint64, QuizQuestion>> prefetchQuizCache(QList<qint64> questionIds, QuizRepository *repository,
                                                          qint64 step, QString stepKey, qsizetype startIndex = 0);
