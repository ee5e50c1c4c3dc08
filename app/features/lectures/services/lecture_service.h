#pragma once

// The process's LectureService. It holds no state yet and creating it cannot fail.
// TODO(the lectures issue): the service's operations.
class LectureService {
public:
    static LectureService &instance()
    {
        static LectureService service;
        return service;
    }
};
