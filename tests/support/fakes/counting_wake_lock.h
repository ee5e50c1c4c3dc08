#pragma once

#include "core/platform/wake_lock.h"

// Counts holders like the real switch; `awake()` tells whether the display would be kept awake.
class CountingWakeLock : public WakeLock {
public:
    void acquire() override
    {
        ++m_holders;
        ++m_acquires;
    }
    void release() override
    {
        if (m_holders > 0)
            --m_holders;
        ++m_releases;
    }
    int holders() const override { return m_holders; }
    bool awake() const { return m_holders > 0; }
    int acquires() const { return m_acquires; }
    int releases() const { return m_releases; }

private:
    int m_holders = 0;
    int m_acquires = 0;
    int m_releases = 0;
};
