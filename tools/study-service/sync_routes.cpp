#include "sync_routes.h"

#include "study_backend.h"

#include <QUrlQuery>

using Json = nlohmann::ordered_json;

namespace {
ScriptedAnswer ok(Json body = Json::object())
{
    body["ok"] = true;
    return StudyBackend::json(200, body);
}

ScriptedAnswer refused(int status, const char *error)
{
    return StudyBackend::json(status, Json{{"ok", false}, {"error", error}});
}

// A block id or other plain id as the service compares it: numbers and texts alike.
QString idText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    return {};
}

bool has(const Json &body, const char *key, Json::value_t type)
{
    if (!body.contains(key))
        return false;
    const Json &v = body[key];
    if (type == Json::value_t::number_integer)
        return v.is_number_integer();
    return v.type() == type;
}

const QStringList kPostPaths = {
    QStringLiteral("/api/block/start"),
    QStringLiteral("/api/block/answer"),
    QStringLiteral("/api/block/timer"),
    QStringLiteral("/api/block/complete"),
    QStringLiteral("/api/account/delete-block"),
    QStringLiteral("/api/fav/toggle"),
    QStringLiteral("/api/note"),
    QStringLiteral("/api/reflection"),
    QStringLiteral("/api/highlight"),
    QStringLiteral("/api/saved-media"),
};
} // namespace

SyncRoutes::SyncRoutes(StudyBackend &backend)
    : m_backend(backend)
{
    m_categories = Json{
        {"categories",
         Json::array({Json{{"name", "USMLE"},
                           {"banks", Json::array({Json{{"key", "step1"}, {"step", 1}, {"name", "Step 1"}},
                                                  Json{{"key", "step2"}, {"step", 2}, {"name", "Step 2 CK"}}})}}})}};
}

void SyncRoutes::install(StudyServer &server)
{
    const auto handler = [this](const ReceivedRequest &request) { return answer(request); };
    for (const QString &path : kPostPaths)
        server.addRoute("POST", path, handler);
    server.addRoute("DELETE", QStringLiteral("/api/highlight/"), handler);
    server.addRoute("DELETE", QStringLiteral("/api/saved-media/"), handler);
    server.addRoute("GET", QStringLiteral("/api/saved-media"), handler);
    server.addRoute("GET", QStringLiteral("/api/categories"), handler);
    server.addRoute("GET", QStringLiteral("/api/offline/tables-manifest"), handler);
    server.addRoute("GET", QStringLiteral("/api/offline/table/"), handler);
    server.addRoute("GET", QStringLiteral("/media/"), handler);
}

void SyncRoutes::addMedia(int step, const QString &name, const QByteArray &bytes)
{
    m_media.insert(QString::number(step) + u'/' + name, bytes);
}

qint64 SyncRoutes::addSavedMedia(const QString &email, Json item)
{
    const qint64 id = m_nextId++;
    item["id"] = id;
    m_savedMedia[email.trimmed().toLower()].append(std::move(item));
    return id;
}

Json SyncRoutes::savedMediaOf(const QString &email) const
{
    Json list = Json::array();
    for (const Json &item : m_savedMedia.value(email.trimmed().toLower()))
        list.push_back(item);
    return list;
}

QList<SyncRoutes::Applied> SyncRoutes::appliedTo(const QString &path) const
{
    QList<Applied> out;
    for (const Applied &a : m_applied)
        if (a.path == path)
            out.append(a);
    return out;
}

void SyncRoutes::addDemoContent()
{
    m_manifest =
        Json{{"version", "demo-1"}, {"files", Json::array({"lab_values.html", "acid_base.html", "antibiotics.html"})}};
    setTable(QStringLiteral("acid_base.html"),
             "<!DOCTYPE html><html><body><h1>Acid-base disorders</h1><table>"
             "<tr><th>Disorder</th><th>pH</th><th>Primary change</th></tr>"
             "<tr><td>Metabolic acidosis</td><td>&lt; 7.35</td><td>HCO3- down</td></tr>"
             "<tr><td>Respiratory alkalosis</td><td>&gt; 7.45</td><td>PaCO2 down</td></tr>"
             "</table></body></html>");
    setTable(QStringLiteral("antibiotics.html"),
             "<!DOCTYPE html><html><body><h1>Antibiotic classes</h1><ul>"
             "<li>Beta-lactams</li><li>Macrolides</li><li>Fluoroquinolones</li></ul></body></html>");
}

ScriptedAnswer SyncRoutes::answer(const ReceivedRequest &request)
{
    // Media and the routes of other areas that share a prefix go on to the backend's own routes.
    if (request.path.startsWith(u"/media/")) {
        const auto found = m_media.constFind(request.path.mid(7));
        if (found == m_media.cend())
            return m_backend.handle(request);
        ScriptedAnswer media;
        media.headers = {{"Content-Type", "application/octet-stream"}};
        media.body = *found;
        return media;
    }
    const bool ours =
        (request.method == "POST" && kPostPaths.contains(request.path)) ||
        (request.method == "DELETE" &&
         (request.path.startsWith(u"/api/highlight/") || request.path.startsWith(u"/api/saved-media/"))) ||
        (request.method == "GET" &&
         (request.path == u"/api/saved-media" || request.path == u"/api/categories" ||
          request.path == u"/api/offline/tables-manifest" || request.path.startsWith(u"/api/offline/table/")));
    if (!ours)
        return m_backend.handle(request);
    const std::optional<StudySession> session = m_backend.session(request.cookie(StudyBackend::sessionCookie));
    if (!session) // the backend's own answer for a missing or ended session
        return m_backend.handle(request);
    ScriptedAnswer result = apply(request, *session);
    if (const auto drop = m_drops.find(request.path); drop != m_drops.end() && drop->times > 0) {
        --drop->times;
        if (drop->loss == AnswerLoss::BeforeAnyByte)
            result.closeBeforeAnswer = true;
        else
            result.closeAfterBodyBytes = 0;
    }
    return result;
}

