#include "qbank_routes.h"

#include "box_archive_routes.h"
#include "demo_media.h"
#include "study_backend.h"

#include <QMap>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

using Json = nlohmann::ordered_json;

namespace {
const QStringList kPrefixes = {
    QStringLiteral("/api/questions"),
    QStringLiteral("/api/question/"),
    QStringLiteral("/api/blocks"),
    QStringLiteral("/api/block/"),
    QStringLiteral("/api/note/"),
    QStringLiteral("/api/highlights/"),
    QStringLiteral("/api/fav/ids"),
    QStringLiteral("/api/favs/all"),
    QStringLiteral("/api/notes/all"),
    QStringLiteral("/api/offline/user-data"),
    QStringLiteral("/api/offline/questions"),
    QStringLiteral("/api/meta"),
    QStringLiteral("/api/stats/reflections"),
    QStringLiteral("/api/reflections/for-block"),
    QStringLiteral("/api/analytics"),
};

const char *const kReasons[] = {"knowledge_gap", "memory_lapse", "misread", "self_doubt"};

QString queryValue(const ReceivedRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(name, QUrl::FullyDecoded);
}

QSet<qint64> idSet(const QString &joined)
{
    QSet<qint64> ids;
    for (const QString &part : joined.split(u',', Qt::SkipEmptyParts))
        ids.insert(part.trimmed().toLongLong());
    return ids;
}

QList<qint64> idList(const QString &joined)
{
    QList<qint64> ids;
    for (const QString &part : joined.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

bool intersects(const QList<qint64> &ids, const QSet<qint64> &wanted)
{
    return std::any_of(ids.cbegin(), ids.cend(), [&](qint64 id) { return wanted.contains(id); });
}

QString idText(const Json &value)
{
    return StudyStore::idText(value);
}

ScriptedAnswer notFound()
{
    return StudyBackend::json(404, Json{{"error", "not_found"}});
}

ScriptedAnswer badRequest(const char *error)
{
    return StudyBackend::json(400, Json{{"ok", false}, {"error", error}});
}

Json listOf(const QList<Json> &items, const QString &stepKey = {})
{
    Json list = Json::array();
    for (const Json &item : items)
        if (stepKey.isEmpty() || idText(item.value("step_key", Json(item.value("step", Json())))) == stepKey)
            list.push_back(item);
    return list;
}

double rounded(double value)
{
    return std::round(value * 10.0) / 10.0;
}

double percent(qint64 part, qint64 whole)
{
    return whole > 0 ? rounded(100.0 * double(part) / double(whole)) : 0.0;
}

QDateTime timeOf(const Json &value)
{
    if (!value.is_string())
        return {};
    return QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODate);
}

// The block as /api/blocks lists it: without its question ids and answers, with its number of answers.
Json listed(const StudyStore::Block &block)
{
    Json fields = block.fields;
    if (!fields.contains("answered_count"))
        fields["answered_count"] = block.responses.size();
    return fields;
}

// The block with its question ids and answers, as the user data carries it.
Json whole(const StudyStore::Block &block)
{
    Json fields = block.fields;
    if (!block.questionIds.is_null())
        fields["question_ids"] = block.questionIds;
    Json responses = Json::array();
    for (const StudyStore::Response &r : block.responses)
        responses.push_back(r.body);
    fields["responses"] = responses;
    return fields;
}

// The groups of systems as the client builds them: the name before its first "(" (when that is not its first
// character), trimmed; exact titles; sorted by code unit.
Json systemGroups(const Json &systems)
{
    QList<QString> titles;
    QHash<QString, Json> items;
    QHash<QString, qint64> totals;
    for (const Json &system : systems) {
        const QString name = QString::fromStdString(system["name"].get<std::string>());
        const qsizetype open = name.indexOf(u'(');
        const QString title = open > 0 ? name.left(open).trimmed() : name;
        if (!items.contains(title)) {
            titles.append(title);
            items.insert(title, Json::array());
        }
        items[title].push_back(system);
        totals[title] += system["count"].get<qint64>();
    }
    std::sort(titles.begin(), titles.end());
    Json groups = Json::array();
    for (const QString &title : titles)
        groups.push_back(Json{{"group", title.toStdString()}, {"items", items[title]}, {"total", totals[title]}});
    return groups;
}

struct Tally {
    qint64 answered = 0;
    qint64 correct = 0;
};

Json tallies(const QList<QString> &order, const QHash<QString, Tally> &byName)
{
    QList<QString> names = order;
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        return byName.value(a).answered > byName.value(b).answered;
    });
    Json list = Json::array();
    for (const QString &name : names) {
        const Tally t = byName.value(name);
        list.push_back(Json{{"name", name.toStdString()},
                            {"answered", t.answered},
                            {"correct", t.correct},
                            {"accuracy", percent(t.correct, t.answered)}});
    }
    return list;
}
} // namespace

