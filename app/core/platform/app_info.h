#pragma once

#include <QString>

// The application's version and build number as the platform reports them.
class AppInfo {
public:
    virtual ~AppInfo() = default;
    virtual QString version() const = 0;
    virtual QString buildNumber() const = 0;
    // The operating system's name in lower case ("linux", "macos").
    virtual QString osName() const = 0;
};
