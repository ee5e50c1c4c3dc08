/*
 * Supplies the catalogue of question banks, the download sizes, the metadata of one bank and the
 * reset of a bank. The catalogue lives in memory with a time stamp and in one file on disk; a
 * fetch refreshes both, and a load from disk brings the stamp back with the list. Metadata is
 * built locally first, by counting the downloaded questions in the database and taking the names
 * from a saved file per bank or from the questions' own columns. The service is asked when that
 * gives nothing or gives no systems, and the names it returns in the second case are saved for the
 * next local build. Readers of JSON reject a whole list for one unreadable item, so a partial list
 * does not pass for a complete one.
 */
#include "features/qbank/services/qbank_service.h"

#include "core/api/api_client.h"
#include "core/api/service_answer.h"
#include "core/offline/offline_db.h"
#include "core/storage/json_object_file.h"
#include "core/util/json_read.h"
#include "core/util/log.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <chrono>

using Json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

using ServiceAnswer::answerError;
using ServiceAnswer::shapeError;

namespace {
// ---- readers of the service's metadata

// "id": a number truncated, anything else (an absent one too) as text parsed as a decimal integer.
std::optional<qint64> readMetaId(const Json &object)
{
    const Json &id = JsonRead::at(object, "id");
    if (id.is_number())
        return JsonRead::integer(id);
    // Text has to be a whole number: the number 7.9 gives 7, but the text "7.9" fails to parse and
    // gives nothing.
    bool parsed = false;
    const qint64 value = JsonRead::text(id, JsonRead::kAllAsJson).toLongLong(&parsed, 10);
    return parsed ? std::optional<qint64>(value) : std::nullopt;
}

// Shared by subjects and systems. All three fields are required, and Item is filled by position,
// so both types must keep the order id, name, count.
template<typename Item> std::optional<Item> readMetaItem(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto id = readMetaId(json);
    const auto name = qbank_json::readText(json, "name");
    const auto count = qbank_json::readInt(json, "count");
    if (!id || !name || !count)
        return std::nullopt;
    return Item{*id, *name, *count};
}

// A list under key read item by item; absent or null gives an empty list, anything unreadable nothing.
template<typename Item>
std::optional<QList<Item>> readList(const Json &object, const char *key, std::optional<Item> (*read)(const Json &))
{
    const Json &value = JsonRead::at(object, key);
    QList<Item> items;
    if (value.is_null())
        return items;
    if (!value.is_array())
        return std::nullopt;
    items.reserve(qsizetype(value.size()));
    for (const Json &entry : value) {
        std::optional<Item> item = read(entry);
        // One unreadable item discards the items read before it, which lets callers treat a list
        // they get as complete.
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

// ---- the local build

// Which tag columns a count reads. The column names are constants of the program, never outside text.
enum class Tag { systems, subjects };

// Column names cannot be bound as SQL parameters, so these functions return fixed literals that
// the queries below join into their text; the step is still bound with "?".
const char *idColumn(Tag tag)
{
    return tag == Tag::systems ? "sys_id" : "sub_id";
}
const char *idsColumn(Tag tag)
{
    return tag == Tag::systems ? "sys_ids" : "sub_ids";
}
const char *nameColumn(Tag tag)
{
    return tag == Tag::systems ? "sys_name" : "sub_name";
}

// An integer as it stands, anything else as text parsed as a decimal integer.
std::optional<qint64> integerOrParsed(const Json &value)
{
    if (value.is_number_integer())
        return JsonRead::integer(value);
    bool parsed = false;
    const qint64 n = JsonRead::text(value).toLongLong(&parsed, 10);
    return parsed ? std::optional<qint64>(n) : std::nullopt;
}

// Id -> questions of the step tagged with it: a question with several ids ("sys_ids" ",6,10,") counts once under
// each of them (an id listed twice, twice), one with a single id under that id.
QMap<qint64, qint64> countByTag(SqlConnection &db, qint64 step, Tag tag)
{
    const QString id = QLatin1String(idColumn(tag));
    const QString ids = QLatin1String(idsColumn(tag));
    QMap<qint64, qint64> counts;
    // The two queries split the questions by whether the list column is null, so no question is
    // counted by both. These rows come back one by one because their lists have to be taken apart
    // here.
    const std::vector<Json> several =
        db.query(u"SELECT "_s + id + u" AS id, "_s + ids + u" AS ids FROM offline_questions WHERE step_int = ? AND "_s +
                     ids + u" IS NOT NULL"_s,
                 {SqlValue(step)});
    const std::vector<Json> single =
        db.query(u"SELECT "_s + id + u" AS id, COUNT(*) AS cnt FROM offline_questions WHERE step_int = ? AND "_s + id +
                     u" IS NOT NULL AND "_s + ids + u" IS NULL GROUP BY "_s + id,
                 {SqlValue(step)});
    for (const Json &row : single) {
        const std::optional<qint64> key = integerOrParsed(JsonRead::at(row, "id"));
        if (!key)
            continue;
        const Json &cnt = JsonRead::at(row, "cnt");
        // Added rather than assigned, so two groups whose ids parse to the same number are summed.
        counts[*key] += cnt.is_null() ? 0 : integerOrParsed(cnt).value_or(0);
    }
    for (const Json &row : several) {
        const QString text = JsonRead::text(JsonRead::at(row, "ids"));
        // ",6,10," splits into "", "6", "10" and "". The empty pieces fail to parse and are
        // skipped, so 6 and 10 each gain one. The counts of all ids together can therefore exceed
        // the number of questions.
        for (QStringView piece : QStringView(text).split(u',')) {
            bool parsed = false;
            const qint64 key = piece.trimmed().toLongLong(&parsed, 10);
            if (parsed)
                ++counts[key];
        }
    }
    return counts;
}

// The subjects or systems of the step from the questions' own columns, each question counted once, by name.
std::vector<Json> groupedByName(SqlConnection &db, qint64 step, Tag tag)
{
    const QString id = QLatin1String(idColumn(tag));
    const QString name = QLatin1String(nameColumn(tag));
    // Grouping is by id and name together, so an id stored under two names gives two rows. The
    // columns with several ids are not read here, which is why these counts can be lower than
    // those of countByTag.
    return db.query(u"SELECT "_s + id + u" AS id, "_s + name + u" AS name, COUNT(*) AS cnt FROM offline_questions "_s +
                        u"WHERE step_int = ? AND "_s + id + u" IS NOT NULL AND "_s + name + u" IS NOT NULL AND "_s +
                        name + u" != '' GROUP BY "_s + id + u", "_s + name + u" ORDER BY "_s + name,
                    {SqlValue(step)});
}

// The result of the counting job in _buildOfflineMeta. With a total of 0 both maps stay empty,
// because the tag queries are skipped.
struct LocalCounts {
    qint64 total = 0;
    QMap<qint64, qint64> systems;
    QMap<qint64, qint64> subjects;
};

// Rows of {id, name, cnt} from groupedByName, turned into items by fromRows once the database job
// is over.
struct ColumnLists {
    std::vector<Json> systems;
    std::vector<Json> subjects;
};

// Keeps each row: an id or count that cannot be read becomes 0 instead of dropping the item,
// unlike fromSaved, which skips items without a usable id.
template<typename Item> QList<Item> fromRows(const std::vector<Json> &rows)
{
    QList<Item> items;
    items.reserve(qsizetype(rows.size()));
    for (const Json &row : rows) {
        items.append(Item{JsonRead::integer(JsonRead::at(row, "id"), JsonRead::kNumbersOrTexts).value_or(0),
                          JsonRead::text(JsonRead::at(row, "name")),
                          JsonRead::integer(JsonRead::at(row, "cnt"), JsonRead::kNumbersOrTexts).value_or(0)});
    }
    return items;
}

// A saved list of bank_meta_<step>.json: none for a missing file or key (or null); a failure (in *why) for a value
// that is no list or an item that is no object.
std::optional<std::vector<Json>> savedList(const std::optional<Json> &file, const char *key, QString *why)
{
    // No file is not a failure: it gives an empty list, and _buildOfflineMeta then turns to the
    // questions' columns.
    if (!file)
        return std::vector<Json>{};
    const Json &value = JsonRead::at(*file, key);
    if (value.is_null())
        return std::vector<Json>{};
    if (!value.is_array()) {
        *why = u"\""_s + QLatin1String(key) + u"\" of the saved metadata is not a list"_s;
        return std::nullopt;
    }
    // The items are checked before anything is returned, so fromSaved can look up keys knowing
    // that each entry is an object.
    for (const Json &item : value) {
        if (!item.is_object()) {
            *why = u"an item of \""_s + QLatin1String(key) + u"\" of the saved metadata is not an object"_s;
            return std::nullopt;
        }
    }
    return value.get<std::vector<Json>>();
}

// The saved items in the file's order with the local counts; items whose id is absent or unparsable are dropped.
template<typename Item> QList<Item> fromSaved(const std::vector<Json> &saved, const QMap<qint64, qint64> &counts)
{
    QList<Item> items;
    items.reserve(qsizetype(saved.size()));
    for (const Json &entry : saved) {
        const Json &rawId = JsonRead::at(entry, "id");
        // -1 stands for "no usable id", so a negative id in the file is dropped along with the
        // unreadable ones.
        qint64 id = -1;
        if (rawId.is_number_integer())
            id = JsonRead::integer(rawId).value_or(-1);
        else if (!rawId.is_null())
            id = integerOrParsed(rawId).value_or(-1);
        if (id < 0)
            continue;
        // With counts {6: 12}, a saved id 6 gets 12 and a saved id 9 stays in the list with 0. An
        // id that was counted but is not in the file does not appear.
        items.append(Item{id, JsonRead::text(JsonRead::at(entry, "name")), counts.value(id, 0)});
    }
    return items;
}

// Counts are left out on purpose of the saved form: fromSaved reads id and name and takes the
// count from the local database.
template<typename Item> Json idsAndNames(const QList<Item> &items)
{
    Json list = Json::array();
    for (const Item &item : items)
        list.push_back(Json{{"id", item.id}, {"name", item.name.toStdString()}});
    return list;
}

QString bodyError(const ApiResponse &response)
{
    const Json body = ApiClient::jsonOf(response);
    const Json &error = JsonRead::at(body, "error");
    // An empty string means that the body carried no error text; an "error" that is a number or an
    // object counts as none.
    return error.is_string() ? JsonRead::text(error) : QString();
}

// Integer division rounds toward zero, so negative times need the correction: -1500 gives -1 with
// remainder -500 and becomes -2, while 1500 gives 1.
qint64 floorMillis(qint64 micros)
{
    qint64 millis = micros / 1000;
    if (micros % 1000 < 0)
        --millis;
    return millis;
}

void metaLog(const QString &text)
{
    logLine("META", text);
}
} // namespace

std::optional<MetaSubject> MetaSubject::fromJson(const Json &json)
{
    return readMetaItem<MetaSubject>(json);
}

std::optional<MetaSystem> MetaSystem::fromJson(const Json &json)
{
    return readMetaItem<MetaSystem>(json);
}

std::optional<MetaSystemGroup> MetaSystemGroup::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto group = qbank_json::readText(json, "group");
    auto items = readList<MetaSystem>(json, "items", &MetaSystem::fromJson);
    // The total is taken as sent and not compared with the sum of the items. "items" may be
    // absent, but "group" and "total" may not.
    const auto total = qbank_json::readInt(json, "total");
    if (!group || !items || !total)
        return std::nullopt;
    return MetaSystemGroup{*group, std::move(*items), *total};
}

std::optional<QBankMeta> QBankMeta::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto total = qbank_json::readInt(json, "total");
    auto subjects = readList<MetaSubject>(json, "subjects", &MetaSubject::fromJson);
    auto systems = readList<MetaSystem>(json, "systems", &MetaSystem::fromJson);
    auto groups = readList<MetaSystemGroup>(json, "system_groups", &MetaSystemGroup::fromJson);
    // Only the total has to be present, since readList turns an absent list into an empty one. A
    // list that is present but unreadable fails the whole object.
    if (!total || !subjects || !systems || !groups)
        return std::nullopt;
    return QBankMeta{*total, std::move(*subjects), std::move(*systems), std::move(*groups)};
}

