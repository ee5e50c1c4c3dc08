#pragma once

#include "features/flashcards/data/flashcard_repository.h"

class FlashcardService;

// Forwards every operation to the service it was made with.
class FlashcardRepositoryImpl : public FlashcardRepository {
public:
    explicit FlashcardRepositoryImpl(FlashcardService &service)
        : m_service(service)
    {
    }

    FlashcardService &service() const { return m_service; }

private:
    FlashcardService &m_service;
};
