#pragma once

// The process's DeviceService. It holds no state yet and creating it cannot fail.
// TODO(the app shell issue): the service's operations.
class DeviceService {
public:
    static DeviceService &instance()
    {
        static DeviceService service;
        return service;
    }
};
