/*
 * Answers the sync and offline routes of the study service. install() points each route at
 * answer(), which sends media files to media(), hands paths it does not own and requests without a
 * session to the backend, and passes the rest to apply(). There a write is checked, carried out on
 * the backend's store or on the saved-media lists held here, and logged by record(). Block starts,
 * answers, highlights and saved media go through once(), so a repeat with the same op_uuid gets
 * the first answer back without a second change. A planned drop is put on the answer last, after
 * the write has taken effect.
 */
#include "sync_routes.h"

#include "demo_banks.h"
#include "demo_media.h"
#include "study_backend.h"

#include <QUrlQuery>

using Json = nlohmann::ordered_json;

namespace {
ScriptedAnswer ok(Json body = Json::object())
{
    // The object keeps insertion order, so ok follows the caller's own fields: {"block_id": 5,
    // "ok": true}.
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
    // Parsing stores 42 as an unsigned number, whose type differs from number_integer, so integers
    // need is_number_integer(), which accepts both kinds.
    if (type == Json::value_t::number_integer)
        return v.is_number_integer();
    return v.type() == type;
}

// Used twice: install() registers these as prefixes, and answer() then accepts only exact matches,
// so a longer path such as /api/notes goes on to the backend. A path added here also needs its own
// branch in apply(), since a POST that meets none is handled as saved media.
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
    QStringLiteral("/api/account/reset-qbank"),
    QStringLiteral("/api/offline/box-complete"),
    QStringLiteral("/api/offline/box-failed"),
};

const nlohmann::ordered_json &defaultCategories()
{
    static const nlohmann::ordered_json categories{
        {"categories",
         nlohmann::ordered_json::array({nlohmann::ordered_json{
             {"name", "USMLE"},
             {"banks", nlohmann::ordered_json::array(
                           {nlohmann::ordered_json{{"key", "step1"}, {"step", 1}, {"name", "Step 1"}},
                            nlohmann::ordered_json{{"key", "step2"}, {"step", 2}, {"name", "Step 2 CK"}}})}}})}};
    return categories;
}
} // namespace

SyncRoutes::SyncRoutes(StudyBackend &backend)
    : m_backend(backend)
{
}

StudyStore &SyncRoutes::store()
{
    return m_backend.store();
}

// Looks across all accounts, unlike the check in apply(), which takes a stored block only from the
// caller's own account.
bool SyncRoutes::hasBlock(const QString &blockId) const
{
    return m_blocks.contains(blockId) || m_backend.store().ownerOf(blockId).has_value();
}

// True when a per-question write should be acknowledged but change nothing: the id is not a
// number, or the bank is known and lacks it. With no such bank registered, hasQuestion() gives
// none and the write is stored.
bool SyncRoutes::ignored(const QString &stepKey, const Json &questionId)
{
    const std::optional<qint64> id = StudyStore::integer(questionId);
    if (!id)
        return true;
    const std::optional<bool> known = store().hasQuestion(stepKey, *id);
    return known.has_value() && !*known;
}

void SyncRoutes::install(StudyServer &server)
{
    // The handlers hold this, so the object must live as long as the server can call them.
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
    // The key is the path after /media/: step 1 with a.png is stored as 1/a.png and served at
    // /media/1/a.png.
    m_media.insert(QString::number(step) + u'/' + name, bytes);
}

qint64 SyncRoutes::addSavedMedia(const QString &email, Json item)
{
    // The id comes from the counter that highlights also use and replaces one given in the item;
    // dates given in the item are kept.
    const qint64 id = m_nextId++;
    item["id"] = id;
    const std::string now = StudyStore::isoText(store().now()).toStdString();
    if (!item.contains("created_at"))
        item["created_at"] = now;
    if (!item.contains("updated_at"))
        item["updated_at"] = now;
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
    if (request.path.startsWith(u"/media/"))
        return media(request);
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
    // The write happens even when the answer is then dropped, so a client that tries again meets
    // the state its first request left.
    ScriptedAnswer result = apply(request, *session);
    // once() has stored its copy by now, without the drop marks, so a repeat can be answered
    // whole. Each drop lowers the path's count by one; at 0 answers go out as usual.
    if (const auto drop = m_drops.find(request.path); drop != m_drops.end() && drop->times > 0) {
        --drop->times;
        if (drop->loss == AnswerLoss::BeforeAnyByte)
            result.closeBeforeAnswer = true;
        else
            result.closeAfterBodyBytes = 0;
    }
    return result;
}