QBankService::QBankService(Dependencies deps)
    : m_deps(std::move(deps))
    , m_cacheFile(std::make_unique<JsonObjectFile>(u"qbank_cats_v1.json"_s, "META"))
{
    // An absent db source becomes one that returns null, so _db() can call it unconditionally and
    // _buildOfflineMeta sees "no database". The api has no such default and must be supplied by
    // the caller.
    if (!m_deps.db)
        m_deps.db = [] { return static_cast<OfflineDb *>(nullptr); };
    if (!m_deps.now) {
        // Microseconds of the wall clock, not of a steady clock, because the stamp is also written
        // to disk and compared after a restart.
        m_deps.now = [] {
            return qint64(std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
        };
    }
}

// Defined where JsonObjectFile is a complete type, which unique_ptr needs in order to delete it.
QBankService::~QBankService() = default;

QBankService &QBankService::instance()
{
    static QBankService service([] {
        Dependencies deps;
        deps.api = &ApiClient::instance();
        // A function and not a pointer: the database is looked up at each use, so one opened or
        // closed later is noticed.
        deps.db = [] { return OfflineDb::instance(); };
        return deps;
    }());
    return service;
}

OfflineDb *QBankService::_db() const
{
    return m_deps.db();
}

// ---- catalogue

QCoro::Task<ApiResult<QList<QBankCategory>>> QBankService::fetchCategories(bool forceRefresh)
{
    using Result = ApiResult<QList<QBankCategory>>;
    // Signed: a copy stamped in the future (a clock that was ahead) stays fresh until 300 s after its time.
    if (!forceRefresh && m_categories && m_deps.now() - m_categoriesMicros < kFreshForMicros)
        co_return Result::success(*m_categories);

    // Reached when the copy in memory is absent or too old, or when the caller forces a refresh. A
    // failure from here on leaves m_categories and its stamp as they were; the stored copy is not
    // returned in its place, callers get it through loadCachedCategories.
    const QString path = u"/api/categories"_s;
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path);
    if (!answer)
        co_return Result::failure(*answer.error);
    const ApiResponse &response = *answer.data;
    const Json body = ApiClient::jsonOf(response);
    if (response.status != 200 || body.is_null())
        co_return Result::failure(answerError(response));
    const Json &list = JsonRead::at(body, "categories");
    if (!list.is_array())
        co_return Result::failure(shapeError(u"the catalogue has no list of categories"_s));
    QList<QBankCategory> categories;
    categories.reserve(qsizetype(list.size()));
    for (const Json &item : list) {
        std::optional<QBankCategory> category = QBankCategory::fromJson(item);
        if (!category)
            co_return Result::failure(shapeError(u"a category of the catalogue could not be read"_s));
        categories.append(std::move(*category));
    }
    // Set only after each category has been read, so a bad answer cannot replace a good list with
    // part of a new one.
    m_categories = categories;
    m_categoriesMicros = m_deps.now();
    // Saving runs in the background, so the caller does not wait for the disk and a failed save
    // does not fail the fetch. The task receives its own copy of the list, which matters because
    // the next line moves this one away.
    m_background.spawn(SpawnDetachedDetail::withoutResult(_saveToDisk(categories)), u"catalogue save"_s);
    co_return Result::success(std::move(categories));
}

