#include "support/fakes/recording_crash_reporter.h"

void RecordingCrashReporter::init(const CrashReporterOptions &options)
{
    m_options = options;
}

void RecordingCrashReporter::captureException(const QString &message, const QString &stack,
                                              const QMap<QString, QString> &tags)
{
    record(QStringLiteral("exception"), message, stack, tags);
}

void RecordingCrashReporter::captureMessage(const QString &message, const QMap<QString, QString> &tags)
{
    record(QStringLiteral("message"), message, QString(), tags);
}

void RecordingCrashReporter::setUser(const QString &id, const QString &email)
{
    if (email.isEmpty())
        m_user.reset();
    else
        m_user = User{id, email};
}

void RecordingCrashReporter::record(const QString &type, const QString &message, const QString &stack,
                                    const QMap<QString, QString> &tags)
{
    QMap<QString, QString> merged = m_tags;
    for (auto it = tags.constBegin(); it != tags.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    m_reports.append({CrashReport{type, message, stack, merged}, m_user});
}
