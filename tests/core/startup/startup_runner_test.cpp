/*
 * Runs StartupRunner over small coroutine steps and checks which steps ran, which were listed as
 * failed and what the crash reporter received. A step can fail by returning a text, by throwing or
 * by outlasting the runner's limit; in these cases the failure becomes a report tagged
 * startup_step and the following steps still run. The first test reads its reports back from the
 * JSON lines file, the second uses a recording reporter to follow a step that ends after its
 * runner is gone, and the last runs the app's own preference steps on a fake platform.
 */
#include "core/app_main.h"
#include "core/platform/platform_services.h"
#include "core/startup/startup_runner.h"
#include "core/state/theme_provider.h"

#include <QFile>
#include <QTimer>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugins/json_lines_crash_reporter.h"
#include "support/fakes/fake_platform.h"
#include "support/wait_for.h"

namespace {
// An empty optional means the step went well. The name is taken by value so that the coroutine
// frame owns its copy, while the list stays with the test and must outlive the task.
QCoro::Task<std::optional<QString>> succeeds(QStringList *ran, QString name)
{
    ran->append(name);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> failsWith(QStringList *ran, QString name, QString failure)
{
    ran->append(name);
    co_return failure;
}

QCoro::Task<std::optional<QString>> throws(QStringList *ran, QString name)
{
    ran->append(name);
    throw std::runtime_error("the database file is damaged");
    // Never reached, yet needed: the co_return makes this function a coroutine. Without it the
    // exception would leave the plain call instead of being delivered through the task.
    co_return std::nullopt;
}

// Finishes after `ms`, then fails when `failLate` is set; `finished` tells the test it ended.
QCoro::Task<std::optional<QString>> slow(std::shared_ptr<bool> finished, int ms, bool failLate)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    *finished = true;
    // The flag is set before the throw, so a test that sees it true knows the step has ended but
    // not yet that its failure was reported.
    if (failLate)
        throw std::runtime_error("late failure");
    co_return std::nullopt;
}

// Gives one JSON object per line of the report file, in file order, or an empty vector when the
// file can't be opened. A line that isn't valid JSON makes parse throw, which fails the calling
// test.
std::vector<nlohmann::json> reportLines()
{
    QFile file(JsonLinesCrashReporter::reportsFilePath());
    std::vector<nlohmann::json> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // A file that ends in a newline leaves an empty last piece after the split, and parse
        // would throw on it.
        if (!line.trimmed().isEmpty())
            lines.push_back(nlohmann::json::parse(line.toStdString()));
    }
    return lines;
}

TEST(StartupRunnerTest, AFailedStepIsInTheCrashReportFileWithItsTagAndTheNextStepRuns)
{
    JsonLinesCrashReporter reporter;
    reporter.init(CrashReporterOptions{});
    StartupRunner runner(&reporter, std::chrono::milliseconds(2000));
    QStringList ran;
    ASSERT_TRUE(waitFor(runner.run({
        {QStringLiteral("session"), [&ran] { return succeeds(&ran, QStringLiteral("session")); }},
        {QStringLiteral("offline_db"), [&ran] { return throws(&ran, QStringLiteral("offline_db")); }},
        {QStringLiteral("theme_prefs"),
         [&ran] { return failsWith(&ran, QStringLiteral("theme_prefs"), QStringLiteral("keychain locked")); }},
        {QStringLiteral("quiz_prefs"), [&ran] { return succeeds(&ran, QStringLiteral("quiz_prefs")); }},
    })));

    EXPECT_EQ(ran, (QStringList{QStringLiteral("session"), QStringLiteral("offline_db"), QStringLiteral("theme_prefs"),
                                QStringLiteral("quiz_prefs")}));
    EXPECT_EQ(runner.failedSteps(), (QStringList{QStringLiteral("offline_db"), QStringLiteral("theme_prefs")}));
    const auto lines = reportLines();
    // Counts the whole file, so this holds only if no earlier reports are left in it. The two
    // successful steps add no line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["tags"]["startup_step"], "offline_db");
    EXPECT_EQ(lines[0]["message"], "the database file is damaged");
    EXPECT_FALSE(lines[0]["stack"].get<std::string>().empty());
    EXPECT_EQ(lines[1]["tags"]["startup_step"], "theme_prefs");
    EXPECT_EQ(lines[1]["message"], "keychain locked");
}

