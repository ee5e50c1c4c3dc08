/*
 * Holds in memory what each account has done, and changes or answers it in place. Accounts sit in
 * a hash keyed by the trimmed, lower-cased e-mail; writers that go through account() create a
 * missing one, while plain lookups do not. JSON ids are brought to one text or integer form by
 * idText() and integer() before they are compared, so 12 and "12" are the same id. Answers draw a
 * number from one counter shared by all blocks, which lastAnswers() uses to find the newest. Code
 * that removes highlights must rebuild the id index afterwards.
 */
#include "study_store.h"

#include "demo_banks.h"

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {
// The number is read from question_id first and from id otherwise, because favourites keep it
// under id, and notes and reflections under question_id. An item with no readable number matches
// nothing.
bool sameQuestion(const Json &item, const QString &stepKey, qint64 questionId)
{
    return StudyStore::idText(item.value("step_key", Json())) == stepKey &&
           StudyStore::integer(item.value("question_id", item.value("id", Json()))) == questionId;
}

QDateTime parsedTime(const Json &value)
{
    if (!value.is_string())
        return {};
    // Text without an offset is taken as local time before the change to UTC. Unreadable text
    // gives an invalid time, which makes addBlock() fall back to the clock.
    QDateTime at = QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODate);
    return at.isValid() ? at.toUTC() : QDateTime();
}
} // namespace

qint64 StudyStore::Response::questionId() const
{
    // 0 stands for a missing or unreadable id, so answers without one count as answers to the same
    // question.
    return integer(body.value("question_id", Json())).value_or(0);
}

bool StudyStore::Response::correct() const
{
    // Only the JSON boolean true counts; 1 or "true" is read as wrong.
    return body.value("is_correct", Json()) == Json(true);
}

QString StudyStore::Block::id() const
{
    return idText(fields.value("id", Json()));
}

QString StudyStore::Block::stepKey() const
{
    return idText(fields.value("step", Json()));
}

bool StudyStore::Block::completed() const
{
    // A blank text means not completed, while a non-null value of another type counts as
    // completed.
    const Json at = fields.value("completed_at", Json());
    if (at.is_string())
        return !QString::fromStdString(at.get<std::string>()).trimmed().isEmpty();
    return !at.is_null();
}

// An empty result means no usable id: null, fractions, lists and objects all end there.
QString StudyStore::idText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    return {};
}