QbankRoutes::QbankRoutes(StudyBackend &backend, DemoBanks banks)
    : m_backend(backend)
    , m_banks(std::move(banks))
{
    store().setBanks(&m_banks);
    store().setCatalogue(catalogueOf(m_banks));
    const auto image = [](QByteArray type, QByteArray bytes) {
        return [type, bytes](const ReceivedRequest &, const StudySession *) {
            ScriptedAnswer logo;
            logo.headers = {{"Content-Type", type}, {"Cache-Control", "max-age=86400"}};
            logo.body = bytes;
            return logo;
        };
    };
    m_backend.addRoute("GET", pngLogoPath, image("image/png", DemoMedia::logoPng()));
    m_backend.addRoute("GET", svgLogoPath, image("image/svg+xml", DemoMedia::logoSvg()));
}

QbankRoutes::~QbankRoutes()
{
    if (store().banks() == &m_banks)
        store().setBanks(nullptr);
}

StudyStore &QbankRoutes::store() const
{
    return m_backend.store();
}

void QbankRoutes::install(StudyServer &server)
{
    const auto handler = [this](const ReceivedRequest &request) { return answer(request); };
    for (const QString &prefix : kPrefixes)
        server.addRoute("GET", prefix, handler);
}

void QbankRoutes::addBlock(const QString &email, Json block, const QDateTime &answeredAt)
{
    store().addBlock(email, std::move(block), answeredAt);
}

void QbankRoutes::setNote(const QString &email, const QString &stepKey, qint64 questionId, const QString &note)
{
    store().setNote(email, stepKey, questionId, note);
}

void QbankRoutes::addHighlight(const QString &email, Json highlight)
{
    store().addHighlight(email, std::move(highlight));
}

void QbankRoutes::addFavorite(const QString &email, const QString &stepKey, qint64 questionId)
{
    store().setFavorite(email, stepKey, questionId, true, QStringLiteral("2026-12-01T10:00:00"));
}

void QbankRoutes::addReflection(const QString &email, const QString &stepKey, qint64 questionId,
                                const QString &reasonCode)
{
    store().setReflection(email, stepKey, questionId, reasonCode);
}

void QbankRoutes::addBookHighlight(const QString &email, Json highlight)
{
    store().account(email).bookHighlights.append(std::move(highlight));
}

void QbankRoutes::addDemoUserData(const QString &email)
{
    for (const DemoBanks::Bank &bank : m_banks.banks()) {
        if (bank.questions.size() < 3)
            continue;
        Json ids = Json::array();
        Json responses = Json::array();
        for (int i = 0; i < 3; ++i) {
            const qint64 qid = bank.questions[i]["id"].get<qint64>();
            ids.push_back(qid);
            responses.push_back(Json{{"question_id", qid},
                                     {"selected_answer", std::to_string(qid * 10 + 1)},
                                     {"selected_answer_id", qid * 10 + 1},
                                     {"is_correct", i == 0}});
        }
        addBlock(email, Json{{"id", bank.step * 1000 + 1},
                             {"step", bank.key.toStdString()},
                             {"total_questions", 3},
                             {"correct_count", 1},
                             {"completed_at", "2026-12-01T10:30:00"},
                             {"created_at", "2026-12-01T10:00:00"},
                             {"answered_count", 3},
                             {"has_question_ids", true},
                             {"label", "Demo block"},
                             {"is_exam_mode", false},
                             {"sec_per_question", nullptr},
                             {"elapsed_seconds", 240},
                             {"test_uuid", nullptr},
                             {"question_ids", ids},
                             {"responses", responses}});
        addFavorite(email, bank.key, bank.questions[1]["id"].get<qint64>());
        setNote(email, bank.key, bank.questions[0]["id"].get<qint64>(), QStringLiteral("Review the mechanism."));
    }
}