QCoro::Task<std::optional<QList<QBankCategory>>> QBankService::loadCachedCategories()
{
    // A list in memory is returned whatever its age; freshness is checked in fetchCategories
    // alone.
    if (m_categories)
        co_return m_categories;
    co_return co_await _loadFromDisk();
}

QString QBankService::_cacheFile() const
{
    return m_cacheFile->path();
}

QCoro::Task<bool> QBankService::_saveToDisk(QList<QBankCategory> categories)
{
    Json file = Json::object();
    // Stored in milliseconds and rounded down, so after a reload the copy can look up to a
    // millisecond older than it is, but not newer.
    file["ts"] = floorMillis(m_deps.now());
    Json data = Json::array();
    for (const QBankCategory &category : categories)
        data.push_back(category.toJson());
    file["data"] = std::move(data);
    // Replaces the whole content of the file instead of merging into it, so no keys of an earlier
    // save remain. The closure owns the JSON it writes.
    auto replace = [file = std::move(file)](Json &all) {
        all = file;
        return true;
    };
    co_return co_await m_cacheFile->update(std::move(replace));
}

QCoro::Task<std::optional<QList<QBankCategory>>> QBankService::_loadFromDisk()
{
    const Json file = co_await m_cacheFile->read();
    const Json &ts = JsonRead::at(file, "ts");
    if (!ts.is_number_integer())
        co_return std::nullopt;
    const std::optional<qint64> millis = JsonRead::integer(ts);
    // A stamp beyond kMaxTimeMillis on either side of zero makes the file count as absent, before
    // the value is multiplied by 1000 below.
    if (!millis || *millis > kMaxTimeMillis || *millis < -kMaxTimeMillis)
        co_return std::nullopt;
    const Json &data = JsonRead::at(file, "data");
    if (!data.is_array())
        co_return std::nullopt;
    QList<QBankCategory> categories;
    categories.reserve(qsizetype(data.size()));
    for (const Json &item : data) {
        std::optional<QBankCategory> category = QBankCategory::fromJson(item);
        if (!category)
            co_return std::nullopt;
        categories.append(std::move(*category));
    }
    m_categories = categories;
    // The stamp is the time of the save, not of this load. With the 300 s limit, a catalogue saved
    // 100 s ago satisfies fetchCategories for about 200 s more, without a request.
    m_categoriesMicros = *millis * 1000;
    co_return categories;
}

