#include "plugins/json_lines_crash_reporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

#include "core/config/build_info.h"
#include "core/storage/app_paths.h"
#include "core/util/log.h"

#include <execinfo.h>

#include <cstdlib>

namespace {
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Where the caller gives no stack, the stack of the capture itself.
QString currentStack()
{
    void *frames[48];
    const int count = backtrace(frames, 48);
    char **symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    QStringList lines;
    // The first frames are this function and the reporter's own.
    for (int i = 3; i < count; ++i)
        lines.append(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return lines.join(u'\n');
}
} // namespace

JsonLinesCrashReporter::JsonLinesCrashReporter(QObject *parent)
    : QObject(parent)
{
    m_options.release = BuildInfo::version() + u'+' + BuildInfo::buildNumber();
    m_options.endpoint = BuildInfo::crashEndpoint();
}

QString JsonLinesCrashReporter::reportsFilePath()
{
    return AppPaths::applicationSupport() + QStringLiteral("/crash_reports/reports.jsonl");
}

void JsonLinesCrashReporter::init(const CrashReporterOptions &options)
{
    m_options = options;
    if (m_options.release.isEmpty())
        m_options.release = BuildInfo::version() + u'+' + BuildInfo::buildNumber();
    m_sendFailureLogged = false;
}

void JsonLinesCrashReporter::captureException(const QString &message, const QString &stack,
                                              const QMap<QString, QString> &tags)
{
    capture(QStringLiteral("exception"), message, stack, tags);
}

void JsonLinesCrashReporter::captureMessage(const QString &message, const QMap<QString, QString> &tags)
{
    capture(QStringLiteral("message"), message, QString(), tags);
}

void JsonLinesCrashReporter::setUser(const QString &id, const QString &email)
{
    if (email.isEmpty()) {
        m_userId.clear();
        m_userEmail.clear();
        return;
    }
    m_userId = id;
    m_userEmail = email;
}

void JsonLinesCrashReporter::setTag(const QString &name, const QString &value)
{
    m_tags.insert(name, value);
}

void JsonLinesCrashReporter::removeTag(const QString &name)
{
    m_tags.remove(name);
}

void JsonLinesCrashReporter::capture(const QString &type, const QString &message, const QString &stack,
                                     const QMap<QString, QString> &tags)
{
    QMap<QString, QString> merged = m_tags;
    for (auto it = tags.constBegin(); it != tags.constEnd(); ++it)
        merged.insert(it.key(), it.value());

    nlohmann::ordered_json report;
    report["time"] = utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    report["type"] = utf8(type);
    report["message"] = utf8(message);
    report["stack"] = utf8(stack.isEmpty() ? currentStack() : stack);
    nlohmann::ordered_json tagObject = nlohmann::ordered_json::object();
    for (auto it = merged.constBegin(); it != merged.constEnd(); ++it)
        tagObject[utf8(it.key())] = utf8(it.value());
    report["tags"] = tagObject;
    if (m_userEmail.isEmpty())
        report["user"] = nullptr;
    else
        report["user"] = {{"id", utf8(m_userId)}, {"email", utf8(m_userEmail)}};
    report["environment"] = utf8(m_options.environment);
    report["release"] = utf8(m_options.release);
    report["os"] = "linux";

    append(report);
    if (!m_options.endpoint.isEmpty())
        post(report);
}

void JsonLinesCrashReporter::append(const nlohmann::ordered_json &report)
{
    const QString path = reportsFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray line = QByteArray::fromStdString(report.dump()) + '\n';
    auto logFailure = [this](const QString &why) {
        if (m_writeFailureLogged)
            return;
        m_writeFailureLogged = true;
        logLine("CRASH", QStringLiteral("report not written: ") + why);
    };
    if (!AppPaths::ensurePrivateDir(folder)) {
        logFailure(QStringLiteral("no folder"));
        return;
    }

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        logFailure(file.errorString());
        return;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const bool written = file.write(line) == line.size();
    const qint64 size = file.size();
    file.close();
    if (!written) {
        logFailure(file.errorString());
        return;
    }
    if (size <= m_maxFileBytes)
        return;

    // Keep the newest whole lines that fit.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray all = file.readAll();
    file.close();
    qsizetype start = all.size() - m_maxFileBytes;
    if (start > 0) {
        const qsizetype newline = all.indexOf('\n', start - 1);
        start = newline < 0 ? all.size() : newline + 1;
    }
    QSaveFile trimmed(path);
    if (!trimmed.open(QIODevice::WriteOnly)) {
        logFailure(trimmed.errorString());
        return;
    }
    trimmed.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    trimmed.write(all.constData() + qMax<qsizetype>(start, 0), all.size() - qMax<qsizetype>(start, 0));
    if (!trimmed.commit())
        logFailure(trimmed.errorString());
}

void JsonLinesCrashReporter::post(const nlohmann::ordered_json &report)
{
    const QUrl url(m_options.endpoint);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        if (!m_sendFailureLogged) {
            m_sendFailureLogged = true;
            logLine("CRASH", QStringLiteral("the report endpoint is not an http(s) address"));
        }
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(15000);
    QNetworkReply *reply = m_network.post(request, QByteArray::fromStdString(report.dump()));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError || m_sendFailureLogged)
            return;
        m_sendFailureLogged = true;
        // The error text names the address, which may carry the service's key.
        logLine("CRASH", QStringLiteral("report not sent: network error %1").arg(int(reply->error())));
    });
}