QList<DemoBoxArchive::TarMember> QbankRoutes::archiveMembers(const DemoBanks::Bank &bank)
{
    QList<DemoBoxArchive::TarMember> members;
    for (const QString &name : bank.media)
        members.append({"media/" + name.toUtf8(), DemoMedia::bytes(name), '0'});
    return members;
}

void QbankRoutes::addArchives(BoxArchiveRoutes &boxes) const
{
    for (const DemoBanks::Bank &bank : m_banks.banks())
        if (!bank.textOnly && !bank.media.isEmpty())
            boxes.addMembers(bank.step, archiveMembers(bank));
}

Json QbankRoutes::catalogueOf(const DemoBanks &banks)
{
    Json licensing = Json::array();
    Json rotations = Json::array();
    for (const DemoBanks::Bank &bank : banks.banks()) {
        Json entry{{"step", bank.step},
                   {"key", bank.key.toStdString()},
                   {"name", bank.name.toStdString()},
                   {"count", bank.questions.size()}};
        (bank.textOnly ? rotations : licensing).push_back(std::move(entry));
    }
    return Json{{"categories", Json::array({Json{{"name", "USMLE"},
                                                 {"desc", "Licensing exam question banks for Steps 1 and 2"},
                                                 {"logo_url", pngLogoPath.toStdString()},
                                                 {"accent", "#2A7A74"},
                                                 {"icon_bg", "#E8F5F4"},
                                                 {"border", "#B2DFDB"},
                                                 {"banks", licensing}},
                                            Json{{"name", "Clinical Rotations"},
                                                 {"desc", ""},
                                                 {"logo_url", svgLogoPath.toStdString()},
                                                 {"accent", "#CC6A1B9A"},
                                                 {"icon_bg", "#F3E5F5"},
                                                 {"border", "#CE93D8"},
                                                 {"banks", rotations}},
                                            Json{{"name", "Électifs et résidence"},
                                                 {"desc", "Révisions de spécialité — bientôt"},
                                                 {"logo_url", missingLogoPath.toStdString()},
                                                 {"banks", Json::array()}}})}};
}

Json QbankRoutes::savedItem(const QString &stepKey, qint64 questionId) const
{
    const DemoBanks::Bank *bank = m_banks.bankByKey(stepKey);
    return Json{{"bank_name", bank ? bank->name.toStdString() : std::string()},
                {"preview", DemoBanks::preview(bank ? bank->find(questionId) : nullptr).toStdString()}};
}

ScriptedAnswer QbankRoutes::paced(ScriptedAnswer answer) const
{
    answer.delay = m_offlineDelay;
    answer.bytesPerSecond = m_offlineRate;
    return answer;
}

