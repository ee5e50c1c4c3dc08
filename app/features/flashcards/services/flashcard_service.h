#pragma once

#include "features/flashcards/models/anking_stats.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class ApiClient;

// The process's flashcard service. It holds no state of its own; an answer that is not what was asked for (a
// failure, a body of another shape, a wrong-typed value) gives none, never an error.
// TODO(the study tools issue): the subjects, the due cards and the ratings.
class FlashcardService {
public:
    struct Dependencies {
        ApiClient *api = nullptr;
    };

    explicit FlashcardService(Dependencies deps);

    // Over the process-wide client.
    static FlashcardService &instance();

    // GET /api/anking/stats with "step", "subject" and "daily_limit": the counters of a JSON object body, whatever
    // its status; none otherwise.
    QCoro::Task<std::optional<AnkingStats>> getStats(int dailyLimit = 20, QString step = QStringLiteral("all"),
                                                     QString subject = QStringLiteral("all"));

private:
    Dependencies m_deps;
};
