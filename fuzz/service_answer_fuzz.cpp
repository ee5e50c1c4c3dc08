// Feeds arbitrary answers of the study service to every pure reader of them: the question-bank models, the bank
// catalogue, the error mapping of the client, the session codes, the update check, the display name, the tables
// manifest, the block id of a started block, the saved-media list and catalogue, the user-data block rows, the
// highlight colours, the answer reader (against the JSON library), the JSON reader, the stored JSON text form and the
// media-archive key. The first byte chooses the reader (so one corpus serves them all); the rest is the answer, read
// as JSON the way the client reads it, or as text where the reader takes text. A reader may refuse an answer in the
// way it documents; a crash, a sanitizer report, any other exception or a broken promise of the reader is a finding.
#include "core/api/answer_json.h"
#include "core/api/api_client.h"
#include "core/auth/session_manager.h"
#include "core/offline/media/box_archive_decryptor.h"
#include "core/offline/transfer/box_install_exception.h"
#include "core/offline/db/db_json.h"
#include "core/offline/download_service.h"
#include "core/offline/sync/sync_service.h"
#include "core/offline/sync/tables_sync_service.h"
#include "core/saved_media/saved_media_sync_service.h"
#include "core/services/update_checker.h"
#include "core/state/user_prefs.h"
#include "core/util/json_read.h"
#include "features/qbank/models/block_detail.h"
#include "features/qbank/models/block_record.h"
#include "features/qbank/models/block_response.h"
#include "features/qbank/models/qbank_category.h"
#include "features/qbank/models/qbank_model.h"
#include "features/qbank/models/question_search_result.h"
#include "features/qbank/models/quiz_answer.h"
#include "features/qbank/models/quiz_html.h"
#include "features/qbank/models/quiz_question_model.h"
#include "features/qbank/models/quiz_ref.h"
#include "features/qbank/services/quiz_service.h"
#include "corpus_folder.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {
using Json = nlohmann::ordered_json;

// Only a prefix handed to the question and HTML readers; nothing here opens a connection to it.
const QString kBase = QStringLiteral("https://study.example");

// Aborting is what makes the fuzzer keep the input as a finding. It also passes through any catch
// block around the call, which a thrown exception would not: boxKey relies on that.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "service_answer_fuzz: %s\n", what);
    std::abort();
}

// Unlike assert, this stays in a build with NDEBUG, so the promises are checked in optimised
// fuzzing builds too.
void require(bool condition, const char *what)
{
    if (!condition)
        fail(what);
}

// Keeps the optimiser from dropping a result.
template<typename T> void use(const T &value)
{
    // Each type T has its own sink. Only the size of the type is added, so the value's content is
    // not looked at here; the work under test is the call that made the argument.
    static volatile std::size_t sink = 0;
    sink = sink + sizeof(value);
}

void useText(const QString &text)
{
    static volatile qsizetype sink = 0;
    sink = sink + text.size();
}

// The members of an object or the items of a list; the value itself otherwise.
std::vector<const Json *> partsOf(const Json &value)
{
    // The pointers lead into the value given, so it must outlive the result and stay unchanged:
    // never pass a temporary. For {"a":1,"b":[2]} the parts are 1 and [2], without their keys; for
    // 7 the only part is 7 itself; an empty list or object has no parts, so the loops over them do
    // nothing.
    std::vector<const Json *> parts;
    if (value.is_structured()) {
        for (const Json &part : value)
            parts.push_back(&part);
    } else {
        parts.push_back(&value);
    }
    return parts;
}