// ---- sizes

QCoro::Task<QMap<qint64, qint64>> QBankService::getOfflineSizes()
{
    // Stays empty when the request fails or the answer is not usable, so an empty map does not
    // tell "no sizes" from "no answer".
    QMap<qint64, qint64> sizes;
    const QString path = u"/api/offline/sizes"_s;
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path);
    if (!answer)
        co_return sizes;
    const std::optional<Json> body = ServiceAnswer::object(*answer.data);
    if (!body)
        co_return sizes;
    // The keys are step numbers as text: {"2": {"box_size": 2048}} gives 2 -> 2048. An entry with
    // another kind of key or without a numeric size is skipped and the rest are kept.
    for (const auto &[key, value] : body->items()) {
        bool parsed = false;
        const qint64 step = QString::fromStdString(key).toLongLong(&parsed, 10);
        const Json &size = JsonRead::at(value, "box_size");
        if (!parsed || !size.is_number())
            continue;
        if (const std::optional<qint64> bytes = JsonRead::integer(size))
            sizes.insert(step, *bytes);
    }
    co_return sizes;
}

// ---- metadata

QCoro::Task<ApiResult<QBankMeta>> QBankService::_serverMeta(qint64 step)
{
    using Result = ApiResult<QBankMeta>;
    RequestOptions options;
    options.query = {{u"step"_s, QString::number(step)}};
    const QString path = u"/api/meta"_s;
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path, std::move(options));
    if (!answer)
        co_return Result::failure(*answer.error);
    const Json body = ApiClient::jsonOf(*answer.data);
    // A body that gives null JSON is an error even with status 200, as there would be nothing to
    // read below.
    if (answer.data->status != 200 || body.is_null())
        co_return Result::failure(answerError(*answer.data));
    std::optional<QBankMeta> meta = QBankMeta::fromJson(body);
    if (!meta)
        co_return Result::failure(shapeError(u"the bank's metadata could not be read"_s));
    co_return Result::success(std::move(*meta));
}

