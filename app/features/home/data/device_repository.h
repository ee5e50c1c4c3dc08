#pragma once

// What the screens may ask of the DeviceService; the application root provides the one implementation.
// TODO(the app shell issue): the operations.
class DeviceRepository {
public:
    virtual ~DeviceRepository() = default;
};