std::optional<qint64> StudyStore::integer(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    // Text is trimmed first, so " 42 " gives 42, while "4.5" gives none.
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

QString StudyStore::isoText(const QDateTime &at)
{
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

// The reference points into the hash, so it must not be kept across a call that may add another
// account.
StudyStore::Account &StudyStore::account(const QString &email)
{
    return m_accounts[normalised(email)];
}

const StudyStore::Account *StudyStore::find(const QString &email) const
{
    const auto found = m_accounts.constFind(normalised(email));
    return found == m_accounts.cend() ? nullptr : &*found;
}

QStringList StudyStore::emails() const
{
    QStringList list = m_accounts.keys();
    list.sort();
    return list;
}

StudyStore::Block &StudyStore::addBlock(const QString &email, Json block, QDateTime answeredAt)
{
    Block stored;
    stored.questionIds = block.contains("question_ids") ? block["question_ids"] : Json();
    const Json responses = block.value("responses", Json::array());
    block.erase("question_ids");
    block.erase("responses");
    stored.fields = std::move(block);
    // The first answer's time is the argument, else the block's created_at, else the clock.
    if (!answeredAt.isValid())
        answeredAt = parsedTime(stored.fields.value("created_at", Json()));
    if (!answeredAt.isValid())
        answeredAt = now();
    if (responses.is_array()) {
        for (const Json &response : responses) {
            if (!response.is_object())
                continue;
            // With a start of 10:00:00, three answers get 10:00:00, 10:00:01 and 10:00:02. A
            // skipped entry uses up neither a second nor an order number.
            stored.responses.append(Response{response, m_nextOrder++, answeredAt});
            answeredAt = answeredAt.addSecs(1);
        }
    }
    QList<Block> &blocks = account(email).blocks;
    const QString id = stored.id();
    for (Block &existing : blocks) {
        if (existing.id() == id) {
            existing = std::move(stored);
            return existing;
        }
    }
    blocks.append(std::move(stored));
    return blocks.last();
}

// The pointer goes into the account's list and is good only until blocks are added or removed.
StudyStore::Block *StudyStore::block(const QString &email, const QString &id)
{
    const auto found = m_accounts.find(normalised(email));
    if (found == m_accounts.end() || id.isEmpty())
        return nullptr;
    for (Block &b : found->blocks)
        if (b.id() == id)
            return &b;
    return nullptr;
}

std::optional<QString> StudyStore::ownerOf(const QString &blockId) const
{
    for (auto it = m_accounts.cbegin(); it != m_accounts.cend(); ++it)
        for (const Block &b : it->blocks)
            if (b.id() == blockId)
                return it.key();
    return std::nullopt;
}

bool StudyStore::removeBlock(const QString &email, const QString &id)
{
    const auto found = m_accounts.find(normalised(email));
    if (found == m_accounts.end())
        return false;
    return found->blocks.removeIf([&](const Block &b) { return b.id() == id; }) > 0;
}

bool StudyStore::recordAnswer(const QString &email, const QString &blockId, Json response)
{
    Block *b = block(email, blockId);
    if (!b)
        return false;
    const qint64 questionId = integer(response.value("question_id", Json())).value_or(0);
    // Dropping the old answer first keeps one per question, and the new one gets a higher order,
    // so lastAnswers() prefers it.
    b->responses.removeIf([&](const Response &r) { return r.questionId() == questionId; });
    b->responses.append(Response{std::move(response), m_nextOrder++, now()});
    const qint64 counted = integer(b->fields.value("answered_count", Json())).value_or(0);
    // The count does not fall here: a stored 5 stays 5 while the block holds 3 answers, and
    // becomes 6 once it holds 6.
    b->fields["answered_count"] = std::max<qint64>(counted, b->responses.size());
    return true;
}

bool StudyStore::isFavorite(const QString &email, const QString &stepKey, qint64 questionId) const
{
    const Account *a = find(email);
    if (!a)
        return false;
    return std::any_of(a->favorites.cbegin(), a->favorites.cend(),
                       [&](const Json &f) { return sameQuestion(f, stepKey, questionId); });
}

void StudyStore::setFavorite(const QString &email, const QString &stepKey, qint64 questionId, bool favorite,
                             const QString &createdAt)
{
    QList<Json> &favorites = account(email).favorites;
    if (!favorite) {
        favorites.removeIf([&](const Json &f) { return sameQuestion(f, stepKey, questionId); });
        return;
    }
    if (isFavorite(email, stepKey, questionId))
        return;
    favorites.append(Json{{"step_key", stepKey.toStdString()},
                          {"id", questionId},
                          {"created_at", (createdAt.isEmpty() ? isoText(now()) : createdAt).toStdString()}});
}

void StudyStore::setNote(const QString &email, const QString &stepKey, qint64 questionId, const QString &note)
{
    QList<Json> &notes = account(email).notes;
    // Removing first keeps one note per question; an edited note moves to the end.
    notes.removeIf([&](const Json &n) { return sameQuestion(n, stepKey, questionId); });
    if (note.isEmpty())
        return;
    notes.append(Json{{"step_key", stepKey.toStdString()},
                      {"question_id", questionId},
                      {"note", note.toStdString()},
                      {"updated_at", isoText(now()).toStdString()}});
}

void StudyStore::addHighlight(const QString &email, Json highlight)
{
    // Looked up by id, not scanned: a long replay adds thousands, each with an id of its own.
    Account &a = account(email);
    const QString id = idText(highlight.value("id", Json()));
    if (!id.isEmpty()) {
        if (const auto at = a.highlightAt.constFind(id); at != a.highlightAt.cend()) {
            a.highlights[*at] = std::move(highlight);
            return;
        }
        // The size before the append is the position the new entry will get: with 3 stored, it
        // goes to 3.
        a.highlightAt.insert(id, a.highlights.size());
    }
    a.highlights.append(std::move(highlight));
}

// Needed after a removal because later entries move up: once position 1 is gone, the entry at 2
// sits at 1. If entries share an id, the first one is indexed.
void StudyStore::indexHighlights(Account &a)
{
    a.highlightAt.clear();
    for (qsizetype i = 0; i < a.highlights.size(); ++i) {
        const QString id = idText(a.highlights[i].value("id", Json()));
        if (!id.isEmpty() && !a.highlightAt.contains(id))
            a.highlightAt.insert(id, i);
    }
}

bool StudyStore::removeHighlight(const QString &email, const QString &id)
{
    const auto found = m_accounts.find(normalised(email));
    if (found == m_accounts.end())
        return false;
    const bool removed =
        found->highlights.removeIf([&](const Json &h) { return idText(h.value("id", Json())) == id; }) > 0;
    if (removed)
        indexHighlights(*found);
    return removed;
}

void StudyStore::setReflection(const QString &email, const QString &stepKey, qint64 questionId,
                               const QString &reasonCode)
{
    QList<Json> &reflections = account(email).reflections;
    reflections.removeIf([&](const Json &r) { return sameQuestion(r, stepKey, questionId); });
    if (reasonCode.isEmpty())
        return;
    reflections.append(Json{{"step_key", stepKey.toStdString()},
                            {"question_id", questionId},
                            {"reason_code", reasonCode.toStdString()},
                            {"updated_at", isoText(now()).toStdString()}});
}

// Several blocks may hold answers to the same question, so order decides, not block position or
// answeredAt. If question 7 was wrong at order 3 and right at order 9, the result is true.
QHash<qint64, bool> StudyStore::lastAnswers(const QString &email, const QString &stepKey) const
{
    QHash<qint64, bool> verdicts;
    QHash<qint64, qint64> orders;
    const Account *a = find(email);
    if (!a)
        return verdicts;
    for (const Block &b : a->blocks) {
        if (b.stepKey() != stepKey)
            continue;
        for (const Response &r : b.responses) {
            const qint64 id = r.questionId();
            if (!orders.contains(id) || orders.value(id) < r.order) {
                orders.insert(id, r.order);
                verdicts.insert(id, r.correct());
            }
        }
    }
    return verdicts;
}

// Book highlights are kept; they are the one list not filtered here.
void StudyStore::resetBank(const QString &email, const QString &stepKey)
{
    Account &a = account(email);
    a.blocks.removeIf([&](const Block &b) { return b.stepKey() == stepKey; });
    const auto ofBank = [&](const Json &item) { return idText(item.value("step_key", Json())) == stepKey; };
    a.favorites.removeIf(ofBank);
    a.notes.removeIf(ofBank);
    a.highlights.removeIf(ofBank);
    indexHighlights(a);
    a.reflections.removeIf(ofBank);
}

// None, as opposed to false, means the bank is unknown, and SyncRoutes::ignored() then lets the
// write through.
std::optional<bool> StudyStore::hasQuestion(const QString &stepKey, qint64 questionId) const
{
    if (!m_banks)
        return std::nullopt;
    const DemoBanks::Bank *bank = m_banks->bankByKey(stepKey);
    if (!bank)
        return std::nullopt;
    return bank->find(questionId) != nullptr;
}
