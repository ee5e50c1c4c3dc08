#pragma once

#include <QMap>
#include <QString>

#include "core/torvane_export.h"

struct CrashReporterOptions {
    QString environment = QStringLiteral("production");
    double tracesSampleRate = 0.2;
    QString endpoint; // empty: reports stay local
    QString release;  // "<version>+<build>"
};

// One captured failure. Tags hold the scope's tags merged with the report's own (the report's win).
struct CrashReport {
    QString type; // "exception" or "message"
    QString message;
    QString stack;
    QMap<QString, QString> tags;
};

// Crash and error reporting with tags, scopes and the signed-in user.
class TORVANE_EXPORT CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual void init(const CrashReporterOptions &options) = 0;
    virtual void captureException(const QString &message, const QString &stack, const QMap<QString, QString> &tags) = 0;
    virtual void captureMessage(const QString &message, const QMap<QString, QString> &tags) = 0;
    // An empty e-mail clears the user.
    virtual void setUser(const QString &id, const QString &email) = 0;
    // Tags that every later report carries until removed.
    virtual void setTag(const QString &name, const QString &value) = 0;
    virtual void removeTag(const QString &name) = 0;
};
