/*
 * Registers HTTP handlers on a StudyBackend that report the latest app version and let a signed-in
 * account request, check or cancel its deletion. The deletion handlers share one in-memory table:
 * POST records an entry, GET reports it and DELETE removes it. Entries are lost when the process
 * ends.
 */
#include "account_routes.h"

#include <QDateTime>
#include <QHash>

#include <memory>

#include "study_backend.h"

namespace {
using Json = nlohmann::ordered_json;

struct PendingDeletion {
    QString requestedAt;
    QString deleteAfter;
};

} // namespace

void AccountRoutes::setLatestVersion(StudyBackend &backend, const QString &version)
{
    backend.addRoute("GET", QStringLiteral("/api/app-version"),
                     [version](const ReceivedRequest &, const StudySession *) {
                         return StudyBackend::json(200, Json{{"ok", true}, {"latest_version", version.toStdString()}});
                     });
}

void AccountRoutes::install(StudyBackend &backend, Options options)
{
    // Each handler's lambda holds a copy of this pointer, which keeps the table alive after
    // install returns.
    auto pending = std::make_shared<QHash<QString, PendingDeletion>>();

    setLatestVersion(backend, options.latestVersion);

    const QString path = QStringLiteral("/api/account/delete-request");
    backend.addRoute("GET", path, [pending](const ReceivedRequest &, const StudySession *session) {
        // Keys are lower-cased emails in all three handlers; a differing form in one would miss
        // entries stored by another.
        const auto found = pending->constFind(session->email.toLower());
        if (found == pending->cend())
            return StudyBackend::json(200, Json{{"ok", true}, {"pending", false}});
        return StudyBackend::json(200, Json{{"ok", true},
                                            {"pending", true},
                                            {"requested_at", found->requestedAt.toStdString()},
                                            {"delete_after", found->deleteAfter.toStdString()}});
    });
    // The backend is captured by reference, so it must outlive this handler.
    backend.addRoute(
        "POST", path,
        [pending, &backend, days = options.waitingDays](const ReceivedRequest &request, const StudySession *session) {
            // With exceptions off, malformed JSON yields a discarded value, which is not an object
            // and gets the 400 below.
            const Json body =
                Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
            const auto password = body.is_object() ? body.find("password") : body.end();
            if (!body.is_object() || password == body.end() || !password->is_string())
                return StudyBackend::json(400, Json{{"ok", false}, {"error", "password_required"}});
            if (backend.password(session->email) != QString::fromStdString(password->get<std::string>()))
                return StudyBackend::json(403, Json{{"ok", false}, {"error", "invalid_password"}});
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // Both stamps derive from one UTC instant: with 7 days, 1 March 10:00Z gives 8 March
            // 10:00Z.
            PendingDeletion request_{now.toString(Qt::ISODate), now.addDays(days).toString(Qt::ISODate)};
            // Inserting replaces an existing entry, so a repeated POST restarts the waiting
            // period.
            pending->insert(session->email.toLower(), request_);
            return StudyBackend::json(200, Json{{"ok", true}, {"delete_after", request_.deleteAfter.toStdString()}});
        });
    backend.addRoute("DELETE", path, [pending](const ReceivedRequest &, const StudySession *session) {
        // A removal count of zero means nothing was pending, so a second DELETE gets 404.
        if (pending->remove(session->email.toLower()) == 0)
            return StudyBackend::json(404, Json{{"ok", false}, {"error", "no_pending_request"}});
        return StudyBackend::json(200, Json{{"ok", true}});
    });
}
