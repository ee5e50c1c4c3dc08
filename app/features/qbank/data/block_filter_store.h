#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <nlohmann/json.hpp>

// What this machine remembers of each block that the service does not keep: the filters it was built from, the
// name the user gave it and the timer of a timed block. One JSON object keyed by block id in
// "block_filters_v1.json". Writers answer false when the file could not be written (the previous file stays).
class BlockFilterStore {
public:
    struct Timer {
        double secPerQ = 90.0;
        bool reveal = false;
        qint64 elapsed = 0;
        bool operator==(const Timer &) const = default;
    };
    struct Filters {
        QString subjects;
        QString systems;
        QString qids;
        bool operator==(const Filters &) const = default;
    };

    // Merges systems, subjects and qids (in that order in a new entry).
    static QCoro::Task<bool> save(QString blockId, QString subjects, QString systems, QString qids = {});
    // Merges mode "timed", secPerQ, reveal and elapsed 0.
    static QCoro::Task<bool> saveTimer(QString blockId, bool reveal, double secPerQ);
    static QCoro::Task<bool> saveName(QString blockId, QString name);
    // Only for an entry that exists and is timed; nothing is written otherwise.
    static QCoro::Task<bool> updateElapsed(QString blockId, qint64 seconds);
    // The file is written only when an entry was removed.
    static QCoro::Task<bool> removeMany(QStringList blockIds);
    // Moves the entry of a block that got its server id; an entry already under newId wins.
    static QCoro::Task<bool> migrateBlockId(QString oldId, QString newId);

    static QCoro::Task<QMap<QString, QString>> loadAllNames();
    static QCoro::Task<QMap<QString, Timer>> loadAllTimers();
    static QCoro::Task<QMap<QString, Filters>> loadAllRaw();

    static QString _file();
    static QCoro::Task<nlohmann::ordered_json> _readAll();
    static QCoro::Task<bool> _merge(QString blockId, nlohmann::ordered_json fields);
};
