#pragma once

// What the screens may ask of the BookService; the application root provides the one implementation.
// TODO(the book library issue): the operations.
class BookRepository {
public:
    virtual ~BookRepository() = default;
};
