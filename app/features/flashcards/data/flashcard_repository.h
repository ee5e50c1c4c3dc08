#pragma once

// What the screens may ask of the FlashcardService; the application root provides the one implementation.
// TODO(the study tools issue): the operations.
class FlashcardRepository {
public:
    virtual ~FlashcardRepository() = default;
};
