#pragma once

// What the screens may ask of the NotesService; the application root provides the one implementation.
// TODO(the study tools issue): the operations.
class NotesRepository {
public:
    virtual ~NotesRepository() = default;
};
