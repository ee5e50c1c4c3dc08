#pragma once

#include "core/api/api_result.h"
#include "features/qbank/models/question_search_result.h"

#include <QList>
#include <QString>

#include <QCoroTask>

// Search in the stems of a downloaded bank: at most one page of 30 hits after skipping `offset` hits. The question
// service uses it while offline; a failure is an error result, never an exception.
class OfflineQuestionSearch {
public:
    virtual ~OfflineQuestionSearch() = default;
    virtual QCoro::Task<ApiResult<QList<QuestionSearchResult>>> search(QString bankKey, QString query, int offset) = 0;
};
