#pragma once

// What the screens may ask of the LectureService; the application root provides the one implementation.
// TODO(the lectures issue): the operations.
class LectureRepository {
public:
    virtual ~LectureRepository() = default;
};
