#pragma once

// The process's QuizService. It holds no state yet and creating it cannot fail.
// TODO(issue 8): the service's operations.
class QuizService {
public:
    static QuizService &instance()
    {
        static QuizService service;
        return service;
    }
};
