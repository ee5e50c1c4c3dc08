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
// The quiz player's medical dictionary (a term is appended as the last path segment) and AI chat page.
QString dictionaryUrl();
QString dictionaryName();
QString aiChatUrl();
QString aiChatName();
bool devOverrides();
} // namespace BuildInfo
