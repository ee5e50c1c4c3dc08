#pragma once

// What the screens may ask of the QuizService; the application root provides the one implementation.
// TODO(issue 8): the operations.
class QuizRepository {
public:
    virtual ~QuizRepository() = default;
};
