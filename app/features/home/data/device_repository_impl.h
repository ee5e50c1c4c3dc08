#pragma once

#include "features/home/data/device_repository.h"

class DeviceService;

// Forwards every operation to the service it was made with.
class DeviceRepositoryImpl : public DeviceRepository {
public:
    explicit DeviceRepositoryImpl(DeviceService &service)
        : m_service(service)
    {
    }

    DeviceService &service() const { return m_service; }

private:
    DeviceService &m_service;
};
