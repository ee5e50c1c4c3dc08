#include "features/qbank/presentation/quiz_html_web_view_state.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "support/fakes/recording_tap_handler.h"
#include "support/fakes/recording_url_launcher.h"
#include "support/wait_for.h"

namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The state alone, without a page: the height filter on a clock the test sets, and the page's messages.
class QuizHtmlWebViewStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QuizPageServices services;
        services.baseUrl = [] { return u"https://study.example.com"_s; };
        services.launcher = [this] { return &launcher; };
        services.now = [this] { return clock; };
        state.setServices(std::move(services));
        state.setDevicePixelRatio(1);
    }

    // Commits a height through a large change.
    void commit(double h)
    {
        state._applyHeight(h);
        ASSERT_TRUE(waitUntil([&] { return state.height() == h; }));
    }

    qint64 clock = 0;
    RecordingUrlLauncher launcher;
    RecordingTapHandler handler;
    QuizHtmlWebViewState state;
};

TEST_F(QuizHtmlWebViewStateTest, StartsAtTheEstimatedHeight)
{
    state.setHtml(u"<p>x</p><img src=\"a.png\">"_s);
    EXPECT_DOUBLE_EQ(state.height(), 178.5);
    state.setFontScale(2.0);
    EXPECT_DOUBLE_EQ(state.height(), 2 * 15 * 1.55 * 2 + 12 + 120);
}

TEST_F(QuizHtmlWebViewStateTest, BoundsAndSnapsReportedHeights)
{
    commit(300);
    state._applyHeight(10);
    ASSERT_TRUE(waitUntil([&] { return state.height() == 32; }));
    state._applyHeight(25000);
    ASSERT_TRUE(waitUntil([&] { return state.height() == 20000; }));
    state.setDevicePixelRatio(2);
    state._applyHeight(100.3);
    ASSERT_TRUE(waitUntil([&] { return state.height() == 100.5; }));
}

TEST_F(QuizHtmlWebViewStateTest, IgnoresSmallChangesAndShrinksRightAfterALoad)
{
    commit(300);
    state._applyHeight(301.4);
    EXPECT_FALSE(state.pendingHeight());
    clock = 1000;
    state._loadFull();
    // Inside the 120 ms after a load a shrink of 3 px is ignored; growth is not.
    state._applyHeight(297);
    EXPECT_FALSE(state.pendingHeight());
    state._applyHeight(310);
    EXPECT_EQ(state.pendingHeight(), 310);
    ASSERT_TRUE(waitUntil([&] { return state.height() == 310; }));
    clock = 1121;
    state._applyHeight(307);
    EXPECT_EQ(state.pendingHeight(), 307);
    ASSERT_TRUE(waitUntil([&] { return state.height() == 307; }));

    // A shrink inside the window that no newer report replaces is applied when the window closes.
    state._loadFull();
    state._applyHeight(250);
    EXPECT_FALSE(state.pendingHeight());
    ASSERT_TRUE(waitUntil([&] { return state.height() == 250; }));
}

TEST_F(QuizHtmlWebViewStateTest, CommitsLargeChangesAtOnceAndDebouncesSmallOnes)
{
    commit(300);
    QSignalSpy heights(&state, &QuizHtmlWebViewState::heightChanged);
    // 30 px: on the next turn of the event loop.
    state._applyHeight(330);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(state.height(), 330);
    // 10 px, then a newer report within the 40 ms: only the newer one is committed.
    state._applyHeight(340);
    EXPECT_DOUBLE_EQ(state.height(), 330);
    state._applyHeight(345);
    ASSERT_TRUE(waitUntil([&] { return state.height() == 345; }));
    EXPECT_EQ(heights.count(), 2);
    // A repeat of the committed height does nothing.
    state._applyHeight(346);
    EXPECT_FALSE(state.pendingHeight());
}

TEST_F(QuizHtmlWebViewStateTest, HandsThePagesMessagesOn)
{
    QSignalSpy selected(&state, &QuizHtmlWebViewState::textSelected);
    QSignalSpy cleared(&state, &QuizHtmlWebViewState::selectionCleared);
    QSignalSpy marks(&state, &QuizHtmlWebViewState::highlightTap);
    QSignalSpy images(&state, &QuizHtmlWebViewState::imageTapped);
    QSignalSpy links(&state, &QuizHtmlWebViewState::tapUrl);
    for (const char *junk : {"", "not json", "[1]", "{\"type\":7}", "{\"type\":\"nothing\"}",
                             "{\"type\":\"selected\",\"text\":\"a\",\"start\":1,\"end\":2}",
                             "{\"type\":\"selected\",\"text\":\"renal\",\"start\":5,\"end\":5}",
                             "{\"type\":\"selected\",\"text\":\"renal\",\"start\":\"1\",\"end\":9}",
                             "{\"type\":\"hlClick\"}", "{\"type\":\"height\",\"h\":\"x\"}",
                             "{\"type\":\"openImage\",\"url\":\"data:image/png;base64,AA\"}", "{\"type\":\"openUrl\"}"})
        state._onJsMessage(QString::fromLatin1(junk));
    EXPECT_EQ(selected.count() + cleared.count() + marks.count() + images.count() + links.count(), 0);

    state._onJsMessage(u"{\"type\":\"selected\",\"text\":\"  renal artery \",\"start\":4,\"end\":18}"_s);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0), (QVariantList{u"renal artery"_s, 4, 18}));
    state._onJsMessage(u"{\"type\":\"selClear\"}"_s);
    EXPECT_EQ(cleared.count(), 1);
    state._onJsMessage(u"{\"type\":\"hlClick\",\"id\":\"42\"}"_s);
    ASSERT_EQ(marks.count(), 1);
    EXPECT_EQ(marks.at(0), (QVariantList{u"42"_s, u"yellow"_s}));

    // Without a tap handler the view's signals carry taps; with one, the handler gets them and its false answer
    // opens nothing.
    state._onJsMessage(u"{\"type\":\"openImage\",\"url\":\"https://study.example.com/media/1/a.png\"}"_s);
    EXPECT_EQ(images.count(), 1);
    state.setTapHandler(&handler);
    state._onJsMessage(u"{\"type\":\"openUrl\",\"url\":\"https://other.example.org/x\"}"_s);
    state._onJsMessage(u"{\"type\":\"openImage\",\"url\":\"https://study.example.com/media/1/a.png\"}"_s);
    state._onJsMessage(u"{\"type\":\"saveMedia\",\"url\":\"https://study.example.com/media/1/a.png\"}"_s);
    ASSERT_TRUE(waitUntil([&] { return handler.taps.size() == 2; }));
    EXPECT_EQ(handler.taps,
              (QStringList{u"https://other.example.org/x"_s, u"https://study.example.com/media/1/a.png"_s}));
    EXPECT_EQ(handler.saves, QStringList{u"https://study.example.com/media/1/a.png"_s});
    EXPECT_EQ(links.count(), 0);
    EXPECT_EQ(images.count(), 1);
    EXPECT_TRUE(launcher.urls().isEmpty());
}
} // namespace
