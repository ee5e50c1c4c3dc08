#pragma once

// The process's FlashcardService. It holds no state yet and creating it cannot fail.
// TODO(the study tools issue): the service's operations.
class FlashcardService {
public:
    static FlashcardService &instance()
    {
        static FlashcardService service;
        return service;
    }
};
