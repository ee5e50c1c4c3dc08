#include "features/qbank/presentation/quiz_route.h"

#include "core/ui/dialog_host.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"

#include <QPointer>

QCoro::Task<std::optional<QVariant>> pushQuizDismissingLoader(Navigator *navigator, DialogHost *dialogs,
                                                              QVariantMap quizScreen)
{
    if (!navigator)
        co_return std::nullopt;
    if (dialogs && dialogs->count() > 0) {
        const int topmost = dialogs->index(dialogs->count() - 1).data(DialogHost::IdRole).toInt();
        dialogs->close(topmost);
    } else {
        navigator->pop();
    }
    const QVariantMap properties = quizRouteProperties(navigator->screenUrl(QStringLiteral("QuizScreen")), quizScreen);
    // Named first: GCC 12 mishandles temporaries inside a co_await expression.
    QPointer<NavResult> pushed = navigator->push(quizRouteName(), properties);
    std::optional<QVariant> answer = co_await NavResult::wait(pushed);
    co_return answer;
}
