#pragma once

#include <QString>

#include "core/torvane_export.h"

// One line per event, "[TAG] text". Never pass a password, token, key, cookie value or a request or answer body.
// Control characters in the text (names from archives and the service among them) are written as visible escapes,
// so no text can end the line or forge one of its own.
TORVANE_EXPORT void logLine(const char *tag, const QString &text);

// The text as logLine writes it: \n, \r and \t as those escapes, every other C0 and C1 control and DEL as \xHH, the
// line and paragraph separators as \u2028 and \u2029; everything else unchanged.
TORVANE_EXPORT QString escapeForLog(const QString &text);