QCoro::Task<ApiResult<QBankMeta>> QBankService::getMeta(qint64 step)
{
    using Result = ApiResult<QBankMeta>;
    // The local build goes first, so a bank that is downloaded and has systems is answered without
    // any request.
    std::optional<QBankMeta> local = co_await _buildOfflineMeta(step);
    if (!local) {
        metaLog(u"getMeta step=%1 — _buildOfflineMeta returned null"_s.arg(step));
        const ApiResult<QBankMeta> server = co_await _serverMeta(step);
        // An answer that is not 200 is the caller's error as it is; a failure without one tries the local copy
        // once more (the bank may have been downloaded meanwhile).
        const bool answered = !server.ok() && server.error->statusCode > 0 && server.error->statusCode < 500;
        // By status code: a 404 is returned at once, whereas a 503, or a failure whose code is 0,
        // goes on to the second local build.
        if (server.ok() || answered)
            co_return server;
        std::optional<QBankMeta> again = co_await _buildOfflineMeta(step);
        if (again)
            co_return Result::success(std::move(*again));
        // Still nothing local, so the caller gets the service's error and not a message about the
        // missing local copy.
        co_return server;
    }
    metaLog(u"getMeta step=%1 offline systems=%2 subjects=%3"_s.arg(step)
                .arg(local->systems.size())
                .arg(local->subjects.size()));
    // Systems decide whether the local result is complete. Subjects alone are not enough and lead
    // to a request for the lists.
    if (!local->systems.isEmpty())
        co_return Result::success(std::move(*local));
    // Cannot fail: _withServerLists returns the local metadata when the service gives nothing
    // usable, so from here getMeta succeeds even without a connection.
    QBankMeta merged = co_await _withServerLists(step, std::move(*local));
    co_return Result::success(std::move(merged));
}

