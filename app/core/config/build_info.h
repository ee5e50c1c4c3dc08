#pragma once

#include <QString>

#include "core/torvane_export.h"

// The settings of the build as Qt values.
namespace BuildInfo {
TORVANE_EXPORT QString version();
TORVANE_EXPORT QString buildNumber();
TORVANE_EXPORT QString primaryBaseUrl();
TORVANE_EXPORT QString fallbackBaseUrl();
TORVANE_EXPORT QString signupUrl();
TORVANE_EXPORT QString downloadUrl();
TORVANE_EXPORT QString crashEndpoint();
// The quiz player's medical dictionary (a term is appended as the last path segment) and AI chat page.
TORVANE_EXPORT QString dictionaryUrl();
TORVANE_EXPORT QString dictionaryName();
TORVANE_EXPORT QString aiChatUrl();
TORVANE_EXPORT QString aiChatName();
TORVANE_EXPORT bool devOverrides();
} // namespace BuildInfo
