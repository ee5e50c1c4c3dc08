#pragma once

// The process's BookService. It holds no state yet and creating it cannot fail.
// TODO(the book library issue): the service's operations.
class BookService {
public:
    static BookService &instance()
    {
        static BookService service;
        return service;
    }
};
