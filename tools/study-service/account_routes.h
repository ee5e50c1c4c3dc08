#pragma once

#include <QString>

class StudyBackend;

// The account routes of the demo service: the newest released version ("/api/app-version") and the request to
// delete the account ("/api/account/delete-request": GET reads the pending request, POST with the account's
// password makes one, DELETE withdraws it). Pending requests live as long as the backend's process.
class AccountRoutes {
public:
    struct Options {
        QString latestVersion = QStringLiteral("1.0.0");
        int waitingDays = 14;
    };

    static void install(StudyBackend &backend, Options options);
    static void install(StudyBackend &backend) { install(backend, Options{}); }
    // From now on "/api/app-version" announces this version (a newer one than the app's brings its update dialog).
    static void setLatestVersion(StudyBackend &backend, const QString &version);
};
