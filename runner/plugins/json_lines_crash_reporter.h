#pragma once

#include "core/platform/crash_reporter.h"

#include <QNetworkAccessManager>
#include <QObject>

#include <nlohmann/json.hpp>

// Crash and error reports of our own: each report is one JSON line appended to crash_reports/reports.jsonl under the
// application-support folder (the newest reports kept within a size bound) and, when an endpoint is set, posted to it
// as JSON without waiting for the answer. Error reports are never sampled away; the sample rate is for traces.
class JsonLinesCrashReporter : public QObject, public CrashReporter {
    Q_OBJECT
public:
    explicit JsonLinesCrashReporter(QObject *parent = nullptr);

    void init(const CrashReporterOptions &options) override;
    void captureException(const QString &message, const QString &stack, const QMap<QString, QString> &tags) override;
    void captureMessage(const QString &message, const QMap<QString, QString> &tags) override;
    void setUser(const QString &id, const QString &email) override;
    void setTag(const QString &name, const QString &value) override;
    void removeTag(const QString &name) override;

    static QString reportsFilePath();
    // The file is cut back to its newest lines once it grows past this.
    void setMaxFileBytes(qint64 bytes) { m_maxFileBytes = bytes; }

private:
    void capture(const QString &type, const QString &message, const QString &stack, const QMap<QString, QString> &tags);
    void append(const nlohmann::ordered_json &report);
    void post(const nlohmann::ordered_json &report);

    CrashReporterOptions m_options;
    QMap<QString, QString> m_tags;
    QString m_userId;
    QString m_userEmail;
    qint64 m_maxFileBytes = 1024 * 1024;
    bool m_writeFailureLogged = false;
    bool m_sendFailureLogged = false;
    QNetworkAccessManager m_network;
};
