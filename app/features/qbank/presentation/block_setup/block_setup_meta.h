#pragma once

#include "core/api/api_result.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

// What the block setup screen needs of a bank's metadata: the total, the subjects and systems with their counts,
// and the systems grouped under their titles.
struct SetupSubject {
    qint64 id = 0;
    QString name;
    qint64 count = 0;
    bool operator==(const SetupSubject &) const = default;
};
using SetupSystem = SetupSubject;

struct SetupSystemGroup {
    QString group;
    QList<SetupSystem> items;
    qint64 total = 0;
};

struct BlockSetupMeta {
    qint64 total = 0;
    QList<SetupSubject> subjects;
    QList<SetupSystem> systems;
    QList<SetupSystemGroup> systemGroups;
};

// How the screen loads a bank's metadata (the bank's numeric id).
using BlockSetupMetaLoader = std::function<QCoro::Task<ApiResult<BlockSetupMeta>>(qint64 step)>;

class QBankRepository;
struct QBankMeta;

// The bank catalogue's metadata in the screen's form.
BlockSetupMeta blockSetupMetaOf(const QBankMeta &meta);
// The metadata through the bank repository (online or built from the local copy).
QCoro::Task<ApiResult<BlockSetupMeta>> loadBlockSetupMeta(QBankRepository *repository, qint64 step);
