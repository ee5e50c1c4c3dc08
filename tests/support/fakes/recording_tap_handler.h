#pragma once

#include "features/qbank/presentation/quiz_tap_handler.h"

#include <QStringList>

// Records the taps a question page hands on and answers false, so that refused addresses go on to the system's
// browser.
class RecordingTapHandler : public QuizTapHandler {
public:
    QStringList taps;
    QStringList saves;

    QCoro::Task<bool> onTapUrl(QString url) override
    {
        taps.append(url);
        co_return false;
    }
    void onSaveMedia(QString url) override { saves.append(url); }
};
