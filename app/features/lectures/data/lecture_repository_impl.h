#pragma once

#include "features/lectures/data/lecture_repository.h"

class LectureService;

// Forwards every operation to the service it was made with.
class LectureRepositoryImpl : public LectureRepository {
public:
    explicit LectureRepositoryImpl(LectureService &service)
        : m_service(service)
    {
    }

    LectureService &service() const { return m_service; }

private:
    LectureService &m_service;
};