TEST(StartupRunnerTest, AStepPastItsLimitIsReportedTheNextStartsAndItsLateEndIsHarmless)
{
    RecordingCrashReporter reporter;
    QStringList ran;
    // Shared rather than a plain local, because the coroutine sets the flag about 300 ms after the
    // runner has given up on the step, and its frame needs the flag to be alive then. The reporter
    // is declared outside the inner block for the same reason.
    auto finished = std::make_shared<bool>(false);
    {
        StartupRunner runner(&reporter, std::chrono::milliseconds(100));
        ASSERT_TRUE(waitFor(runner.run({
            {QStringLiteral("offline_db"), [finished] { return slow(finished, 400, /*failLate=*/true); }},
            {QStringLiteral("theme_prefs"), [&ran] { return succeeds(&ran, QStringLiteral("theme_prefs")); }},
        })));
        // The limit is 100 ms and the step takes 400, so run() must come back while the step is
        // still waiting on its timer.
        EXPECT_FALSE(*finished);
        EXPECT_EQ(ran, QStringList{QStringLiteral("theme_prefs")});
        ASSERT_EQ(reporter.reports().size(), 1);
        EXPECT_EQ(reporter.reports().first().report.tags.value(QStringLiteral("startup_step")),
                  QStringLiteral("offline_db"));
        EXPECT_TRUE(reporter.reports().first().report.message.contains(QStringLiteral("timed out")));
    }
    // The runner is gone; the step ends later and its failure is still reported under its name.
    ASSERT_TRUE(waitUntil([&] { return *finished; }, std::chrono::seconds(3)));
    // A wait of its own, since the flag turns true just before the throw and the second report can
    // only follow it.
    ASSERT_TRUE(waitUntil([&] { return reporter.reports().size() == 2; }));
    EXPECT_EQ(reporter.reports().at(1).report.message, QStringLiteral("late failure"));
    EXPECT_EQ(reporter.reports().at(1).report.tags.value(QStringLiteral("startup_step")), QStringLiteral("offline_db"));
}

TEST(StartupRunnerTest, AFailedKeychainReportsEachPreferenceStepAndKeepsTheLightTheme)
{
    // The fakes go into the PlatformServices instance because App::startupSteps takes no arguments
    // through which they could be passed.
    FakePlatform fakes = installFakePlatform(PlatformServices::instance());
    fakes.secureStore->failEveryRead(SecureStoreError::Kind::Unavailable);
    StartupRunner runner(fakes.crashReporter, std::chrono::milliseconds(2000));
    QList<StartupRunner::Step> steps = App::startupSteps();
    QStringList names;
    for (const auto &s : steps)
        names.append(s.name);
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("session"), QStringLiteral("offline_db"), QStringLiteral("theme_prefs"),
                           QStringLiteral("quiz_prefs"), QStringLiteral("user_prefs")}));
    // Only the preference steps: the session step would build the process's HTTP client.
    steps.erase(steps.begin(), steps.begin() + 2);
    ASSERT_TRUE(waitFor(runner.run(steps)));

    QStringList tagged;
    for (const auto &r : fakes.crashReporter->reports())
        tagged.append(r.report.tags.value(QStringLiteral("startup_step")));
    // One report for each failed step, in running order: a keychain that fails every read neither
    // ends the run early nor reports a step twice.
    EXPECT_EQ(tagged,
              (QStringList{QStringLiteral("theme_prefs"), QStringLiteral("quiz_prefs"), QStringLiteral("user_prefs")}));
    EXPECT_FALSE(ThemeProvider::instance().isDark());
}
} // namespace