ScriptedAnswer QbankRoutes::answer(const ReceivedRequest &request)
{
    const std::optional<StudySession> session = m_backend.session(request.cookie(StudyBackend::sessionCookie));
    if (!session) // the backend's own answer for a missing or ended session
        return m_backend.handle(request);
    const QString &path = request.path;
    const QString email = session->email;
    const StudyStore::Account empty;
    const StudyStore::Account *found = store().find(email);
    const StudyStore::Account &data = found ? *found : empty;

    if (path == u"/api/questions")
        return questions(request, email);
    if (path == u"/api/questions/search")
        return search(request);
    if (path.startsWith(u"/api/question/")) {
        bool ok = false;
        const qint64 id = path.mid(14).toLongLong(&ok);
        const QString step = queryValue(request, QStringLiteral("step"));
        const auto q =
            ok ? m_banks.question(id, step.isEmpty() ? std::nullopt : std::optional<int>(step.toInt())) : std::nullopt;
        return q ? StudyBackend::json(200, *q) : notFound();
    }
    if (path == u"/api/blocks") {
        const QString step = queryValue(request, QStringLiteral("step"));
        QList<const StudyStore::Block *> blocks;
        for (const StudyStore::Block &block : data.blocks)
            if (step.isEmpty() || block.stepKey() == step)
                blocks.prepend(&block); // the newest added first among equal times
        std::stable_sort(blocks.begin(), blocks.end(), [](const StudyStore::Block *a, const StudyStore::Block *b) {
            return timeOf(a->fields.value("created_at", Json())) > timeOf(b->fields.value("created_at", Json()));
        });
        Json list = Json::array();
        for (const StudyStore::Block *block : blocks)
            list.push_back(listed(*block));
        return StudyBackend::json(200, list);
    }
    if (path.startsWith(u"/api/block/") && path.endsWith(u"/detail")) {
        const QString id = path.mid(11, path.size() - 11 - 7);
        for (const StudyStore::Block &block : data.blocks) {
            if (block.id() != id)
                continue;
            Json responses = Json::array();
            for (const StudyStore::Response &r : block.responses)
                responses.push_back(r.body);
            return StudyBackend::json(
                200, Json{{"id", block.fields.value("id", Json())},
                          {"step", block.fields.value("step", Json())},
                          {"question_ids", block.questionIds.is_array() ? block.questionIds : Json::array()},
                          {"responses", responses}});
        }
        return notFound();
    }
    if (path.startsWith(u"/api/note/")) {
        const qint64 qid = path.mid(10).toLongLong();
        const QString step = queryValue(request, QStringLiteral("step"));
        for (const Json &note : data.notes)
            if (idText(note["step_key"]) == step && StudyStore::integer(note["question_id"]) == qid)
                return StudyBackend::json(200, Json{{"note", note["note"]}});
        return StudyBackend::json(200, Json{{"note", ""}});
    }
    if (path == u"/api/highlights/all") {
        Json mcq = Json::array();
        for (const Json &h : data.highlights) {
            const QString stepKey = idText(h.value("step_key", Json()));
            const qint64 qid = StudyStore::integer(h.value("question_id", Json())).value_or(0);
            Json item{{"id", qid},
                      {"highlight_id", h.value("id", Json())},
                      {"question_id", qid},
                      {"step_key", stepKey.toStdString()}};
            item.update(savedItem(stepKey, qid));
            for (const char *key : {"zone", "selected_text", "color", "created_at"})
                if (h.contains(key))
                    item[key] = h[key];
            mcq.push_back(std::move(item));
        }
        return StudyBackend::json(200, Json{{"mcq", mcq}, {"books", listOf(data.bookHighlights)}});
    }
    if (path.startsWith(u"/api/highlights/")) {
        const qint64 qid = path.mid(16).toLongLong();
        const QString step = queryValue(request, QStringLiteral("step"));
        Json list = Json::array();
        for (const Json &h : data.highlights)
            if (idText(h.value("step_key", Json())) == step &&
                StudyStore::integer(h.value("question_id", Json())) == qid)
                list.push_back(h);
        return StudyBackend::json(200, list);
    }
    if (path == u"/api/fav/ids") {
        Json ids = Json::array();
        for (const Json &f : listOf(data.favorites, queryValue(request, QStringLiteral("step"))))
            ids.push_back(f["id"]);
        return StudyBackend::json(200, Json{{"ids", ids}});
    }
    if (path == u"/api/favs/all") {
        Json list = Json::array();
        for (const Json &f : data.favorites) {
            const QString stepKey = idText(f.value("step_key", Json()));
            const qint64 qid = StudyStore::integer(f.value("id", Json())).value_or(0);
            Json item{{"id", f.value("id", Json())}, {"step_key", stepKey.toStdString()}};
            item.update(savedItem(stepKey, qid));
            item["created_at"] = f.value("created_at", Json());
            list.push_back(std::move(item));
        }
        return StudyBackend::json(200, list);
    }
    if (path == u"/api/notes/all") {
        Json list = Json::array();
        for (const Json &n : data.notes) {
            const QString stepKey = idText(n.value("step_key", Json()));
            const qint64 qid = StudyStore::integer(n.value("question_id", Json())).value_or(0);
            Json item{{"id", qid}, {"question_id", qid}, {"step_key", stepKey.toStdString()}};
            item.update(savedItem(stepKey, qid));
            item["note"] = n.value("note", Json(""));
            item["updated_at"] = n.value("updated_at", Json());
            list.push_back(std::move(item));
        }
        return StudyBackend::json(200, list);
    }
    if (path == u"/api/offline/user-data")
        return paced(userData(email, queryValue(request, QStringLiteral("step_key"))));
    if (path == u"/api/offline/questions")
        return paced(offlineQuestions(request));
    if (path == u"/api/meta") {
        const DemoBanks::Bank *bank = m_banks.bankByStep(queryValue(request, QStringLiteral("step")).toInt());
        if (!bank)
            return StudyBackend::json(404, Json{{"error", "Unknown question bank."}});
        return StudyBackend::json(200, metaOf(*bank));
    }
    if (path == u"/api/stats/reflections")
        return reflectionCounts(request, email);
    if (path == u"/api/reflections/for-block")
        return reflectionsForBlock(request, email);
    if (path == u"/api/analytics") {
        const QString step = queryValue(request, QStringLiteral("step"));
        return StudyBackend::json(200, analyticsOf(email, step.isEmpty() ? QStringLiteral("all") : step));
    }
    return m_backend.handle(request);
}

