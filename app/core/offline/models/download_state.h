#pragma once

#include "core/offline/db/db_result.h"

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// Where one bank's download stands. The order matters: the progress and the button's look go by it.
enum class DownloadPhase {
    notDownloaded,
    downloadingQuestions,
    downloadingUserData,
    downloadingMedia,
    ready,
    updating,
    error,
    paused,
};

// "DownloadPhase.<name>".
QString toString(DownloadPhase phase);
// "<name>" alone, as QML compares it.
QString phaseName(DownloadPhase phase);

// One decimal, halves rounded away from zero (1.25 gives "1.3", 1.2 gives "1.2").
QString toFixed1(double value);

// The download state of one bank, as the service publishes it per bank key and the button shows it. Immutable in
// use: every change is a new value.
class BankDownloadState {
    Q_GADGET
    Q_PROPERTY(QString stepKey MEMBER stepKey)
    Q_PROPERTY(int stepInt MEMBER stepInt)
    Q_PROPERTY(QString bankName MEMBER bankName)
    Q_PROPERTY(QString phase READ phaseText)
    Q_PROPERTY(bool active READ isActive)
    Q_PROPERTY(int totalQuestions MEMBER totalQuestions)
    Q_PROPERTY(int downloadedQ MEMBER downloadedQ)
    Q_PROPERTY(int mediaTotal MEMBER mediaTotal)
    Q_PROPERTY(int mediaDownloaded MEMBER mediaDownloaded)
    Q_PROPERTY(QString message READ messageText)
    Q_PROPERTY(bool hasMessage READ hasMessage)
    Q_PROPERTY(double overallProgress READ overallProgress)
    Q_PROPERTY(QString percentText READ percentText)
    Q_PROPERTY(QString sizeLabel READ sizeLabel)
    Q_PROPERTY(QString etaLabel READ etaLabel)
    Q_PROPERTY(QString bandwidthLabel READ bandwidthLabel)
    QML_VALUE_TYPE(bankDownloadState)

public:
    QString stepKey;
    int stepInt = 0;
    QString bankName;
    DownloadPhase phase = DownloadPhase::notDownloaded;
    int totalQuestions = 0;
    int downloadedQ = 0;
    int mediaTotal = 0;
    // From the database: media files stored. While phase 3 runs: the install's position on 0 .. mediaTotal.
    int mediaDownloaded = 0;
    std::optional<QString> message;  // the error text, only in the error state
    qint64 sizeBytes = 0;            // only for ready
    std::optional<double> speedMbps; // MiB per second during phase 3
    std::optional<int> etaSeconds;   // seconds left in phase 3's current stage

    static BankDownloadState of(const QString &stepKey, int stepInt, const QString &bankName, DownloadPhase phase);
    // Ready only when the three phase flags are 1; any other row reads notDownloaded with its counters.
    static BankDownloadState fromDbRow(const DbRow &row);
    BankDownloadState copyWith(qint64 newSizeBytes) const;

    double overallProgress() const;
    // overallProgress x 100 rounded, then "%".
    QString percentText() const;
    QString sizeLabel() const;
    QString etaLabel() const;
    QString bandwidthLabel() const;
    // The three running phases and updating.
    bool isActive() const;
    QString phaseText() const { return phaseName(phase); }
    QString messageText() const { return message.value_or(QString()); }
    bool hasMessage() const { return message.has_value(); }

    // "BankDownloadState(<key>, DownloadPhase.<name>, q:<d>/<t>, m:<d>/<t>)".
    QString toString() const;

    bool operator==(const BankDownloadState &other) const = default;
};

Q_DECLARE_METATYPE(BankDownloadState)