ScriptedAnswer SyncRoutes::media(const ReceivedRequest &request)
{
    // Skips the 7 characters of /media/. Files from addMedia() are tried first, then those of a
    // bank, then the backend.
    const QString rest = request.path.mid(7);
    const auto found = m_media.constFind(rest);
    if (found != m_media.cend()) {
        ScriptedAnswer media;
        media.headers = {{"Content-Type", "application/octet-stream"}};
        media.body = *found;
        return media;
    }
    // For 1/img/a.png the step is 1 and the name img/a.png, slashes included. A first part that is
    // not a number leaves no bank, and the request goes to the backend.
    bool ok = false;
    const int step = rest.section(u'/', 0, 0).toInt(&ok);
    const QString name = rest.section(u'/', 1);
    const DemoBanks *banks = store().banks();
    const DemoBanks::Bank *bank = ok && banks ? banks->bankByStep(step) : nullptr;
    if (!bank || !bank->hasMedia(name))
        return m_backend.handle(request);
    if (!m_backend.session(request.cookie(StudyBackend::sessionCookie)))
        return refused(401, "unauthenticated");
    ScriptedAnswer media;
    media.headers = {{"Content-Type", DemoMedia::contentType(name)}};
    media.body = DemoMedia::bytes(name);
    return media;
}

// Runs the work until it succeeds once for an op_uuid, then hands repeats the stored answer: if
// the first start of a block gave block_id 5, the repeat gives 5 too. The uuid alone is the key,
// whatever the path or account, so senders need a new one for each operation. A body without one
// runs each time.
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
    // A refusal is not remembered, so the same op_uuid can succeed later, for example once its
    // block exists.
    if (!uuid.isEmpty() && result.status >= 200 && result.status < 300)
        m_byOpUuid.insert(uuid, result);
    return result;
}

// Logs accepted writes in the order they are handled. For routes that use once() the call sits
// inside the work, so a repeat adds no entry. A DELETE is logged with a null body.
void SyncRoutes::record(const ReceivedRequest &request, const Json &body, const StudySession &session)
{
    m_applied.append(Applied{request.method, request.path, body, session.email});
}