ScriptedAnswer QbankRoutes::questions(const ReceivedRequest &request, const QString &email) const
{
    const DemoBanks::Bank *bank = m_banks.bankByStep(queryValue(request, QStringLiteral("step")).toInt());
    if (!bank)
        return StudyBackend::json(200, Json::array());
    const QSet<qint64> subjects = idSet(queryValue(request, QStringLiteral("subIds")));
    const QSet<qint64> systems = idSet(queryValue(request, QStringLiteral("sysIds")));
    const QSet<qint64> ids = idSet(queryValue(request, QStringLiteral("ids")));
    const QString difficulty = queryValue(request, QStringLiteral("difficulty"));
    const QString status = queryValue(request, QStringLiteral("status"));
    if (!status.isEmpty() && status != u"unused" && status != u"incorrect" && status != u"correct")
        return badRequest("unknown_status");
    const QHash<qint64, bool> verdicts =
        status.isEmpty() ? QHash<qint64, bool>() : store().lastAnswers(email, bank->key);
    Json list = Json::array();
    for (const Json &q : bank->questions) {
        const qint64 id = q["id"].get<qint64>();
        if (!subjects.isEmpty() && !intersects(DemoBanks::subjectIdsOf(q), subjects))
            continue;
        if (!systems.isEmpty() && !intersects(DemoBanks::systemIdsOf(q), systems))
            continue;
        if (!ids.isEmpty() && !ids.contains(id))
            continue;
        if (!difficulty.isEmpty() && idText(q["difficulty"]) != difficulty)
            continue;
        if (status == u"unused" && verdicts.contains(id))
            continue;
        if (status == u"incorrect" && verdicts.value(id, true))
            continue;
        if (status == u"correct" && !verdicts.value(id, false))
            continue;
        list.push_back(Json{{"id", id}, {"parentQId", q["parentQId"]}});
    }
    return StudyBackend::json(200, list);
}

ScriptedAnswer QbankRoutes::search(const ReceivedRequest &request) const
{
    const DemoBanks::Bank *bank = m_banks.bankByStep(queryValue(request, QStringLiteral("step")).toInt());
    const QString q = queryValue(request, QStringLiteral("q")).trimmed().toLower();
    const int limit = qBound(1, queryValue(request, QStringLiteral("limit")).toInt(), 100);
    int skip = qMax(0, queryValue(request, QStringLiteral("offset")).toInt());
    Json list = Json::array();
    if (!bank || q.size() < 2)
        return StudyBackend::json(200, list);
    for (const Json &question : bank->questions) {
        const QString text = DemoBanks::plainText(QString::fromStdString(question["question"].get<std::string>()));
        const qsizetype at = text.toLower().indexOf(q);
        if (at < 0)
            continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        const qsizetype from = qMax<qsizetype>(0, at - 60);
        list.push_back(Json{{"id", question["id"]},
                            {"title", question["title"]},
                            {"snippet", text.mid(from, q.size() + 120).toStdString()}});
        if (int(list.size()) >= limit)
            break;
    }
    return StudyBackend::json(200, list);
}

ScriptedAnswer QbankRoutes::userData(const QString &email, const QString &stepKey) const
{
    if (stepKey.isEmpty())
        return StudyBackend::json(400, Json{{"error", "bad_request"}});
    const StudyStore::Account empty;
    const StudyStore::Account *found = store().find(email);
    const StudyStore::Account &data = found ? *found : empty;
    Json blocks = Json::array();
    for (const StudyStore::Block &block : data.blocks)
        if (block.stepKey() == stepKey)
            blocks.push_back(whole(block));
    // The favourite lists name a question as "id"; the user data names it as "question_id".
    Json favorites = Json::array();
    for (const Json &f : listOf(data.favorites, stepKey))
        favorites.push_back(
            Json{{"step_key", f["step_key"]}, {"question_id", f["id"]}, {"created_at", f["created_at"]}});
    return StudyBackend::json(200, Json{{"blocks", blocks},
                                        {"favorites", favorites},
                                        {"notes", listOf(data.notes, stepKey)},
                                        {"highlights", listOf(data.highlights, stepKey)},
                                        {"reflections", listOf(data.reflections, stepKey)}});
}

