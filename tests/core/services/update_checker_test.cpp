#include "core/services/update_checker.h"
#include "core/services/update_dialog_presenter.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

#include "../auth/session_rig.h"
#include "support/fakes/fixed_app_info.h"
#include "support/fakes/recording_url_launcher.h"

namespace {
TEST(UpdateCheckerTest, ParseReadsThreeWholeNumbers)
{
    const struct {
        QString text;
        std::array<int, 3> parts;
    } cases[] = {
        {QStringLiteral("1.4.0"), {1, 4, 0}}, {QStringLiteral("2.1"), {2, 1, 0}},
        {QStringLiteral("1.x.3"), {1, 0, 3}}, {QStringLiteral("1.4.0.1"), {1, 4, 0}},
        {QStringLiteral(""), {0, 0, 0}},      {QStringLiteral("10.20.30"), {10, 20, 30}},
        {QStringLiteral("1..2"), {1, 0, 2}},  {QStringLiteral("v1.2.3"), {0, 2, 3}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UpdateChecker::_parse(c.text), c.parts) << qPrintable(c.text);
}

TEST(UpdateCheckerTest, NewerComparesNumberByNumber)
{
    const struct {
        const char *latest;
        const char *current;
        bool newer;
    } cases[] = {
        {"1.10.0", "1.4.0", true}, {"1.4", "1.4.0", false},  {"1.4.0.1", "1.4.0", false}, {"1.9.9", "2.0.0", false},
        {"2.0.0", "1.9.9", true},  {"1.4.1", "1.4.0", true}, {"1.4.0", "1.4.1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UpdateChecker::_isNewer(QString::fromLatin1(c.latest), QString::fromLatin1(c.current)), c.newer)
            << c.latest << " vs " << c.current;
}

TEST(UpdateCheckerTest, MessageNamesWhereToGet)
{
    EXPECT_EQ(UpdateChecker::_messageFor(QStringLiteral("1.4.0"), false),
              QStringLiteral("A new version of Torvane is available. You are on version 1.4.0.\n\nPlease download and "
                             "install the latest version from the download link to keep getting new features and "
                             "fixes."));
    EXPECT_EQ(UpdateChecker::_messageFor(QStringLiteral("1.4.0"), true),
              QStringLiteral("A new version of Torvane is available. You are on version 1.4.0.\n\nPlease go to the App "
                             "Store and update your app to keep getting new features and fixes."));
}

// Shows nothing; answers with a scripted button on a later turn.
class FakePresenter : public UpdateDialogPresenter {
public:
    bool shown = true;
    std::optional<int> press;
    QList<UpdateDialog> dialogs;

    bool isShown() const override { return shown; }
    QCoro::Task<std::optional<int>> show(UpdateDialog dialog) override
    {
        dialogs.append(dialog);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return press;
    }
};

class UpdateCheckTest : public SessionRig {
public:
    void SetUp() override
    {
        SessionRig::SetUp();
        UpdateChecker::resetForTesting();
        appInfo.versionText = QStringLiteral("1.4.0");
    }
    void TearDown() override
    {
        UpdateChecker::resetForTesting();
        SessionRig::TearDown();
    }

    UpdateChecker::Dependencies deps(bool store = false)
    {
        UpdateChecker::Dependencies d;
        d.client = client.get();
        d.appInfo = &appInfo;
        d.launcher = &launcher;
        d.downloadUrl = QStringLiteral("https://downloads.example/torvane");
        d.storePlatform = store;
        d.limit = std::chrono::milliseconds(300);
        return d;
    }

    void serveVersion(const QByteArray &body, int status = 200)
    {
        scriptBoth("GET", QStringLiteral("/api/app-version"), answer(status, body));
    }

    FixedAppInfo appInfo;
    RecordingUrlLauncher launcher;
    FakePresenter presenter;
};

TEST_F(UpdateCheckTest, NewerVersionOffersTheDownloadPage)
{
    serveVersion(R"({"latest_version":"1.10.0"})");
    presenter.press = 1;
    waitFor(UpdateChecker::check(&presenter, deps()));
    ASSERT_EQ(presenter.dialogs.size(), 1);
    EXPECT_EQ(presenter.dialogs[0].title, QStringLiteral("Update Available"));
    EXPECT_EQ(presenter.dialogs[0].buttons, QStringList({QStringLiteral("Later"), QStringLiteral("Update")}));
    EXPECT_EQ(presenter.dialogs[0].text, UpdateChecker::_messageFor(QStringLiteral("1.4.0"), false));
    ASSERT_EQ(launcher.urls().size(), 1);
    EXPECT_EQ(launcher.urls()[0].url, QUrl(QStringLiteral("https://downloads.example/torvane")));
    EXPECT_EQ(launcher.urls()[0].mode, UrlLauncher::Mode::SystemBrowser);
}

TEST_F(UpdateCheckTest, LaterOrAClickOutsideOpensNothing)
{
    serveVersion(R"({"latest_version":"2.0.0"})");
    for (const std::optional<int> press : {std::optional<int>(0), std::optional<int>()}) {
        UpdateChecker::resetForTesting();
        presenter.press = press;
        waitFor(UpdateChecker::check(&presenter, deps()));
    }
    EXPECT_EQ(presenter.dialogs.size(), 2);
    EXPECT_TRUE(launcher.urls().isEmpty());
}

TEST_F(UpdateCheckTest, StorePlatformHasOneButton)
{
    serveVersion(R"({"latest_version":"1.5"})");
    presenter.press = 0;
    waitFor(UpdateChecker::check(&presenter, deps(true)));
    ASSERT_EQ(presenter.dialogs.size(), 1);
    EXPECT_EQ(presenter.dialogs[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(presenter.dialogs[0].text.contains(QStringLiteral("App Store")));
    EXPECT_TRUE(launcher.urls().isEmpty());
}

TEST_F(UpdateCheckTest, NoDialogCases)
{
    const struct {
        const char *name;
        QByteArray body;
        int status;
        bool screenShown;
    } cases[] = {
        {"equal", R"({"latest_version":"1.4"})", 200, true},
        {"fourthPiece", R"({"latest_version":"1.4.0.1"})", 200, true},
        {"older", R"({"latest_version":"1.3.9"})", 200, true},
        {"absent", R"({"ok":true})", 200, true},
        {"empty", R"({"latest_version":""})", 200, true},
        {"notText", R"({"latest_version":2})", 200, true},
        {"notAnObject", R"(["2.0.0"])", 200, true},
        {"screenGone", R"({"latest_version":"9.0.0"})", 200, false},
        {"serverError", R"({"latest_version":"9.0.0"})", 500, true},
    };
    for (const auto &c : cases) {
        UpdateChecker::resetForTesting();
        serveVersion(c.body, c.status);
        presenter.shown = c.screenShown;
        waitFor(UpdateChecker::check(&presenter, deps()));
        EXPECT_TRUE(presenter.dialogs.isEmpty()) << c.name;
    }
}

TEST_F(UpdateCheckTest, AnyStatusThatNamesAVersionCounts)
{
    serveVersion(R"({"latest_version":"1.5.0"})", 404);
    waitFor(UpdateChecker::check(&presenter, deps()));
    EXPECT_EQ(presenter.dialogs.size(), 1);
}

TEST_F(UpdateCheckTest, RunsOncePerProcessEvenAfterATimeout)
{
    primary.setFault(StudyFault::NeverAnswer);
    fallback.setFault(StudyFault::NeverAnswer);
    waitFor(UpdateChecker::check(&presenter, deps()), std::chrono::seconds(3));
    EXPECT_TRUE(presenter.dialogs.isEmpty());
    primary.setFault(StudyFault::None);
    fallback.setFault(StudyFault::None);
    serveVersion(R"({"latest_version":"9.0.0"})");
    primary.clearReceived();
    waitFor(UpdateChecker::check(&presenter, deps()));
    EXPECT_TRUE(presenter.dialogs.isEmpty());
    EXPECT_EQ(requestsTo(QStringLiteral("/api/app-version")), 0) << "no second attempt in this run";
}

TEST_F(UpdateCheckTest, TheDemoServiceNamesAVersion)
{
    signIn();
    const auto answer = waitFor(client->get(QStringLiteral("/api/app-version")));
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_TRUE(answer->data->json.contains("latest_version"));
}
} // namespace
