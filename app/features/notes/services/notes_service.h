#pragma once

// The process's NotesService. It holds no state yet and creating it cannot fail.
// TODO(the study tools issue): the service's operations.
class NotesService {
public:
    static NotesService &instance()
    {
        static NotesService service;
        return service;
    }
};