Json QbankRoutes::metaOf(const DemoBanks::Bank &bank) const
{
    const auto counted = [&](const QList<DemoBanks::Tag> &tags, auto idsOf) {
        QHash<qint64, qint64> counts;
        for (const Json &q : bank.questions)
            for (qint64 id : idsOf(q))
                ++counts[id];
        Json list = Json::array();
        for (const DemoBanks::Tag &tag : tags)
            if (counts.value(tag.id) > 0)
                list.push_back(Json{{"id", tag.id}, {"name", tag.name.toStdString()}, {"count", counts.value(tag.id)}});
        return list;
    };
    const Json subjects = counted(DemoBanks::subjects(), &DemoBanks::subjectIdsOf);
    const Json systems = counted(DemoBanks::systems(), &DemoBanks::systemIdsOf);
    return Json{{"total", bank.questions.size()},
                {"subjects", subjects},
                {"systems", systems},
                {"system_groups", systemGroups(systems)}};
}

ScriptedAnswer QbankRoutes::offlineQuestions(const ReceivedRequest &request) const
{
    const DemoBanks::Bank *bank = m_banks.bankByStep(queryValue(request, QStringLiteral("step")).toInt());
    if (!bank)
        return StudyBackend::json(404, Json{{"error", "Unknown question bank."}});
    Json questions = Json::array();
    for (Json q : bank->questions) {
        Json others = Json::array();
        for (const QString &name :
             QString::fromStdString(q.value("otherMedias", std::string())).split(u',', Qt::SkipEmptyParts))
            if (!name.trimmed().isEmpty())
                others.push_back(name.trimmed().toStdString());
        q["otherMediasList"] = others;
        questions.push_back(std::move(q));
    }
    const Json meta = metaOf(*bank);
    const auto full = [](const Json &items) {
        Json list = Json::array();
        for (const Json &item : items)
            list.push_back(Json{{"id", item["id"]}, {"name", item["name"]}, {"question_count", item["count"]}});
        return list;
    };
    return StudyBackend::json(200, Json{{"total", bank->questions.size()},
                                        {"questions", questions},
                                        {"systemsFull", full(meta["systems"])},
                                        {"subjectsFull", full(meta["subjects"])}});
}

ScriptedAnswer QbankRoutes::reflectionCounts(const ReceivedRequest &request, const QString &email) const
{
    const QString bank = queryValue(request, QStringLiteral("qbank_id"));
    if (bank.isEmpty())
        return badRequest("qbank_id is required");
    const QList<qint64> wanted = idList(queryValue(request, QStringLiteral("question_ids")));
    const QSet<qint64> only(wanted.cbegin(), wanted.cend());
    Json counts = Json::object();
    for (const char *reason : kReasons)
        counts[reason] = 0;
    qint64 total = 0;
    if (const StudyStore::Account *data = store().find(email)) {
        for (const Json &r : data->reflections) {
            const qint64 qid = StudyStore::integer(r.value("question_id", Json())).value_or(0);
            const std::string reason = idText(r.value("reason_code", Json())).toStdString();
            if (idText(r.value("step_key", Json())) != bank || (!only.isEmpty() && !only.contains(qid)) ||
                !counts.contains(reason))
                continue;
            counts[reason] = counts[reason].get<qint64>() + 1;
            ++total;
        }
    }
    return StudyBackend::json(200, Json{{"counts", counts}, {"total", total}});
}

ScriptedAnswer QbankRoutes::reflectionsForBlock(const ReceivedRequest &request, const QString &email) const
{
    const QString bank = queryValue(request, QStringLiteral("qbank_id"));
    if (bank.isEmpty())
        return badRequest("qbank_id is required");
    const QList<qint64> wanted = idList(queryValue(request, QStringLiteral("question_ids")));
    const QSet<qint64> only(wanted.cbegin(), wanted.cend());
    Json reflections = Json::object();
    if (const StudyStore::Account *data = store().find(email)) {
        for (const Json &r : data->reflections) {
            const qint64 qid = StudyStore::integer(r.value("question_id", Json())).value_or(0);
            if (idText(r.value("step_key", Json())) == bank && (only.isEmpty() || only.contains(qid)))
                reflections[std::to_string(qid)] = r.value("reason_code", Json(""));
        }
    }
    return StudyBackend::json(200, Json{{"reflections", reflections}});
}

