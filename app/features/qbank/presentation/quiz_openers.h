#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <QCoroTask>

#include <optional>
#include <type_traits>

// The navigator's name of the quiz route and the page it is registered with.
inline QString quizRouteName()
{
    return QStringLiteral("QuizRoute");
}

inline QUrl quizRouteUrl()
{
    return QUrl(QStringLiteral("qrc:/Torvane/features/qbank/presentation/QuizRoute.qml"));
}

// What the quiz route is pushed with: the quiz screen's page and its arguments, handed on unchanged.
inline QVariantMap quizRouteProperties(const QUrl &screen, const QVariantMap &arguments)
{
    return {{QStringLiteral("screen"), screen}, {QStringLiteral("screenProperties"), arguments}};
}

// Closes the top route (the opener's loading dialog) without a result and pushes the quiz route on the same
// navigator. Completes when the quiz route leaves the stack, with what it was popped with.
// Written against the navigator's interface: push(name, properties) giving a result object with a static
// wait(QPointer), and pop().
// TODO(issue 7): a plain function over Navigator once the navigator is on this branch.
template<typename Nav>
QCoro::Task<std::optional<QVariant>> pushQuizDismissingLoader(Nav *navigator, QUrl screen, QVariantMap arguments)
{
    if (!navigator)
        co_return std::nullopt;
    navigator->pop();
    auto *pushed = navigator->push(quizRouteName(), quizRouteProperties(screen, arguments));
    using Result = std::remove_pointer_t<decltype(pushed)>;
    // Named first: GCC 12 mishandles temporaries inside a co_await expression.
    QPointer<Result> result(pushed);
    std::optional<QVariant> answer = co_await Result::wait(result);
    co_return answer;
}
