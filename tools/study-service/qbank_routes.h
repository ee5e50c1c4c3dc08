#pragma once

#include "demo_banks.h"
#include "study_server.h"

#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

class StudyBackend;

// The question-bank reads of the service: question ids and pools, single questions, search, the block list and
// block details, notes, highlights and favourites per question and across banks, and a bank's user data for the
// offline mirror. Each signed-in account has its own user data, which tests seed through the add/set calls. The
// writes (block start, answers, notes, ...) are the sync routes' paths.
class QbankRoutes {
public:
    QbankRoutes(StudyBackend &backend, DemoBanks banks);

    // Serves the routes on one host; call it for each host of the service.
    void install(StudyServer &server);

    const DemoBanks &banks() const { return m_banks; }

    // A block of the account: the service's block object ("id", "step", ...), optionally with "question_ids" and
    // "responses" for its detail.
    void addBlock(const QString &email, nlohmann::ordered_json block);
    void setNote(const QString &email, const QString &stepKey, qint64 questionId, const QString &note);
    // A highlight object ("id", "question_id", "step_key", "zone", "selected_text", "color").
    void addHighlight(const QString &email, nlohmann::ordered_json highlight);
    void addFavorite(const QString &email, const QString &stepKey, qint64 questionId);
    void addReflection(const QString &email, const QString &stepKey, qint64 questionId, const QString &reasonCode);
    // Book highlights listed by /api/highlights/all under "books".
    void addBookHighlight(const QString &email, nlohmann::ordered_json highlight);

    // The demo account's user data of the program.
    void addDemoUserData(const QString &email);

private:
    struct UserData {
        QList<nlohmann::ordered_json> blocks;
        QList<nlohmann::ordered_json> notes; // {step_key, question_id, note}
        QList<nlohmann::ordered_json> highlights;
        QList<nlohmann::ordered_json> bookHighlights;
        QList<nlohmann::ordered_json> favorites; // {step_key, id, created_at}
        QList<nlohmann::ordered_json> reflections;
    };

    ScriptedAnswer answer(const ReceivedRequest &request);
    ScriptedAnswer questions(const ReceivedRequest &request) const;
    ScriptedAnswer search(const ReceivedRequest &request) const;
    ScriptedAnswer userData(const UserData &data, const QString &stepKey) const;
    UserData &dataOf(const QString &email);

    StudyBackend &m_backend;
    DemoBanks m_banks;
    QHash<QString, UserData> m_users;
};
