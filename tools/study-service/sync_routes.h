#pragma once

#include "study_server.h"
#include "study_store.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

class StudyBackend;
struct StudySession;

// The paths that the sync queue replays and the offline mirrors read: blocks, answers, timers, completions, block
// deletes, favourites, notes, reflections, highlights, saved media, the bank reset, the download reports
// (/api/offline/box-complete and /api/offline/box-failed), the bank catalogue, reference tables and question media.
// The writes change the signed-in account's part of the backend's store (StudyStore), which the question-bank
// routes read. Operations that create something are applied once per op_uuid, as the real service does: a repeated
// op_uuid gets the first answer again and changes nothing. Every first application is logged.
//
// Per-question writes (favourite, note, reflection, highlight) that name a question the named bank does not have
// are acknowledged and change nothing, once the question-bank routes have registered their banks. Answers, timers
// and completions need a block of the caller's (or one added with addBlock, which belongs to nobody): others are
// answered 404 "block_not_found".
class SyncRoutes {
public:
    struct Applied {
        QByteArray method;
        QString path;
        nlohmann::ordered_json body;
        QString email;
    };

    explicit SyncRoutes(StudyBackend &backend);

    // Serves the routes on one host; call it for each host of the service.
    void install(StudyServer &server);

    // Reference tables: the manifest's version and files, and the text of each table served.
    void setTablesManifest(nlohmann::ordered_json manifest) { m_manifest = std::move(manifest); }
    void setTable(const QString &name, const QByteArray &text) { m_tables.insert(name, text); }
    // The answer of GET /api/categories, as it is. Without it the question-bank routes' catalogue is answered, or
    // when there are none a catalogue of "step1" and "step2".
    void setCategories(nlohmann::ordered_json categories) { m_categories = std::move(categories); }
    // Bytes served at /media/<step>/<name> to anyone. The demo banks' media are served there too, to a signed-in
    // account, with their own Content-Type.
    void addMedia(int step, const QString &name, const QByteArray &bytes);
    // A block the service already knows (started online) that belongs to no account: answers, timers and
    // completions to it are accepted and logged, and change nothing else.
    void addBlock(const QString &blockId) { m_blocks.insert(blockId); }
    // A saved item that exists only on the service; gives its id.
    qint64 addSavedMedia(const QString &email, nlohmann::ordered_json item);

    // How an answer is lost after its request was applied.
    enum class AnswerLoss {
        AfterHead,     // the status line and head are sent, then the connection closes before any byte of the body
        BeforeAnyByte, // the connection closes before any byte of the answer
    };
    // The next `times` requests to the path are applied, but their answers are lost as `loss` says: the client
    // cannot tell whether its operation arrived.
    void dropAnswersAfterApplying(const QString &path, int times, AnswerLoss loss = AnswerLoss::AfterHead)
    {
        m_drops.insert(path, Drop{times, loss});
    }

    QList<Applied> applied() const { return m_applied; }
    QList<Applied> appliedTo(const QString &path) const;
    // Requests whose op_uuid had been applied before.
    int duplicates() const { return m_duplicates; }
    // Added with addBlock, or held by an account.
    bool hasBlock(const QString &blockId) const;
    nlohmann::ordered_json savedMediaOf(const QString &email) const;
    void clearApplied() { m_applied.clear(); }

    // The demo content of the program.
    void addDemoContent();

private:
    ScriptedAnswer answer(const ReceivedRequest &request);
    ScriptedAnswer apply(const ReceivedRequest &request, const StudySession &session);
    ScriptedAnswer media(const ReceivedRequest &request);
    StudyStore &store();
    // A question that a known bank does not have.
    bool ignored(const QString &stepKey, const nlohmann::ordered_json &questionId);
    ScriptedAnswer once(const nlohmann::ordered_json &body, const std::function<ScriptedAnswer()> &work);
    void record(const ReceivedRequest &request, const nlohmann::ordered_json &body, const StudySession &session);

    StudyBackend &m_backend;
    nlohmann::ordered_json m_manifest = nlohmann::ordered_json::object();
    QMap<QString, QByteArray> m_tables;
    nlohmann::ordered_json m_categories;
    QHash<QString, QByteArray> m_media;
    QSet<QString> m_blocks;
    QHash<QString, ScriptedAnswer> m_byOpUuid;
    // e-mail -> saved items, each with its "id".
    QHash<QString, QList<nlohmann::ordered_json>> m_savedMedia;
    qint64 m_nextBlockId = 1234567;
    qint64 m_nextId = 9001;
    struct Drop {
        int times = 0;
        AnswerLoss loss = AnswerLoss::AfterHead;
    };
    QHash<QString, Drop> m_drops;
    QList<Applied> m_applied;
    int m_duplicates = 0;
};
