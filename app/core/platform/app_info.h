#pragma once

#include <QString>

#include "core/torvane_export.h"

// The application's version and build number as the platform reports them.
class TORVANE_EXPORT AppInfo {
public:
    virtual ~AppInfo() = default;
    virtual QString version() const = 0;
    virtual QString buildNumber() const = 0;
    // The operating system's name in lower case ("linux", "macos").
    virtual QString osName() const = 0;
};