QCoro::Task<QBankMeta> QBankService::_withServerLists(qint64 step, QBankMeta local)
{
    metaLog(u"offline systems empty — trying /api/meta fallback"_s);
    RequestOptions options;
    options.query = {{u"step"_s, QString::number(step)}};
    // A separate timeout, because a usable local result is already at hand and is held back while
    // this request runs.
    options.receiveTimeout = m_deps.metaFallbackTimeout;
    const QString path = u"/api/meta"_s;
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path, std::move(options));
    if (!answer) {
        metaLog(u"API fallback FAILED: "_s + answer.error->toString());
        co_return local;
    }
    const Json body = ApiClient::jsonOf(*answer.data);
    if (answer.data->status != 200 || body.is_null())
        co_return local;
    std::optional<QBankMeta> server = QBankMeta::fromJson(body);
    if (!server) {
        metaLog(u"API fallback FAILED: the bank's metadata could not be read"_s);
        co_return local;
    }
    metaLog(u"API fallback returned systems=%1 subjects=%2"_s.arg(server->systems.size()).arg(server->subjects.size()));
    // _saveBankMeta replaces the file as a whole, so two empty lists are not written over names
    // saved earlier. The JSON is built here, before the lists are moved out of server below.
    if (!server->systems.isEmpty() || !server->subjects.isEmpty()) {
        Json lists = Json::object();
        lists["systems"] = idsAndNames(server->systems);
        lists["subjects"] = idsAndNames(server->subjects);
        m_background.spawn(SpawnDetachedDetail::withoutResult(_saveBankMeta(step, std::move(lists))),
                           u"bank metadata save"_s);
    }
    QBankMeta merged;
    // The total remains the number of downloaded questions, while the items carry the service's
    // counts this time. Once the lists are saved, a later local build pairs the same names with
    // local counts.
    merged.total = local.total;
    merged.subjects = server->subjects.isEmpty() ? std::move(local.subjects) : std::move(server->subjects);
    // Taken even when empty: getMeta calls this only when the local systems are empty too, so
    // nothing is lost.
    merged.systems = std::move(server->systems);
    merged.systemGroups = std::move(server->systemGroups);
    co_return merged;
}

