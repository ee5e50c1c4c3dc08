#pragma once

#include "core/platform/app_info.h"

// The version and build number this program was built with.
class BuildAppInfo : public AppInfo {
public:
    QString version() const override;
    QString buildNumber() const override;
    QString osName() const override;
};