void jsonRead(const Json &value)
{
    using namespace JsonRead;
    for (const Json *part : partsOf(value)) {
        // Each rule is tried on each part, whatever its type, since the readers must cope with any
        // pairing.
        for (const TextRule rule : {kNumbersAsJson, kIntegerPart, kWholeAsInteger, kAllAsJson, kAllButNullAsJson}) {
            useText(text(*part, rule));
            require(idText(*part, rule) == text(*part, rule), "an id read otherwise than a text of the same rule");
            // Holds in both directions: a null must give no text, and any other value must give
            // one, even if that text is empty.
            require(optionalText(*part, rule).has_value() != part->is_null(), "an optional text that hides a value");
        }
        // An id by its integer part is never in a real's exponent form.
        require(!idText(*part).contains(u'e') || part->is_string(), "a numeric id in exponent form");
        const std::optional<qint64> whole = integer(*part);
        const std::optional<qint64> orText = integer(*part, kNumbersOrTexts);
        // The wider rule may find a number where the plain one finds none, as in a text of digits,
        // but it must never change or lose one that the plain rule found.
        require(!whole || orText == whole, "a number read otherwise where texts are read too");
        use(number(*part));
        use(isTrue(*part) || isTrue(*part, Truth::trueOrOne));
        for (const Json &object : objects(*part))
            require(object.is_object(), "an object that is none");
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it)
                require(at(value, it.key().c_str()) == *it, "a key read as another value");
        }
    }
}

// Reads the value as one question, then calls the methods that work on the finished model. The
// step comes from the selector byte and may be negative, so the reader meets steps outside the
// usual ones too.
void quizQuestion(const Json &value, qint64 step)
{
    QString why;
    const auto question = QuizQuestion::fromJson(value, step, &why, kBase);
    // A refusal must fill the reason; a reason left beside an accepted question is not checked.
    require(question.has_value() || !why.isEmpty(), "a refused question gives no reason");
    if (!question)
        return;
    use(question->hasRenderableContent());
    useText(question->correctPercentText());
    for (const QuizAnswer &answer : question->answers) {
        use(question->isCorrectAnswer(answer.id));
        require(!answer.letter.isEmpty(), "an answer without a letter");
    }
    // All answers are picked at once. Answers sharing an id fall together in the set, so it can be
    // smaller than the answer list.
    QSet<qint64> picked;
    for (const QuizAnswer &answer : question->answers)
        picked.insert(answer.id);
    use(question->isSetCorrect(picked));
}

// Each part is read both as the service's form and as a local row, because the same bytes may
// reach either reader; then the whole value is read as one detail. These readers make no promise
// checked here, so only a crash, a sanitizer report or an escaping exception counts.
void blocks(const Json &value)
{
    for (const Json *part : partsOf(value)) {
        const BlockRecord record = BlockRecord::fromJson(*part);
        use(record.isOfficialTest());
        use(BlockRecord::fromLocalRow(*part));
        use(BlockResponse::fromJson(*part));
        use(BlockResponse::fromLocalRow(*part));
    }
    use(BlockDetail::fromJson(value));
    // The local reader takes the responses as values, so the parts are copied. The block and its
    // responses come from the same answer, which pairs rows that need not belong together.
    std::vector<Json> responses;
    for (const Json *part : partsOf(value))
        responses.push_back(*part);
    use(BlockDetail::fromLocalRows(value, responses));
}

void smallModels(const Json &value)
{
    int index = 0;
    for (const Json *part : partsOf(value)) {
        // The index follows the position in the list without an upper limit: the last of 30 items
        // gets 29. An answer must have a letter at each of these positions.
        const QuizAnswer answer = QuizAnswer::fromJson(*part, index++);
        require(!answer.letter.isEmpty(), "an answer without a letter");
        use(QuestionSearchResult::fromJson(*part));
        use(QuizRef::fromJson(*part));
        useText(QuizService::_normHlColor(*part));
    }
}