QCoro::Task<std::optional<QBankMeta>> QBankService::_buildOfflineMeta(qint64 step)
{
    // Logs the reason with the call stack and gives the empty result, so getMeta treats a failed
    // build like a bank that is not downloaded and asks the service.
    const auto failed = [](const QString &why) {
        metaLog(u"_buildOfflineMeta FAILED: "_s + why + u'\n' + currentStackText());
        return std::optional<QBankMeta>();
    };
    OfflineDb *db = _db();
    if (!db) {
        metaLog(u"_buildOfflineMeta step=%1 total=0"_s.arg(step));
        co_return std::nullopt;
    }

    std::function<LocalCounts(SqlConnection &)> count = [step](SqlConnection &c) {
        LocalCounts counts;
        const Json total =
            c.scalar(u"SELECT COUNT(*) as cnt FROM offline_questions WHERE step_int = ?"_s, {SqlValue(step)});
        counts.total = JsonRead::integer(total).value_or(0);
        // Without questions there is nothing to tag, so the four tag queries are saved. The caller
        // below reads a total of 0 as "not downloaded".
        if (counts.total == 0)
            return counts;
        counts.systems = countByTag(c, step, Tag::systems);
        counts.subjects = countByTag(c, step, Tag::subjects);
        return counts;
    };
    const DbResult<LocalCounts> counted = co_await db->job<LocalCounts>(std::move(count), "buildOfflineMeta");
    if (!counted)
        co_return failed(counted.errorMessage());
    const LocalCounts &counts = *counted;
    metaLog(u"_buildOfflineMeta step=%1 total=%2"_s.arg(step).arg(counts.total));
    if (counts.total == 0)
        co_return std::nullopt;

    const std::optional<Json> file = co_await _loadBankMeta(step);
    QString why;
    const std::optional<std::vector<Json>> savedSystems = savedList(file, "systems", &why);
    // Subjects are read only if the systems were readable, so why keeps the first reason. A
    // malformed file fails the build; it does not fall through to the columns as a missing file
    // does.
    const std::optional<std::vector<Json>> savedSubjects =
        savedSystems ? savedList(file, "subjects", &why) : std::nullopt;
    if (!savedSystems || !savedSubjects)
        co_return failed(why);
    metaLog(u"catalog=%1 savedSys=%2 savedSub=%3 sysCounts=%4 subCounts=%5"_s.arg(file ? u"found"_s : u"null"_s)
                .arg(savedSystems->size())
                .arg(savedSubjects->size())
                .arg(counts.systems.size())
                .arg(counts.subjects.size()));

    if (!savedSystems->empty() || !savedSubjects->empty()) {
        QBankMeta meta;
        meta.total = counts.total;
        // The file decides which items exist, their names and their order; the database decides
        // the counts.
        meta.systems = fromSaved<MetaSystem>(*savedSystems, counts.systems);
        meta.subjects = fromSaved<MetaSubject>(*savedSubjects, counts.subjects);
        meta.systemGroups = _synthesizeSystemGroups(meta.systems);
        metaLog(u"returning from catalog: systems=%1 subjects=%2 groups=%3"_s.arg(meta.systems.size())
                    .arg(meta.subjects.size())
                    .arg(meta.systemGroups.size()));
        // Saved lists can still end up empty when none of their ids is usable; the columns are
        // tried then. Subjects without systems are returned as they are, and getMeta asks the
        // service for the rest.
        if (!meta.systems.isEmpty() || !meta.subjects.isEmpty())
            co_return meta;
    }

    // Second source of names: those stored with the questions themselves. It runs as a job of its
    // own because it is needed only when the saved file gave no items.
    std::function<ColumnLists(SqlConnection &)> columns = [step](SqlConnection &c) {
        return ColumnLists{groupedByName(c, step, Tag::systems), groupedByName(c, step, Tag::subjects)};
    };
    const DbResult<ColumnLists> lists = co_await db->job<ColumnLists>(std::move(columns), "buildOfflineMeta");
    if (!lists)
        co_return failed(lists.errorMessage());
    metaLog(u"fallback sysRows=%1 subRows=%2"_s.arg(lists->systems.size()).arg(lists->subjects.size()));
    QBankMeta meta;
    meta.total = counts.total;
    meta.subjects = fromRows<MetaSubject>(lists->subjects);
    meta.systems = fromRows<MetaSystem>(lists->systems);
    meta.systemGroups = _synthesizeSystemGroups(meta.systems);
    co_return meta;
}

