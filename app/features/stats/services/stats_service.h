#pragma once

// The process's StatsService. It holds no state yet and creating it cannot fail.
// TODO(the study tools issue): the service's operations.
class StatsService {
public:
    static StatsService &instance()
    {
        static StatsService service;
        return service;
    }
};
