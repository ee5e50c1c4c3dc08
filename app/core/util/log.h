#pragma once

#include <QString>

// One line per event, "[TAG] text". Never pass a password, token, key, cookie value or a request or answer body.
void logLine(const char *tag, const QString &text);
