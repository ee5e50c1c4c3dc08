#pragma once

#include "core/api/cancel_token.h"

#include <QTimer>

#include <chrono>
#include <memory>

// A time limit on one request: when it passes, the request carrying token() is cancelled and passed() turns true,
// so the caller can report its own time-out instead of the cancel. Lives in the caller's coroutine frame.
class RequestDeadline {
public:
    explicit RequestDeadline(std::chrono::milliseconds limit);

    CancelToken token() const { return m_token; }
    bool passed() const { return *m_passed; }

private:
    CancelToken m_token;
    std::shared_ptr<bool> m_passed = std::make_shared<bool>(false);
    std::unique_ptr<QTimer> m_timer;
};
