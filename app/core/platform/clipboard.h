/*
 * Abstract text clipboard; a platform implementation supplies both setting and reading.
 */
#pragma once

#include <QString>

#include "core/torvane_export.h"

class TORVANE_EXPORT Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
};
