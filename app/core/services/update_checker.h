#pragma once

#include <QString>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <optional>

class ApiClient;
class AppInfo;
class UpdateDialogPresenter;
class UrlLauncher;

// Once per run: asks the service for the newest version and, when it is newer than the running one, says so in a
// dialog. Every failure is silent.
class UpdateChecker {
public:
    struct Dependencies {
        ApiClient *client = nullptr;
        const AppInfo *appInfo = nullptr;
        UrlLauncher *launcher = nullptr;
        QString downloadUrl;
        bool storePlatform = false;
        std::chrono::milliseconds limit{5000};
    };

    // The presenter must outlive the check (the shell awaits it before its next step).
    static QCoro::Task<> check(UpdateDialogPresenter *context);
    static QCoro::Task<> check(UpdateDialogPresenter *context, Dependencies deps);

    static bool _isNewer(const QString &latest, const QString &current);
    static std::array<int, 3> _parse(const QString &version);
    // The "latest_version" text of the /api/app-version answer; none when the body is no object or the value no text.
    static std::optional<QString> _latestVersionOf(const nlohmann::ordered_json &body);
    static QString _messageFor(const QString &current, bool storePlatform);
    static void _openDownloadPage(UrlLauncher *launcher, const QString &downloadUrl);

    // Tests start each case as a fresh run.
    static void resetForTesting();

private:
    static bool s_checked;
};
