#pragma once

#include "features/qbank/data/quiz_repository.h"

class QuizService;

// Forwards every operation to the service it was made with.
class QuizRepositoryImpl : public QuizRepository {
public:
    explicit QuizRepositoryImpl(QuizService &service)
        : m_service(service)
    {
    }

    QuizService &service() const { return m_service; }

private:
    QuizService &m_service;
};
