#pragma once

#include "core/torvane_export.h"

// How the application's audio mixes with other programs. Desktop platforms have nothing to configure.
class TORVANE_EXPORT AudioSession {
public:
    virtual ~AudioSession() = default;
    virtual void configureForPlayback() = 0;
};