ScriptedAnswer SyncRoutes::apply(const ReceivedRequest &request, const StudySession &session)
{
    const QString &path = request.path;
    const QString email = session.email.trimmed().toLower();

    if (request.method == "GET") {
        if (path == u"/api/categories") {
            // The categories held here win, then the store's catalogue, then the built-in list.
            if (!m_categories.is_null())
                return StudyBackend::json(200, m_categories);
            if (!store().catalogue().is_null())
                return StudyBackend::json(200, store().catalogue());
            return StudyBackend::json(200, defaultCategories());
        }
        if (path == u"/api/offline/tables-manifest")
            return StudyBackend::json(200, m_manifest);
        if (path.startsWith(u"/api/offline/table/")) {
            // 19 is the length of /api/offline/table/, so acid_base.html is looked up by its bare
            // name.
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
        // The prefixes are 15 and 17 characters long: /api/highlight/42 leaves 42.
        const QString id = path.mid(highlight ? 15 : 17);
        if (id.isEmpty() || id.contains(u'/'))
            return refused(404, "not_found");
        // Deleting an id that does not exist is logged and answered with ok as well, so a client
        // may repeat a delete.
        record(request, Json(), session);
        if (highlight) {
            store().removeHighlight(email, id);
        } else {
            QList<Json> &items = m_savedMedia[email];
            items.removeIf([&id](const Json &item) { return idText(item.value("id", Json())) == id; });
        }
        return ok();
    }

    // Parsing without exceptions turns broken or empty text into a discarded value, which is not
    // an object and so ends in the 400 below.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object())
        return refused(400, "bad_request");

    using T = Json::value_t;
    const QString blockId = idText(body.value("block_id", Json()));
    // The caller's block, or one that belongs to nobody; another account's block is not found.
    const auto knownBlock = [&] { return store().block(email, blockId) != nullptr || m_blocks.contains(blockId); };
    const QString now = StudyStore::isoText(store().now());

    if (path == u"/api/block/start") {
        // The type checks stand before the get(), which throws on a value that is not text.
        if (!has(body, "step", T::string) || !has(body, "question_ids", T::array) ||
            body["step"].get<std::string>().empty())
            return refused(422, "invalid_block");
        return once(body, [&] {
            // Taken inside the work, so a repeated start with the same op_uuid uses up no id.
            const qint64 id = m_nextBlockId++;
            const Json ids = body["question_ids"];
            // A null completed_at makes completed() false until the complete route sets it.
            // Without total_questions the number of ids is used: 40 ids give 40.
            Json block{{"id", id},
                       {"step", body["step"]},
                       {"total_questions", body.value("total_questions", Json(ids.size()))},
                       {"correct_count", nullptr},
                       {"completed_at", nullptr},
                       {"created_at", now.toStdString()},
                       {"answered_count", 0},
                       {"has_question_ids", true},
                       {"label", body.value("label", Json(""))},
                       {"is_exam_mode", body.value("is_exam_mode", Json(false)) == Json(true)},
                       {"sec_per_question", body.value("sec_per_question", Json())},
                       {"elapsed_seconds", body.value("elapsed_seconds", Json(0))},
                       {"test_uuid", nullptr}};
            if (body.contains("cd_item_id"))
                block["cd_item_id"] = body["cd_item_id"];
            block["question_ids"] = ids;
            store().addBlock(email, std::move(block));
            record(request, body, session);
            return ok(Json{{"block_id", id}});
        });
    }
    if (path == u"/api/block/answer") {
        if (!has(body, "question_id", T::number_integer))
            return refused(422, "invalid_answer");
        // The block is looked up inside the work, so a repeat of an accepted answer still gets its
        // stored reply after the block was deleted.
        return once(body, [&] {
            if (!knownBlock())
                return refused(404, "block_not_found");
            record(request, body, session);
            // Built anew rather than copied, so the store gets the selected answer as text and
            // is_correct as a real boolean whatever the client sent.
            Json response{{"question_id", body["question_id"]},
                          {"selected_answer", idText(body.value("selected_answer", Json())).toStdString()}};
            if (body.contains("selected_answer_id") && !body["selected_answer_id"].is_null())
                response["selected_answer_id"] = body["selected_answer_id"];
            response["is_correct"] = body.value("is_correct", Json(false)) == Json(true);
            store().recordAnswer(email, blockId, std::move(response));
            return ok();
        });
    }
    // These set values instead of adding to them, so they do without once(): elapsed_seconds 90
    // sent twice stays 90.
    if (path == u"/api/block/timer" || path == u"/api/block/complete") {
        if (!knownBlock())
            return refused(404, "block_not_found");
        record(request, body, session);
        // Null for a block known only through m_blocks; the request is then logged and
        // acknowledged without a change to the store.
        if (StudyStore::Block *block = store().block(email, blockId)) {
            if (path == u"/api/block/timer") {
                block->fields["elapsed_seconds"] = body.value("elapsed_seconds", Json(0));
            } else {
                block->fields["completed_at"] = now.toStdString();
                block->fields["correct_count"] = body.value("correct_count", Json(0));
                if (body.contains("total_questions"))
                    block->fields["total_questions"] = body["total_questions"];
            }
        }
        return ok();
    }
    if (path == u"/api/account/delete-block") {
        if (blockId.isEmpty())
            return refused(400, "bad_request");
        m_blocks.remove(blockId);
        store().removeBlock(email, blockId);
        record(request, body, session);
        return ok();
    }
    if (path == u"/api/account/reset-qbank") {
        const QString bank = idText(body.value("qbank_id", Json()));
        if (bank.isEmpty())
            return refused(400, "qbank_id is required.");
        if (!has(body, "password", T::string) || body["password"].get<std::string>().empty())
            return refused(400, "Password is required.");
        // Checked before the reset, so a wrong password leaves the bank and the log as they were.
        if (m_backend.password(session.email) != QString::fromStdString(body["password"].get<std::string>()))
            return refused(403, "Incorrect password.");
        // Saved media live here, not in the store, and survive the reset.
        store().resetBank(email, bank);
        record(request, body, session);
        return ok();
    }
    if (path == u"/api/offline/box-complete" || path == u"/api/offline/box-failed") {
        record(request, body, session);
        return ok();
    }
    if (path == u"/api/fav/toggle" || path == u"/api/note" || path == u"/api/reflection") {
        if (!body.contains("question_id"))
            return refused(422, "invalid");
        // Logged before the question is looked up, so writes for unknown questions appear in the
        // log too.
        record(request, body, session);
        const bool reflection = path == u"/api/reflection";
        const QString stepKey = idText(body.value(reflection ? "qbank_id" : "step", Json()));
        const Json questionId = body["question_id"];
        const bool skip = ignored(stepKey, questionId);
        // The 0 is never written: ignored() is true when there is no number, and skip then bars
        // the setters.
        const qint64 qid = StudyStore::integer(questionId).value_or(0);
        if (path == u"/api/fav/toggle") {
            bool favorite = false;
            if (!skip) {
                const Json wanted = body.value("favorited", Json());
                // A boolean favorited sets the state; without one the current state is flipped, so
                // a question already marked becomes false.
                favorite = wanted.is_boolean() ? wanted.get<bool>() : !store().isFavorite(email, stepKey, qid);
                store().setFavorite(email, stepKey, qid, favorite);
            }
            return ok(Json{{"favorited", favorite}});
        }
        // A missing or empty reason or note reaches the setters as empty text and removes the
        // entry.
        if (!skip && reflection)
            store().setReflection(email, stepKey, qid, idText(body.value("reason_code", Json())));
        else if (!skip)
            store().setNote(email, stepKey, qid, idText(body.value("note", Json())));
        return ok();
    }
    if (path == u"/api/highlight") {
        if (!has(body, "question_id", T::number_integer))
            return refused(422, "invalid_highlight");
        return once(body, [&] {
            // The id is taken before the question check, so the client gets one even for a
            // highlight that is not stored.
            const qint64 id = m_nextId++;
            const QString stepKey = idText(body.value("step", Json()));
            if (!ignored(stepKey, body["question_id"])) {
                Json highlight{{"id", id}, {"question_id", body["question_id"]}, {"step_key", stepKey.toStdString()}};
                for (const char *key : {"zone", "selected_text", "color"})
                    if (body.contains(key) && !body[key].is_null())
                        highlight[key] = body[key];
                highlight["created_at"] = now.toStdString();
                store().addHighlight(email, std::move(highlight));
            }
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
        // An existing item keeps its id and created_at; only a new one draws from m_nextId.
        if (!item) {
            items.append(Json{{"id", m_nextId++}});
            item = &items.last();
        }
        // All six fields are overwritten, so a repeated add without a note sets the stored note to
        // null.
        for (const char *key : {"step", "question_id", "filename", "media_type", "bank_name", "note"})
            (*item)[key] = body.value(key, Json());
        if (!item->contains("created_at"))
            (*item)["created_at"] = now.toStdString();
        (*item)["updated_at"] = now.toStdString();
        record(request, body, session);
        return ok(Json{{"id", (*item)["id"]}});
    });
}
