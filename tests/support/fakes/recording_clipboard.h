#pragma once

#include "core/platform/clipboard.h"

#include <QStringList>

// A clipboard of its own that keeps every text written to it.
class RecordingClipboard : public Clipboard {
public:
    void setText(const QString &text) override { m_written.append(text); }
    QString text() const override { return m_written.isEmpty() ? QString() : m_written.constLast(); }
    const QStringList &written() const { return m_written; }

private:
    QStringList m_written;
};
