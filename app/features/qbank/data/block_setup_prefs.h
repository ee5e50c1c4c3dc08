#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>

// The last choices made on the block setup screen, per bank key, in "block_setup_prefs_v1.json".
class BlockSetupPrefs {
public:
    struct Choices {
        QList<qint64> subjectIds;
        QList<qint64> systemIds;
        qint64 numQuestions = 40;
        QString testMode = QStringLiteral("Tutor");
        QStringList difficulties;
        QStringList statuses;
        double secondsPerQuestion = 90.0;
        bool revealAnswersTimed = false;

        // Exactly the eight keys, always in the same order.
        nlohmann::ordered_json toJson() const;
    };

    // The bank's saved object; nothing when the bank has no entry or the entry is not an object.
    static QCoro::Task<std::optional<nlohmann::ordered_json>> load(QString bankKey);
    // Replaces the bank's whole entry, so keys of older builds disappear with the first save.
    static QCoro::Task<bool> save(QString bankKey, Choices choices);

    // Reads a filter choice from a saved entry: the list under `key` when it is a list (the text form of each
    // element, first occurrence kept), else the one label under the older `legacyKey` when it is a non-empty text
    // other than `allValue`, else no choice.
    static QStringList restoreFilterSet(const nlohmann::ordered_json &saved, const char *key, const char *legacyKey,
                                        const QString &allValue);

    static QString _file();
    static QCoro::Task<nlohmann::ordered_json> _readAll();
};