QList<MetaSystemGroup> QBankService::_synthesizeSystemGroups(const QList<MetaSystem> &systems)
{
    QList<MetaSystemGroup> groups;
    // Holds positions in groups and not pointers, because append may move the groups in memory.
    // The positions are valid until the sort below reorders the list.
    QHash<QString, qsizetype> byTitle;
    for (const MetaSystem &system : systems) {
        const qsizetype open = system.name.indexOf(u'(');
        // The title is the name up to the first bracket: "Alpha (one)" with 3 questions and "Alpha
        // (two)" with 4 form the group "Alpha" with total 7. A name that starts with a bracket is
        // kept whole, since cutting it there would leave no title.
        const QString title = open > 0 ? system.name.left(open).trimmed() : system.name;
        auto found = byTitle.constFind(title);
        if (found == byTitle.cend()) {
            found = byTitle.insert(title, groups.size());
            groups.append(MetaSystemGroup{title, {}, 0});
        }
        MetaSystemGroup &group = groups[*found];
        group.items.append(system);
        // A sum over systems, not over distinct questions: a question tagged with two systems of
        // the same group is counted twice in it.
        group.total += system.count;
    }
    // Code unit by code unit, as QString's operator< compares: upper case before lower case.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const MetaSystemGroup &a, const MetaSystemGroup &b) { return a.group < b.group; });
    return groups;
}

QString QBankService::_bankMetaFile(qint64 step) const
{
    return u"bank_meta_%1.json"_s.arg(step);
}

JsonObjectFile &QBankService::_metaFile(qint64 step)
{
    // One object per step, made on first use and kept, so loads and saves of a step go through the
    // same JsonObjectFile. It lives on the heap, so the returned reference does not depend on
    // where the map keeps its entries.
    std::unique_ptr<JsonObjectFile> &file = m_metaFiles[step];
    if (!file)
        file = std::make_unique<JsonObjectFile>(_bankMetaFile(step), "META");
    return *file;
}

QCoro::Task<std::optional<Json>> QBankService::_loadBankMeta(qint64 step)
{
    JsonObjectFile &file = _metaFile(step);
    // A missing or unreadable file reads as {}; only a file that exists names lists.
    if (!QFile::exists(file.path()))
        co_return std::nullopt;
    Json object = co_await file.read();
    // An empty object is treated like a missing file, so the caller has one case for "nothing
    // saved".
    if (object.empty())
        co_return std::nullopt;
    co_return object;
}

QCoro::Task<bool> QBankService::_saveBankMeta(qint64 step, Json map)
{
    // The new lists take the place of the whole content; systems and subjects must therefore be
    // passed together, as _withServerLists does.
    auto replace = [map = std::move(map)](Json &all) {
        all = map;
        return true;
    };
    co_return co_await _metaFile(step).update(std::move(replace));
}

// ---- reset

QCoro::Task<QbankReset> QBankService::resetQbank(QString bankKey, QString password)
{
    // Sends the request and reports how it ended. Nothing held locally changes here: the
    // catalogue, the saved metadata and the downloaded questions stay as they are.
    Json body = Json::object();
    body["qbank_id"] = bankKey.toStdString();
    body["password"] = password.toStdString();
    const QByteArray bytes = QByteArray::fromStdString(body.dump());
    const QByteArray method = "POST";
    const QByteArray type = "application/json";
    const QString path = u"/api/account/reset-qbank"_s;
    const ApiClient::Outcome outcome = co_await m_deps.api->fetch(method, path, bytes, type);
    // failed means that the call ended in an HttpFailure, which may or may not carry a response;
    // the text is empty without one.
    if (const auto *failure = std::get_if<HttpFailure>(&outcome))
        co_return QbankReset{QbankReset::Outcome::failed,
                             failure->response ? bodyError(*failure->response) : QString()};
    const ApiResponse &response = std::get<ApiResponse>(outcome);
    if (ServiceAnswer::isOk(response))
        co_return QbankReset{QbankReset::Outcome::done, {}};
    // The service answered but did not accept the reset. The text is its own "error" message, or
    // empty if it sent none, so callers need wording of their own for that case.
    co_return QbankReset{QbankReset::Outcome::refused, bodyError(response)};
}