ScriptedAnswer SyncRoutes::once(const Json &body, const std::function<ScriptedAnswer()> &work)
{
    const QString uuid = body.contains("op_uuid") && body["op_uuid"].is_string()
                             ? QString::fromStdString(body["op_uuid"].get<std::string>())
                             : QString();
    if (!uuid.isEmpty()) {
        const auto seen = m_byOpUuid.constFind(uuid);
        if (seen != m_byOpUuid.cend()) {
            ++m_duplicates;
            return *seen;
        }
    }
    ScriptedAnswer result = work();
    if (!uuid.isEmpty() && result.status >= 200 && result.status < 300)
        m_byOpUuid.insert(uuid, result);
    return result;
}

void SyncRoutes::record(const ReceivedRequest &request, const Json &body, const StudySession &session)
{
    m_applied.append(Applied{request.method, request.path, body, session.email});
}

ScriptedAnswer SyncRoutes::apply(const ReceivedRequest &request, const StudySession &session)
{
    const QString &path = request.path;
    const QString email = session.email.trimmed().toLower();

    if (request.method == "GET") {
        if (path == u"/api/categories")
            return StudyBackend::json(200, m_categories);
        if (path == u"/api/offline/tables-manifest")
            return StudyBackend::json(200, m_manifest);
        if (path.startsWith(u"/api/offline/table/")) {
            const auto found = m_tables.constFind(path.mid(19));
            if (found == m_tables.cend())
                return refused(404, "not_found");
            ScriptedAnswer table;
            table.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            table.body = *found;
            return table;
        }
        // GET /api/saved-media[?step=<key>]
        const QString step =
            QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(QStringLiteral("step"), QUrl::FullyDecoded);
        Json list = Json::array();
        for (const Json &item : m_savedMedia.value(email))
            if (step.isEmpty() || idText(item.value("step", Json())) == step)
                list.push_back(item);
        return StudyBackend::json(200, list);
    }

    if (request.method == "DELETE") {
        const bool highlight = path.startsWith(u"/api/highlight/");
        const QString id = path.mid(highlight ? 15 : 17);
        if (id.isEmpty() || id.contains(u'/'))
            return refused(404, "not_found");
        record(request, Json(), session);
        if (highlight) {
            m_highlights.remove(id);
        } else {
            QList<Json> &items = m_savedMedia[email];
            items.removeIf([&id](const Json &item) { return idText(item.value("id", Json())) == id; });
        }
        return ok();
    }

    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object())
        return refused(400, "bad_request");

    using T = Json::value_t;
    const auto knownBlock = [this, &body] { return m_blocks.contains(idText(body.value("block_id", Json()))); };

    if (path == u"/api/block/start") {
        if (!has(body, "step", T::string) || !has(body, "question_ids", T::array) ||
            body["step"].get<std::string>().empty())
            return refused(422, "invalid_block");
        return once(body, [&] {
            const qint64 id = m_nextBlockId++;
            m_blocks.insert(QString::number(id));
            record(request, body, session);
            return ok(Json{{"block_id", id}});
        });
    }
    if (path == u"/api/block/answer") {
        if (!has(body, "question_id", T::number_integer))
            return refused(422, "invalid_answer");
        return once(body, [&] {
            if (!knownBlock())
                return refused(404, "block_not_found");
            record(request, body, session);
            return ok();
        });
    }
    if (path == u"/api/block/timer" || path == u"/api/block/complete") {
        if (!knownBlock())
            return refused(404, "block_not_found");
        record(request, body, session);
        return ok();
    }
    if (path == u"/api/account/delete-block") {
        const QString id = idText(body.value("block_id", Json()));
        if (id.isEmpty())
            return refused(400, "bad_request");
        m_blocks.remove(id);
        record(request, body, session);
        return ok();
    }
    if (path == u"/api/fav/toggle" || path == u"/api/note" || path == u"/api/reflection") {
        if (!body.contains("question_id"))
            return refused(422, "invalid");
        record(request, body, session);
        return ok();
    }
    if (path == u"/api/highlight") {
        if (!has(body, "question_id", T::number_integer))
            return refused(422, "invalid_highlight");
        return once(body, [&] {
            const qint64 id = m_nextId++;
            m_highlights.insert(QString::number(id));
            record(request, body, session);
            return ok(Json{{"id", id}});
        });
    }
    // POST /api/saved-media: one item per bank, question and file; a repeated add updates it.
    if (!has(body, "step", T::string) || !has(body, "question_id", T::number_integer) ||
        !has(body, "filename", T::string))
        return refused(422, "invalid_saved_media");
    return once(body, [&] {
        QList<Json> &items = m_savedMedia[email];
        Json *item = nullptr;
        for (Json &existing : items)
            if (existing["step"] == body["step"] && existing["question_id"] == body["question_id"] &&
                existing["filename"] == body["filename"])
                item = &existing;
        if (!item) {
            items.append(Json{{"id", m_nextId++}});
            item = &items.last();
        }
        for (const char *key : {"step", "question_id", "filename", "media_type", "bank_name", "note"})
            (*item)[key] = body.value(key, Json());
        record(request, body, session);
        return ok(Json{{"id", (*item)["id"]}});
    });
}
