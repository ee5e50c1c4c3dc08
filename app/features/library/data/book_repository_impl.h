#pragma once

#include "features/library/data/book_repository.h"

class BookService;

// Forwards every operation to the service it was made with.
class BookRepositoryImpl : public BookRepository {
public:
    explicit BookRepositoryImpl(BookService &service)
        : m_service(service)
    {
    }

    BookService &service() const { return m_service; }

private:
    BookService &m_service;
};
