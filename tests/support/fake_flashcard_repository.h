#pragma once

#include "features/flashcards/data/flashcard_repository.h"

#include "support/fakes/fake_calls.h"

// A flashcard repository for screen tests (FakeCalls): it records each call and answers on the next turn with what
// the test set (none unless set).
class FakeFlashcardRepository : public FlashcardRepository, public FakeCalls {
public:
    std::function<std::optional<AnkingStats>()> getStatsResult;

    QCoro::Task<std::optional<AnkingStats>> getStats(int dailyLimit, QString step, QString subject) override
    {
        record("getStats", dailyLimit, step, subject);
        co_await fake::nextTurn();
        co_return getStatsResult ? getStatsResult() : std::nullopt;
    }
};
