/*
 * Checks the coroutine that swaps a loader for the quiz and resumes its opener when the quiz
 * closes. The fixture sets up a navigator with a shell at the bottom and a dialog host beside it,
 * and openQuiz records the outcome through pointers. Each test starts the task, looks at the stack
 * while the task is suspended, then pops the quiz route and waits for the task to finish.
 */
#include "features/qbank/presentation/quiz_route.h"

#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"

#include "support/wait_for.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {
// The arguments are taken by value so that they live in the coroutine's own frame across the
// suspension. The two pointers must stay valid until the task is done.
QCoro::Task<> openQuiz(Navigator *navigator, DialogHost *dialogs, QVariantMap arguments,
                       std::optional<QVariant> *closedWith, bool *finished)
{
    *closedWith = co_await pushQuizDismissingLoader(navigator, dialogs, std::move(arguments));
    *finished = true;
}

class QuizOpenersTest : public ::testing::Test {
protected:
    QuizOpenersTest()
    {
        navigator.registerScreen(QStringLiteral("MainShell"), QUrl(QStringLiteral("qrc:/Shell.qml")));
        navigator.registerScreen(QStringLiteral("QuizScreen"), QUrl(QStringLiteral("qrc:/Quiz.qml")));
        navigator.registerScreen(quizRouteName(), quizRouteUrl());
        navigator.replaceAll(QStringLiteral("MainShell"));
    }

    QStringList screens() const
    {
        QStringList out;
        for (const auto &route : navigator.routes())
            out.append(route.screen);
        return out;
    }

    DialogHost dialogs;
    Navigator navigator{&dialogs};
    const QVariantMap arguments{{QStringLiteral("blockId"), QStringLiteral("b-7")}, {QStringLiteral("startIndex"), 2}};
};

// The loading dialog closes, the quiz route goes on top of the opener's screen with the quiz screen and its
// arguments unchanged, and the opener resumes only when the quiz route is closed, with what it was closed with.
TEST_F(QuizOpenersTest, ClosesTheLoadingDialogPushesTheRouteAndCompletesWhenItCloses)
{
    // The older alert lies under the progress dialog and must survive: only the topmost dialog is
    // closed.
    dialogs.showAlert({{QStringLiteral("title"), QStringLiteral("Older")}});
    dialogs.showProgress(QStringLiteral("Creating block…"));

    bool finished = false;
    std::optional<QVariant> closedWith;
    auto task = openQuiz(&navigator, &dialogs, arguments, &closedWith, &finished);

    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.openRequests().constFirst().title, QStringLiteral("Older"));
    EXPECT_EQ(screens(), (QStringList{QStringLiteral("MainShell"), quizRouteName()}));
    const QVariantMap pushed = navigator.routes().constLast().properties;
    EXPECT_EQ(pushed.value(QStringLiteral("screen")).toUrl(), QUrl(QStringLiteral("qrc:/Quiz.qml")));
    EXPECT_EQ(pushed.value(QStringLiteral("screenProperties")).toMap(), arguments);

    // Here the wait is meant to run out: after 30 ms the opener must still be suspended.
    EXPECT_FALSE(waitUntil([&finished] { return finished; }, std::chrono::milliseconds(30)));

    // Posted to the event loop so that the pop happens while waitFor is already waiting for the
    // task.
    QTimer::singleShot(0, &navigator, [this] { navigator.pop(QVariant(5)); });
    ASSERT_TRUE(waitFor(std::move(task)));
    EXPECT_TRUE(finished);
    ASSERT_TRUE(closedWith.has_value());
    EXPECT_EQ(closedWith->toInt(), 5);
    EXPECT_EQ(screens(), QStringList{QStringLiteral("MainShell")});
}

// A loader shown as a page of its own is popped instead; a quiz closed without a value gives none.
TEST_F(QuizOpenersTest, WithoutAnOpenDialogTheTopRouteIsPopped)
{
    navigator.registerScreen(QStringLiteral("Loader"), QUrl(QStringLiteral("qrc:/Loader.qml")));
    navigator.push(QStringLiteral("Loader"));

    bool finished = false;
    // Starts with a value, so the empty result at the end proves that the coroutine overwrote it.
    std::optional<QVariant> closedWith{QVariant(1)};
    auto task = openQuiz(&navigator, &dialogs, arguments, &closedWith, &finished);
    EXPECT_EQ(screens(), (QStringList{QStringLiteral("MainShell"), quizRouteName()}));

    QTimer::singleShot(0, &navigator, [this] { navigator.pop(); });
    ASSERT_TRUE(waitFor(std::move(task)));
    EXPECT_FALSE(closedWith.has_value());
}
} // namespace
