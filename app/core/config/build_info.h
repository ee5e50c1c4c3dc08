#pragma once

#include <QString>

// The settings of the build as Qt values.
namespace BuildInfo {
QString version();
QString buildNumber();
QString primaryBaseUrl();
QString fallbackBaseUrl();
QString signupUrl();
QString downloadUrl();
QString crashEndpoint();
bool devOverrides();
} // namespace BuildInfo
