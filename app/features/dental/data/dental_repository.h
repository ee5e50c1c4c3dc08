#pragma once

// What the screens may ask of the DentalService; the application root provides the one implementation.
// TODO(the clinical references issue): the operations.
class DentalRepository {
public:
    virtual ~DentalRepository() = default;
};
