#include "features/qbank/presentation/quiz_openers.h"

#include "support/wait_for.h"

#include <QObject>
#include <QTimer>

#include <QCoroSignal>

#include <gtest/gtest.h>

namespace {
// The navigator's interface as the openers use it: a result object per pushed route that completes once.
class FakeRouteResult : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void complete(std::optional<QVariant> answer)
    {
        m_answer = std::move(answer);
        m_done = true;
        Q_EMIT completed();
    }
    static QCoro::Task<std::optional<QVariant>> wait(QPointer<FakeRouteResult> result)
    {
        if (result && !result->m_done)
            co_await qCoro(result.data(), &FakeRouteResult::completed);
        co_return result ? result->m_answer : std::nullopt;
    }

Q_SIGNALS:
    void completed();

private:
    bool m_done = false;
    std::optional<QVariant> m_answer;
};

struct FakeNavigator {
    QStringList log;
    QVariantMap pushedProperties;
    QPointer<FakeRouteResult> top;
    QObject owner;

    FakeRouteResult *push(const QString &screen, const QVariantMap &properties)
    {
        log.append(QStringLiteral("push ") + screen);
        pushedProperties = properties;
        top = new FakeRouteResult(&owner);
        return top;
    }
    void pop() { log.append(QStringLiteral("pop")); }
};

QCoro::Task<> openQuiz(FakeNavigator *navigator, QUrl screen, QVariantMap arguments,
                       std::optional<QVariant> *closedWith, bool *finished)
{
    *closedWith = co_await pushQuizDismissingLoader(navigator, std::move(screen), std::move(arguments));
    *finished = true;
}

// The loading dialog goes first, then the quiz route with the screen and its arguments unchanged; the opener
// resumes only when the quiz route is closed, with what it was closed with.
TEST(QuizOpenersTest, DismissesTheLoaderPushesTheRouteAndCompletesWhenItCloses)
{
    FakeNavigator navigator;
    const QUrl screen(QStringLiteral("qrc:/Torvane/features/qbank/screens/QuizScreen.qml"));
    const QVariantMap arguments{{QStringLiteral("blockId"), QStringLiteral("b-7")}, {QStringLiteral("startIndex"), 2}};

    bool finished = false;
    std::optional<QVariant> closedWith;
    auto task = openQuiz(&navigator, screen, arguments, &closedWith, &finished);

    EXPECT_EQ(navigator.log, (QStringList{QStringLiteral("pop"), QStringLiteral("push QuizRoute")}));
    EXPECT_EQ(navigator.pushedProperties.value(QStringLiteral("screen")).toUrl(), screen);
    EXPECT_EQ(navigator.pushedProperties.value(QStringLiteral("screenProperties")).toMap(), arguments);
    ASSERT_TRUE(navigator.top);

    // Still waiting while the quiz is shown.
    EXPECT_FALSE(waitUntil([&finished] { return finished; }, std::chrono::milliseconds(30)));

    QTimer::singleShot(0, navigator.top.data(), [&navigator] { navigator.top->complete(QVariant(5)); });
    ASSERT_TRUE(waitFor(std::move(task)));
    EXPECT_TRUE(finished);
    ASSERT_TRUE(closedWith.has_value());
    EXPECT_EQ(closedWith->toInt(), 5);
}
} // namespace

#include "quiz_openers_test.moc"
