#pragma once

#include "core/platform/app_info.h"

// Application information with values a test chooses.
class FixedAppInfo : public AppInfo {
public:
    QString versionText = QStringLiteral("1.0.12");
    QString buildText = QStringLiteral("1");
    QString os = QStringLiteral("linux");

    QString version() const override { return versionText; }
    QString buildNumber() const override { return buildText; }
    QString osName() const override { return os; }
};
