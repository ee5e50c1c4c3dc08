#pragma once

#include <QObject>

#include <memory>

// Shared flag behind a CancelToken; it tells the requests that wait on it.
class CancelTokenState : public QObject {
    Q_OBJECT
public:
    bool cancelled = false;
Q_SIGNALS:
    void cancelRequested();
};

// Cancels the requests that carry it. Copies share one state, so the caller keeps a copy and hands one to each
// request; a request that carries an already cancelled token fails at once without being sent.
class CancelToken {
public:
    CancelToken();

    void cancel();
    bool isCancelled() const { return m_state->cancelled; }
    CancelTokenState *state() const { return m_state.get(); }

private:
    std::shared_ptr<CancelTokenState> m_state;
};