// Checks a round trip: what was read is written as JSON and read again, and the two models must
// agree. The comparison is between models and not with the input, so a reader may drop or tidy
// fields on the first reading, but the second must lose nothing more.
void catalogue(const Json &value)
{
    for (const Json *part : partsOf(value)) {
        if (const auto bank = QBankModel::fromJson(*part)) {
            const auto again = QBankModel::fromJson(bank->toJson());
            require(again && *again == *bank, "a bank does not survive its own JSON");
        }
        if (const auto category = QBankCategory::fromJson(*part)) {
            const auto again = QBankCategory::fromJson(category->toJson());
            // A category is compared by its name and banks only; another field that changes on the
            // way is not noticed here.
            require(again && again->name == category->name && again->banks == category->banks,
                    "a category does not survive its own JSON");
        }
    }
    use(QBankModel::fromJson(value));
    use(QBankCategory::fromJson(value));
}

void colourText(const QString &text)
{
    if (const auto colour = QBankCategory::_hex(text)) {
        const QString hex = QBankCategory::_colorToHex(*colour);
        const auto again = QBankCategory::_hex(hex);
        // The mask keeps the lower 24 bits, so a difference in the top byte is allowed: 0xFF336699
        // and 0x00336699 count as the same colour.
        require(again && (*again & 0x00FFFFFFu) == (*colour & 0x00FFFFFFu), "a colour does not survive its text");
    }
}

// The stem and the hint are processed apart, as extractHint splits them, while the answer
// sanitiser gets the whole text unsplit.
void html(const QString &text, qint64 step)
{
    const QuizHtml::StemAndHint parts = QuizHtml::extractHint(text);
    useText(QuizHtml::processHtml(parts.stem, step, kBase));
    useText(QuizHtml::processHtml(parts.hint, step, kBase));
    useText(QuizHtml::sanitizeAnswerHtml(text));
}

// An answer of the client: the status, content type and decoding come from the first byte, the body is the rest.
void apiError(const uint8_t *data, std::size_t size)
{
    // An input of the selector byte alone leaves nothing here; without this check data[0] would
    // lie outside the input and size - 1 would wrap.
    if (size == 0)
        return;
    // The masks below fit the lengths of these tables (16 and 4), so change them together. The
    // byte 0x52 gives status 401 (low four bits 2), the type text/plain (next two bits 1) and,
    // through the bit 0x40, a decoded body.
    static const int statuses[] = {200, 400, 401, 403, 404, 409, 422, 429, 500, 502, 503, 0, 204, 302, 418, 599};
    static const char *const types[] = {"application/json", "text/plain", "application/problem+json", ""};
    ApiResponse response;
    response.status = statuses[data[0] & 0x0F];
    response.body = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    response.headers.append({QByteArrayLiteral("Content-Type"), QByteArray(types[(data[0] >> 4) & 0x03])});
    if (data[0] & 0x40) {
        const Json parsed = Json::parse(response.body.constBegin(), response.body.constEnd(), nullptr, false);
        // A body that does not parse is kept as a JSON string, so the error mapping also meets a
        // decoded answer that is plain text.
        response.json = parsed.is_discarded() ? Json(response.body.toStdString()) : parsed;
    }
    HttpFailure failure{HttpFailure::Kind::BadResponse, HttpFailure::Cause::None, QStringLiteral("fuzz"),
                        QNetworkReply::NoError, response};
    const ApiError error = ApiClient::mapError(failure);
    require(error.statusCode == response.status, "an error that forgets the answer's status");
    useText(error.toString());
    const Json body = ApiClient::jsonOf(response);
    const QString code = ApiClient::_extractCode(body);
    // Only an object may lack a code; a list, a number, a string or null must still give one.
    require(!code.isEmpty() || body.is_object(), "no code for a body that is no object");
    use(SessionManager::_statusFromCode(code));
    use(SessionManager::isSessionEnding(error.code));
}

void updateCheck(const Json &value, const QString &text)
{
    if (const auto latest = UpdateChecker::_latestVersionOf(value)) {
        // Compared in both orders, so the version found stands once on each side; the results
        // themselves are not judged.
        use(UpdateChecker::_isNewer(*latest, QStringLiteral("1.0.12")));
        use(UpdateChecker::_isNewer(QStringLiteral("1.0.12"), *latest));
    }
    use(UpdateChecker::_parse(text));
    require(!UpdateChecker::_isNewer(text, text), "a version newer than itself");
}

