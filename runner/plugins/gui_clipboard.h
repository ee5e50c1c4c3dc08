#pragma once

#include "core/platform/clipboard.h"

// The desktop clipboard of the running application.
class GuiClipboard : public Clipboard {
public:
    void setText(const QString &text) override;
    QString text() const override;
};
