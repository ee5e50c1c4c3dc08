#pragma once

// The process's DentalService. It holds no state yet and creating it cannot fail.
// TODO(the clinical references issue): the service's operations.
class DentalService {
public:
    static DentalService &instance()
    {
        static DentalService service;
        return service;
    }
};
