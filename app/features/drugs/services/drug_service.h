#pragma once

// The process's DrugService. It holds no state yet and creating it cannot fail.
// TODO(the clinical references issue): the service's operations.
class DrugService {
public:
    static DrugService &instance()
    {
        static DrugService service;
        return service;
    }
};
