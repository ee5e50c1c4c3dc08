/*
 * Compares the running version with the one the service names and shows a dialog when the
 * service's is higher. The one-argument check gathers the platform's dependencies and hands them
 * to the other overload, which makes the request, decides and shows the dialog. They share
 * s_checked, which is set whatever the outcome, so a failed attempt is not repeated in the same
 * run.
 */
#include "core/services/update_checker.h"

#include "core/api/api_client.h"
#include "core/config/build_info.h"
#include "core/config/build_settings.h"
#include "core/platform/platform_services.h"
#include "core/services/update_dialog_presenter.h"
#include "core/util/log.h"
#include "core/util/request_deadline.h"

#include <QStringList>
#include <QUrl>

bool UpdateChecker::s_checked = false;

void UpdateChecker::resetForTesting()
{
    s_checked = false;
}

std::array<int, 3> UpdateChecker::_parse(const QString &version)
{
    std::array<int, 3> parts{0, 0, 0};
    const QStringList pieces = version.split(u'.');
    for (qsizetype i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const int value = pieces.at(i).trimmed().toInt(&ok);
        parts[i] = ok ? value : 0;
    }
    return parts;
}

std::optional<QString> UpdateChecker::_latestVersionOf(const nlohmann::ordered_json &body)
{
    if (!body.is_object())
        return std::nullopt;
    const auto found = body.find("latest_version");
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

bool UpdateChecker::_isNewer(const QString &latest, const QString &current)
{
    const auto a = _parse(latest);
    const auto b = _parse(current);
    for (int i = 0; i < 3; ++i) {
        // The first differing part decides. For 1.10.0 against 1.9.5 that is 10 against 9, so the
        // former is newer, although it would sort lower as text.
        if (a[i] != b[i])
            return a[i] > b[i];
    }
    return false;
}

QString UpdateChecker::_messageFor(const QString &current, bool storePlatform)
{
    const QString where = storePlatform ? QStringLiteral("Please go to the App Store and update your app")
                                        : QStringLiteral("Please download and install the latest version from the "
                                                         "download link");
    return u"A new version of Torvane is available. You are on version " + current + u".\n\n" + where +
           u" to keep getting new features and fixes.";
}

void UpdateChecker::_openDownloadPage(UrlLauncher *launcher, const QString &downloadUrl)
{
    const QUrl url(downloadUrl);
    if (!launcher || downloadUrl.isEmpty() || !url.isValid()) {
        logLine("UPDATE", QStringLiteral("no download page to open"));
        return;
    }
    if (!launcher->openUrl(url, UrlLauncher::Mode::SystemBrowser))
        logLine("UPDATE", QStringLiteral("the download page could not be opened"));
}

QCoro::Task<> UpdateChecker::check(UpdateDialogPresenter *context)
{
    Dependencies deps;
    deps.appInfo = PlatformServices::instance().appInfo();
    deps.launcher = PlatformServices::instance().urlLauncher();
    deps.downloadUrl = QString::fromUtf8(BuildSettings::downloadUrl);
    deps.storePlatform = BuildSettings::storePlatform;
    if (s_checked)
        co_return;
    try {
        deps.client = &ApiClient::instance();
    } catch (const std::exception &e) {
        // The other overload, which normally sets the flag, is not reached on this path.
        s_checked = true;
        logLine("UPDATE", u"no client: " + QString::fromUtf8(e.what()));
        co_return;
    }
    co_await check(context, std::move(deps));
}

QCoro::Task<> UpdateChecker::check(UpdateDialogPresenter *context, Dependencies deps)
{
    if (s_checked)
        co_return;
    // Set before the first suspension, so a second check started while the request is running
    // returns at once.
    s_checked = true;
    if (!deps.client || !context)
        co_return;

    const QString current = deps.appInfo ? deps.appInfo->version() : BuildInfo::version();
    // The deadline lives in the coroutine frame across the request, and its token cancels the
    // request once the limit has passed. Afterwards passed() lets the log tell a timeout from
    // other failures.
    RequestDeadline deadline(deps.limit);
    RequestOptions options;
    options.cancel = deadline.token();
    const QString path = QStringLiteral("/api/app-version");
    const ApiResult<ApiResponse> answer = co_await deps.client->get(path, options);
    if (!answer) {
        logLine("UPDATE",
                u"check failed (" + (deadline.passed() ? QStringLiteral("timeout") : answer.error->code) + u')');
        co_return;
    }
    // The status is not examined: any answer that names a version counts.
    const std::optional<QString> named = _latestVersionOf(answer.data->json);
    if (!named)
        co_return;
    const QString latest = *named;
    // The screen may have closed while the request was running, so isShown is asked after the
    // answer, right before the dialog is built.
    if (latest.isEmpty() || !_isNewer(latest, current) || !context->isShown())
        co_return;

    UpdateDialog dialog;
    dialog.title = QStringLiteral("Update Available");
    dialog.text = _messageFor(current, deps.storePlatform);
    if (deps.storePlatform)
        dialog.buttons = {QStringLiteral("OK")};
    else
        dialog.buttons = {QStringLiteral("Later"), QStringLiteral("Update")};
    const std::optional<int> pressed = co_await context->show(dialog);
    // Index 1 is "Update" in the two-button dialog. A click outside gives no index, which compares
    // unequal to 1 and so acts like "Later".
    if (!deps.storePlatform && pressed == 1)
        _openDownloadPage(deps.launcher, deps.downloadUrl);
}
