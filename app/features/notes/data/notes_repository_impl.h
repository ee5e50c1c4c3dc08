#pragma once

#include "features/notes/data/notes_repository.h"

class NotesService;

// Forwards every operation to the service it was made with.
class NotesRepositoryImpl : public NotesRepository {
public:
    explicit NotesRepositoryImpl(NotesService &service)
        : m_service(service)
    {
    }

    NotesService &service() const { return m_service; }

private:
    NotesService &m_service;
};