Json QbankRoutes::analyticsOf(const QString &email, const QString &step) const
{
    const bool all = step == u"all";
    QList<const DemoBanks::Bank *> banks;
    for (const DemoBanks::Bank &bank : m_banks.banks())
        if (all || bank.key == step)
            banks.append(&bank);

    const StudyStore::Account empty;
    const StudyStore::Account *found = store().find(email);
    const StudyStore::Account &data = found ? *found : empty;

    Tally overall;
    QSet<QString> unique;
    QList<QString> subjectOrder, systemOrder;
    QHash<QString, Tally> bySubject, bySystem;
    QMap<QString, Tally> byDay;
    QList<const StudyStore::Block *> done;
    const auto count = [](QList<QString> &order, QHash<QString, Tally> &map, const QString &name, bool correct) {
        if (!map.contains(name))
            order.append(name);
        Tally &t = map[name];
        ++t.answered;
        t.correct += correct ? 1 : 0;
    };
    for (const StudyStore::Block &block : data.blocks) {
        const QString key = block.stepKey();
        if (!all && key != step)
            continue;
        const DemoBanks::Bank *bank = m_banks.bankByKey(key);
        if (block.completed())
            done.append(&block);
        for (const StudyStore::Response &r : block.responses) {
            const Json *q = bank ? bank->find(r.questionId()) : nullptr;
            const bool correct = r.correct();
            ++overall.answered;
            overall.correct += correct ? 1 : 0;
            unique.insert(key + u'|' + QString::number(r.questionId()));
            count(subjectOrder, bySubject,
                  q && (*q)["subName"].is_string() ? QString::fromStdString((*q)["subName"].get<std::string>())
                                                   : QStringLiteral("Other"),
                  correct);
            count(systemOrder, bySystem,
                  q && (*q)["sysName"].is_string() ? QString::fromStdString((*q)["sysName"].get<std::string>())
                                                   : QStringLiteral("Other"),
                  correct);
            Tally &day = byDay[r.answeredAt.toLocalTime().date().toString(Qt::ISODate)];
            ++day.answered;
            day.correct += correct ? 1 : 0;
        }
    }

    Json days = Json::array();
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        days.push_back(Json{{"date", it.key().toStdString()}, {"answered", it->answered}, {"correct", it->correct}});

    std::stable_sort(done.begin(), done.end(), [](const StudyStore::Block *a, const StudyStore::Block *b) {
        return timeOf(a->fields.value("completed_at", Json())) < timeOf(b->fields.value("completed_at", Json()));
    });
    Json timeline = Json::array();
    for (const StudyStore::Block *block : done) {
        const qint64 total = StudyStore::integer(block->fields.value("total_questions", Json())).value_or(0);
        qint64 correct = 0;
        for (const StudyStore::Response &r : block->responses)
            correct += r.correct() ? 1 : 0;
        correct = StudyStore::integer(block->fields.value("correct_count", Json())).value_or(correct);
        const Json label = block->fields.value("label", Json());
        timeline.push_back(
            Json{{"label", label.is_string() && !label.get<std::string>().empty() ? label : Json("Block")},
                 {"score", percent(correct, total)},
                 {"date", block->fields.value("completed_at", Json(""))},
                 {"total", total},
                 {"correct", correct}});
    }

    qint64 totalQ = 0, right = 0, wrong = 0;
    for (const DemoBanks::Bank *bank : banks) {
        totalQ += bank->questions.size();
        const QHash<qint64, bool> verdicts = store().lastAnswers(email, bank->key);
        for (auto it = verdicts.cbegin(); it != verdicts.cend(); ++it) {
            if (!bank->find(it.key()))
                continue;
            (it.value() ? right : wrong) += 1;
        }
    }

    return Json{
        {"overall", Json{{"answered", overall.answered},
                         {"unique_answered", unique.size()},
                         {"correct", overall.correct},
                         {"accuracy", percent(overall.correct, overall.answered)},
                         {"total_q", totalQ},
                         {"blocks_done", done.size()}}},
        {"by_subject", tallies(subjectOrder, bySubject)},
        {"by_system", tallies(systemOrder, bySystem)},
        {"by_day", days},
        {"blocks_timeline", timeline},
        {"status_counts",
         Json{{"correct", right}, {"incorrect", wrong}, {"unused", totalQ - right - wrong}, {"total", totalQ}}}};
}
