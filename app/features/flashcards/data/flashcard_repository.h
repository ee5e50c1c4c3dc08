#pragma once

#include "features/flashcards/models/anking_stats.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// What the screens may ask of the FlashcardService; the application root provides the one implementation.
// TODO(the study tools issue): the subjects, the due cards and the ratings.
class FlashcardRepository {
public:
    virtual ~FlashcardRepository() = default;

    // The deck's counters for the filter, or none on any failure.
    virtual QCoro::Task<std::optional<AnkingStats>> getStats(int dailyLimit = 20, QString step = QStringLiteral("all"),
                                                             QString subject = QStringLiteral("all")) = 0;
};
