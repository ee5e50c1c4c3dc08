#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class Connectivity;
class OfflineDb;
class SavedMediaVault;

// Saves question media to the user's library on this machine first: the bytes in the vault, a row in
// local_saved_media and a queued operation that the sync service replays to the study service.
class SavedMediaService {
public:
    struct SaveRequest {
        QString bankName;
        QByteArray bytes;
        QString filename;
        QString mediaType; // "image", "video" or "audio"
        std::optional<QString> note;
        qint64 questionId = 0;
        std::optional<qint64> stepInt;
        QString stepKey;
    };
    using DbProvider = std::function<OfflineDb *()>;
    using SignedInEmail = std::function<std::optional<QString>()>;

    static SavedMediaService &instance();

    // startSync starts a replay run without waiting for it.
    SavedMediaService(DbProvider db, SavedMediaVault &vault, Connectivity &connectivity,
                      std::function<void()> startSync, SignedInEmail signedInEmail);

    // The item's local id, or none on failure (logged).
    QCoro::Task<std::optional<QString>> save(SaveRequest request);
    QCoro::Task<bool> editNote(QString localId, std::optional<QString> note);
    // Deletes the vault files, then marks the row deleted and queues the delete for the service.
    QCoro::Task<bool> remove(QString localId);

    bool _online() const;

private:
    QString owner() const;

    DbProvider m_db;
    SavedMediaVault &m_vault;
    Connectivity &m_connectivity;
    std::function<void()> m_startSync;
    SignedInEmail m_signedInEmail;
};