void displayName(const QString &text)
{
    useText(UserPrefs::initialsOf(text));
    const QString cut = UserPrefs::cut(text);
    require(cut.size() <= UserPrefs::maxLength, "a cut name over the limit");
    // Cutting can leave a blank at the end, so the initials are also taken from the shortened name
    // after trimming.
    useText(UserPrefs::initialsOf(cut.trimmed()));
}

void tablesManifest(const Json &value)
{
    QString why;
    const std::optional<TablesSyncService::Manifest> manifest = TablesSyncService::_parseManifest(value, &why);
    require(manifest.has_value() || !why.isEmpty(), "a refused manifest gives no reason");
    if (!manifest)
        return;
    QSet<QString> seen;
    for (const QString &name : manifest->names) {
        require(TablesSyncService::isPlainName(name), "a manifest name that is no plain name");
        require(!seen.contains(name), "a manifest name listed twice");
        seen.insert(name);
    }
    // Equality works both ways: no name may be missing from the listed set, and the set may hold
    // none that the names lack.
    require(seen == manifest->listed, "the listed names differ from the names");
}

void syncAnswers(const Json &value)
{
    for (const char *key : {"block_id", "id"}) {
        const QString id = JsonRead::idText(JsonRead::at(value, key));
        // The contains check must come first: indexing a const JSON object with a missing key is
        // undefined. It is also false for a value that is no object.
        require(!id.contains(u'e') || (value.contains(key) && value[key].is_string()), "a numeric id in exponent form");
    }
}

void savedMedia(const Json &value)
{
    QString why;
    const auto items = SavedMediaSyncService::_savedItemsOf(value, &why);
    require(items.has_value() || !why.isEmpty(), "a refused saved-media list gives no reason");
    if (items) {
        for (const Json &item : *items)
            require(item.is_object(), "a saved item that is no object");
    }
    QHash<QString, qint64> byKey;
    SavedMediaSyncService::_addCatalogueSteps(value, byKey);
    // The map starts empty, so an empty key in it can only have come from this answer.
    require(!byKey.contains(QString()), "a catalogue step without a key");
}

void dbJson(const Json &value)
{
    const QString compact = DbJson::compact(value);
    require(DbJson::parse(compact).has_value(), "compact JSON that does not parse");
}

void userDataBlocks(const Json &value)
{
    for (const Json *part : partsOf(value)) {
        const Json block = *part;
        const QString id = JsonRead::idText(JsonRead::at(block, "id"), JsonRead::kNumbersAsJson);
        const Json &elapsedValue = JsonRead::at(block, "elapsed_seconds");
        // Elapsed seconds that are missing or unreadable count as 0, so the row is still built.
        const qint64 elapsed = JsonRead::integer(elapsedValue, JsonRead::kNumbersOrTexts).value_or(0);
        const Json row = DownloadService::_blockRow(block, id, QStringLiteral("step1"), QString(), elapsed);
        require(row.is_object(), "a block row that is no object");
        useText(DbJson::compact(row));
    }
}

