#pragma once

#include "demo_banks.h"
#include "demo_box_archive.h"
#include "study_server.h"
#include "study_store.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>

class BoxArchiveRoutes;
class StudyBackend;

// The question-bank reads of the service, answered for the signed-in account from the backend's store
// (StudyStore), which the sync routes' writes change:
// - questions: ids and pools with every filter and the account's status ("unused", "incorrect", "correct"),
//   single questions, search;
// - blocks, block details, notes, highlights and favourites per question and across banks, the offline user data;
// - the bank metadata (/api/meta), the download form of a bank's questions (/api/offline/questions), the
//   reflection counts (/api/stats/reflections, /api/reflections/for-block) and the analytics (/api/analytics).
// On construction the routes register their banks and their catalogue with the store, and the catalogue's logos
// at /static/logos/usmle.png and /static/logos/rotations.svg (the third category's logo is missing on purpose).
// Tests seed an account through the add/set calls; addDemoAccount is the program's demo account.
class QbankRoutes {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString pngLogoPath = QStringLiteral("/static/logos/usmle.png");
    static inline const QString svgLogoPath = QStringLiteral("/static/logos/rotations.svg");
    static inline const QString missingLogoPath = QStringLiteral("/static/logos/residency.png");

    QbankRoutes(StudyBackend &backend, DemoBanks banks);
    ~QbankRoutes();
    QbankRoutes(const QbankRoutes &) = delete;
    QbankRoutes &operator=(const QbankRoutes &) = delete;

    // Serves the routes on one host; call it for each host of the service.
    void install(StudyServer &server);

    const DemoBanks &banks() const { return m_banks; }
    StudyStore &store() const;

    // A block of the account: the service's block object ("id", "step", ...), optionally with "question_ids" and
    // "responses" for its detail; its answers are dated answeredAt (now when not given).
    void addBlock(const QString &email, Json block, const QDateTime &answeredAt = {});
    void setNote(const QString &email, const QString &stepKey, qint64 questionId, const QString &note);
    // A highlight object ("id", "question_id", "step_key", "zone", "selected_text", "color"); one of the same id is
    // replaced.
    void addHighlight(const QString &email, Json highlight);
    void addFavorite(const QString &email, const QString &stepKey, qint64 questionId);
    void addReflection(const QString &email, const QString &stepKey, qint64 questionId, const QString &reasonCode);
    // Book highlights listed by /api/highlights/all under "books".
    void addBookHighlight(const QString &email, Json highlight);

    // A small user data in every bank: one completed block of three answers (id step * 1000 + 1), a
    // favourite and a note.
    void addDemoUserData(const QString &email);
    // The program's demo account, in "step1" only: ongoing and completed blocks (tutor and timed, exam mode with
    // and without sec_per_question, an official test, one without question ids) answered over the last days,
    // answers of every stored kind, favourites, notes, highlights and reflections. Block ids 1101 to 1108.
    void addDemoAccount(const QString &email);

    // The media files of a bank as its archive holds them ("media/<name>"), the same bytes /media/<step>/ serves.
    static QList<DemoBoxArchive::TarMember> archiveMembers(const DemoBanks::Bank &bank);
    // One archive per bank with media, announced by these box routes; the text-only bank has none (its box 404).
    void addArchives(BoxArchiveRoutes &boxes) const;

    // The catalogue of /api/categories for these banks: three categories (a PNG logo, an SVG logo and a missing
    // one; an empty description; accent colours in six and eight digits and none).
    static Json catalogueOf(const DemoBanks &banks);

    // How the download answers (/api/offline/questions and /api/offline/user-data) come: after a delay and at most
    // bytesPerSecond (0: as fast as they can).
    void setOfflinePace(std::chrono::milliseconds delay, qint64 bytesPerSecond)
    {
        m_offlineDelay = delay;
        m_offlineRate = bytesPerSecond;
    }

    // The answers, also used by tests that check a shape without a connection.
    Json metaOf(const DemoBanks::Bank &bank) const;
    Json analyticsOf(const QString &email, const QString &step) const;

private:
    ScriptedAnswer answer(const ReceivedRequest &request);
    ScriptedAnswer questions(const ReceivedRequest &request, const QString &email) const;
    ScriptedAnswer search(const ReceivedRequest &request) const;
    ScriptedAnswer userData(const QString &email, const QString &stepKey) const;
    ScriptedAnswer offlineQuestions(const ReceivedRequest &request) const;
    ScriptedAnswer reflectionCounts(const ReceivedRequest &request, const QString &email) const;
    ScriptedAnswer reflectionsForBlock(const ReceivedRequest &request, const QString &email) const;
    ScriptedAnswer paced(ScriptedAnswer answer) const;

    // The bank's name and the question's preview, as the lists across banks carry them.
    Json savedItem(const QString &stepKey, qint64 questionId) const;

    StudyBackend &m_backend;
    DemoBanks m_banks;
    std::chrono::milliseconds m_offlineDelay{0};
    qint64 m_offlineRate = 0;
};
