#include "core/ui/nav_result.h"

#include <QCoroSignal>

NavResult::NavResult(QObject *parent)
    : QObject(parent)
{
}

void NavResult::complete(std::optional<QVariant> answer)
{
    if (m_done)
        return;
    m_done = true;
    m_answer = std::move(answer);
    Q_EMIT completed();
}

QCoro::Task<std::optional<QVariant>> NavResult::wait(QPointer<NavResult> result)
{
    if (!result)
        co_return std::nullopt;
    if (!result->isDone())
        co_await qCoro(result.data(), &NavResult::completed);
    if (!result)
        co_return std::nullopt;
    co_return result->answer();
}
