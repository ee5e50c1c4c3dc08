#pragma once

#include "core/platform/crash_reporter.h"

#include <QList>
#include <optional>

// Keeps every report in memory with the scope's tags merged in, as the real reporter would send it.
class RecordingCrashReporter : public CrashReporter {
public:
    struct User {
        QString id;
        QString email;
    };
    struct Recorded {
        CrashReport report;
        std::optional<User> user;
    };

    void init(const CrashReporterOptions &options) override;
    void captureException(const QString &message, const QString &stack, const QMap<QString, QString> &tags) override;
    void captureMessage(const QString &message, const QMap<QString, QString> &tags) override;
    void setUser(const QString &id, const QString &email) override;
    void setTag(const QString &name, const QString &value) override { m_tags.insert(name, value); }
    void removeTag(const QString &name) override { m_tags.remove(name); }

    std::optional<CrashReporterOptions> options() const { return m_options; }
    const QList<Recorded> &reports() const { return m_reports; }
    std::optional<User> user() const { return m_user; }
    QMap<QString, QString> scopeTags() const { return m_tags; }

private:
    void record(const QString &type, const QString &message, const QString &stack, const QMap<QString, QString> &tags);

    std::optional<CrashReporterOptions> m_options;
    QList<Recorded> m_reports;
    std::optional<User> m_user;
    QMap<QString, QString> m_tags;
};
