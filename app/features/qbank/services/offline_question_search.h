#pragma once

#include "core/offline/db_result.h"
#include "features/qbank/models/question_search_result.h"

#include <QString>

#include <QCoroTask>

#include <vector>

// Question search over a downloaded bank without the study service: what the question service needs of the offline
// search index, so that its tests can put a fake in its place.
class OfflineQuestionSearch {
public:
    virtual ~OfflineQuestionSearch() = default;

    // At most one page (30) of hits after skipping `offset` hits. A failure to build the bank's index is the error.
    virtual QCoro::Task<DbResult<std::vector<QuestionSearchResult>>> search(QString bankKey, QString query,
                                                                            int offset) = 0;
};
