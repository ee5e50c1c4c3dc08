#pragma once

#include "core/torvane_export.h"

// Keeps the display awake while held. Acquire and release are counted: the display may sleep again only when every
// acquire has been matched by a release.
class TORVANE_EXPORT WakeLock {
public:
    virtual ~WakeLock() = default;
    virtual void acquire() = 0;
    virtual void release() = 0;
    virtual int holders() const = 0;
};
