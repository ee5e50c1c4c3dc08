#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class DemoBanks;

// What each account has done on the study service: its blocks with their answers, favourites, notes, highlights
// and reflections. The write routes change it and the read routes answer from it; every account (by its e-mail,
// trimmed and lower-cased) has its own. The backend owns one store, so routes installed separately share it.
//
// The store also knows the question banks once the question-bank routes have registered theirs: a per-question
// write that names a question the named bank does not have is then acknowledged and changes nothing.
class StudyStore {
public:
    using Json = nlohmann::ordered_json;

    struct Response {
        Json body; // question_id, selected_answer, selected_answer_id (when known), is_correct
        qint64 order = 0;
        QDateTime answeredAt; // UTC
        qint64 questionId() const;
        bool correct() const;
    };
    struct Block {
        Json fields;      // the block object without "question_ids" and "responses"
        Json questionIds; // a list, or null when the block was given none
        QList<Response> responses;
        QString id() const;
        QString stepKey() const;
        bool completed() const; // "completed_at" holds a non-empty value
    };
    struct Account {
        QList<Block> blocks;                   // in the order they were added or started
        QList<Json> favorites;                 // {step_key, id, created_at}
        QList<Json> notes;                     // {step_key, question_id, note, updated_at}
        QList<Json> highlights;                // {id, question_id, step_key, zone, selected_text, color, created_at}
        QHash<QString, qsizetype> highlightAt; // id → position in highlights, kept by the store's own changes
        QList<Json> bookHighlights;
        QList<Json> reflections; // {step_key, question_id, reason_code, updated_at}
    };

    // The account, made empty on first use.
    Account &account(const QString &email);
    const Account *find(const QString &email) const;
    QStringList emails() const;

    // Now, as the store stamps what it records; tests may fix it.
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    static QString isoText(const QDateTime &at); // "2026-12-01T10:30:00Z"

    // Blocks. A block object may carry "question_ids" and "responses"; its answers are dated answeredAt (now when
    // not given), one second apart. A block added again under the same id replaces the first.
    Block &addBlock(const QString &email, Json block, QDateTime answeredAt = {});
    Block *block(const QString &email, const QString &id);
    // The account that holds the block, when any does.
    std::optional<QString> ownerOf(const QString &blockId) const;
    bool removeBlock(const QString &email, const QString &id);
    // Replaces the block's answer to the same question; keeps "answered_count" at least the number of answers.
    bool recordAnswer(const QString &email, const QString &blockId, Json response);

    // Per question.
    bool isFavorite(const QString &email, const QString &stepKey, qint64 questionId) const;
    void setFavorite(const QString &email, const QString &stepKey, qint64 questionId, bool favorite,
                     const QString &createdAt = {});
    // An empty note removes it.
    void setNote(const QString &email, const QString &stepKey, qint64 questionId, const QString &note);
    // Replaces a highlight of the same id.
    void addHighlight(const QString &email, Json highlight);
    bool removeHighlight(const QString &email, const QString &id);
    // An empty reason removes it.
    void setReflection(const QString &email, const QString &stepKey, qint64 questionId, const QString &reasonCode);

    // The verdict of the newest answer to each answered question of the bank: question id -> correct.
    QHash<qint64, bool> lastAnswers(const QString &email, const QString &stepKey) const;
    // Blocks (with their answers), favourites, notes, highlights and reflections of the bank go.
    void resetBank(const QString &email, const QString &stepKey);

    // The question banks behind the question routes; none until they register.
    void setBanks(const DemoBanks *banks) { m_banks = banks; }
    const DemoBanks *banks() const { return m_banks; }
    // Whether the bank of that key has the question; none when no such bank is known.
    std::optional<bool> hasQuestion(const QString &stepKey, qint64 questionId) const;

    // The catalogue answered at /api/categories when no route sets its own; null until one is registered.
    void setCatalogue(Json catalogue) { m_catalogue = std::move(catalogue); }
    const Json &catalogue() const { return m_catalogue; }

    static QString normalised(const QString &email) { return email.trimmed().toLower(); }
    static QString idText(const Json &value);
    static std::optional<qint64> integer(const Json &value); // an integral number, or a text holding one

private:
    // Rebuilds the account's highlight index after highlights were removed.
    static void indexHighlights(Account &a);

    QHash<QString, Account> m_accounts;
    const DemoBanks *m_banks = nullptr;
    Json m_catalogue;
    qint64 m_nextOrder = 1;
    std::function<QDateTime()> m_clock;
};
