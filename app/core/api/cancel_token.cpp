#include "core/api/cancel_token.h"

CancelToken::CancelToken()
    : m_state(std::make_shared<CancelTokenState>())
{
}

void CancelToken::cancel()
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    Q_EMIT m_state->cancelRequested();
}
