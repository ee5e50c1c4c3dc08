#pragma once

#include "features/flashcards/data/flashcard_repository.h"
#include "features/flashcards/services/flashcard_service.h"

// Forwards every operation to the service it was made with.
class FlashcardRepositoryImpl : public FlashcardRepository {
public:
    explicit FlashcardRepositoryImpl(FlashcardService &service)
        : m_service(service)
    {
    }

    FlashcardService &service() const { return m_service; }

    QCoro::Task<std::optional<AnkingStats>> getStats(int dailyLimit, QString step, QString subject) override
    {
        return m_service.getStats(dailyLimit, std::move(step), std::move(subject));
    }

private:
    FlashcardService &m_service;
};