// The two exceptions caught are the ways to refuse a text; any other escapes and is a finding. An
// accepted text gives one byte for two characters: 64 make 32 bytes, and an odd length can never
// pass.
void boxKey(const QString &text)
{
    try {
        const QByteArray key = BoxArchiveDecryptor::hexToBytes(text);
        require(key.size() * 2 == text.size(), "a key of the wrong length");
    } catch (const BoxInstallException &) {
    } catch (const std::invalid_argument &) {
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // libFuzzer calls this before it reads its command line, so a folder put in front here takes
    // effect.
    FuzzCorpus::keepSeedsUnwritten(argc, argv);
    // The readers log what they skip; a line per input would drown the fuzzer's own output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    const uint8_t *payload = data + 1;
    const std::size_t length = size - 1;
    const QByteArray bytes(reinterpret_cast<const char *>(payload), qsizetype(length));
    // Invalid UTF-8 becomes replacement characters in the text, while the JSON readers get the
    // bytes as they came.
    const QString text = QString::fromUtf8(bytes);
    // Read as the client reads an answer: null when it is no JSON (or nests deeper than any answer may).
    ApiResponse answer;
    answer.status = 200;
    answer.body = bytes;
    const Json value = ApiClient::jsonOf(answer);
    // The answer reader reads as the JSON library does, within the nesting that every answer keeps to.
    if (bytes.count('[') + bytes.count('{') <= ApiClient::kMaxAnswerDepth) {
        // The bracket count is an upper bound of the depth, since it includes siblings and
        // brackets within strings: [[],[]] counts 3 but nests 2 deep. Some shallow answers are
        // skipped, but none that is too deep is compared.
        const Json library = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        const Json read = AnswerJson::parse(bytes.constBegin(), bytes.constEnd(), ApiClient::kMaxAnswerDepth);
        require(read.is_discarded() == library.is_discarded() && (read.is_discarded() || read.dump() == library.dump()),
                "the answer reader and the JSON library disagree");
    }
    // A null value alone cannot tell a failed reading from the JSON text null, so the bytes
    // decide.
    const bool isJson = !value.is_null() || bytes.trimmed() == "null";
    // A text answer that is JSON text counts as its content too.
    const QString textValue = isJson && value.is_string() ? QString::fromStdString(value.get<std::string>()) : text;
    // The top three bits give a step from -2 to 5. The same byte picks the reader: 127 gives
    // reader 1 (127 % 18) and step 1 (3 - 2).
    const qint64 step = qint64(selector >> 5) - 2;

    // The divisor must equal the number of cases. Changing it gives stored inputs other readers:
    // the byte 37 picks case 1 with 18, but would pick 18 with 19.
    switch (selector % 18) {
    case 0:
        if (isJson)
            jsonRead(value);
        break;
    case 1:
        if (isJson)
            quizQuestion(value, step);
        break;
    case 2:
        if (isJson)
            blocks(value);
        break;
    case 3:
        if (isJson)
            smallModels(value);
        break;
    case 4:
        if (isJson)
            catalogue(value);
        break;
    case 5:
        colourText(textValue);
        break;
    case 6:
        html(textValue, step);
        break;
    case 7:
        apiError(payload, length);
        // Gets the raw payload, whose first byte serves as its own chooser.
        break;
    case 8:
        if (isJson)
            updateCheck(value, textValue);
        else
            updateCheck(Json(), textValue);
        break;
    case 9:
        displayName(textValue);
        break;
    case 10:
        if (isJson)
            tablesManifest(value);
        break;
    case 11:
        if (isJson)
            syncAnswers(value);
        break;
    case 12:
        if (isJson)
            savedMedia(value);
        break;
    case 13:
        if (isJson)
            dbJson(value);
        else
            use(DbJson::parse(text));
        break;
    case 14:
        if (isJson)
            userDataBlocks(value);
        break;
    case 15:
        boxKey(textValue);
        break;
    case 16:
        // A question list as a block's questions come: each item on its own.
        if (isJson && value.is_array()) {
            for (const Json &item : value)
                quizQuestion(item, step);
        }
        break;
    case 17:
        // Every reader of JSON on the same answer.
        if (isJson) {
            jsonRead(value);
            quizQuestion(value, step);
            blocks(value);
            smallModels(value);
            catalogue(value);
            tablesManifest(value);
            syncAnswers(value);
            savedMedia(value);
            dbJson(value);
            userDataBlocks(value);
        }
        break;
    }
    return 0;
}
