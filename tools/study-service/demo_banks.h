#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// Generated question banks: questions with stems (some with a hint block and relative media links), answers,
// explanations, subjects, systems, difficulty, peer statistics and media names. The same seed gives the same banks.
//
// Every question of a bank with media, by its position i in the bank (0-based):
// - i % 4 == 0: a figure in the stem and as "mediaName" (fig_<id>.png); i % 5 == 0: a hint block; i % 8 == 0:
//   two further media in "otherMedias" (extra_<id>a.png, extra_<id>b.mp3); i % 11 == 5: select-all, "corrAns" a list;
//   every explanation links an HTML table (ref_<id>.html).
// - By i % 30: 2 an option with an image (opt_<id>_c.png) and an empty option; 6 an option holding a table and a
//   reference without a link; 7 no explanation, no references and no peer statistics; 12 exhibit links ("12,34") in
//   the stem with "otherMedias" exhibit_<id>a.png and exhibit_<id>b.svg; 13 a wide table; 14 a FIGURE layout; 15 an
//   SVG figure (ecg_<id>.svg); 16 an explanation linking a sound (heart_<id>.mp3) and a video (echo_<id>.mp4).
// - Case groups: 9 and 15 are children of 8 ("parentQId"), 19 of 18 and 29 of 28; "parentQId" is 0 at 21 and the
//   question's own id at 23, null elsewhere. Children 9 and 15 share a subject that their parent does not have.
// - Multi-id tags: "subIds" ",<subId>,7," at i % 7 == 3 and "sysIds" ",<sysId>,<next>," at i % 9 == 4.
// - "difficulty" agrees with the peer statistics ("corrTaken" / "pplTaken": at least 0.7 easy, at least 0.5 medium,
//   else hard), as the filter of a downloaded bank computes it.
// A text-only bank has the same questions without any media reference.
class DemoBanks {
public:
    struct Tag {
        qint64 id = 0;
        QString name;
    };

    struct Bank {
        QString key;
        int step = 0;
        QString name;
        QList<nlohmann::ordered_json> questions; // the service's question objects, ascending id
        bool textOnly = false;
        QStringList media; // every media name the questions refer to, in order of first use

        // Filled by index(), which addBank calls.
        QHash<qint64, qsizetype> byId;
        QSet<QString> mediaSet;

        const nlohmann::ordered_json *find(qint64 id) const;
        bool hasMedia(const QString &name) const { return mediaSet.contains(name); }
        void index();
    };

    // Three banks of questionsPerBank questions each: "step1" (Step 1) and "step2" (Step 2 CK) with media, and the
    // text-only "step3" (Internal Medicine Rotation).
    static DemoBanks generate(int questionsPerBank = 150);

    void addBank(Bank bank);
    const QList<Bank> &banks() const { return m_banks; }
    const Bank *bankByStep(int step) const;
    const Bank *bankByKey(const QString &key) const;
    // The question, searched in every bank when step is not given.
    std::optional<nlohmann::ordered_json> question(qint64 id, std::optional<int> step = std::nullopt) const;

    // The subjects (ids 1 to 7; 7 only in multi-id tags) and systems (ids 1 to 9) the banks use.
    static const QList<Tag> &subjects();
    static const QList<Tag> &systems();
    // The ids of a multi-id tag such as ",6,10,"; empty when the value is no such text.
    static QList<qint64> tagIds(const nlohmann::ordered_json &value);
    // The question's subject (or system) ids: those of its multi-id tag when it has one, else its single id.
    static QList<qint64> subjectIdsOf(const nlohmann::ordered_json &question);
    static QList<qint64> systemIdsOf(const nlohmann::ordered_json &question);

    // The stem as plain text: tags replaced by blanks, runs of white space collapsed.
    static QString plainText(const QString &html);
    // The first words of the question's stem as plain text, at most 120 characters; empty for no question.
    static QString preview(const nlohmann::ordered_json *question);

private:
    QList<Bank> m_banks;
};
