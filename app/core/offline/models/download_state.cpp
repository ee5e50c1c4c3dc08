#include "core/offline/models/download_state.h"

#include "core/util/json_read.h"

#include <cmath>

namespace {
int counter(const DbRow &row, const char *column)
{
    return static_cast<int>(JsonRead::integer(JsonRead::at(row, column)).value_or(0));
}

bool flagSet(const DbRow &row, const char *column)
{
    return JsonRead::integer(JsonRead::at(row, column)).value_or(0) == 1;
}
} // namespace

QString phaseName(DownloadPhase phase)
{
    switch (phase) {
    case DownloadPhase::notDownloaded:
        return QStringLiteral("notDownloaded");
    case DownloadPhase::downloadingQuestions:
        return QStringLiteral("downloadingQuestions");
    case DownloadPhase::downloadingUserData:
        return QStringLiteral("downloadingUserData");
    case DownloadPhase::downloadingMedia:
        return QStringLiteral("downloadingMedia");
    case DownloadPhase::ready:
        return QStringLiteral("ready");
    case DownloadPhase::updating:
        return QStringLiteral("updating");
    case DownloadPhase::error:
        return QStringLiteral("error");
    case DownloadPhase::paused:
        return QStringLiteral("paused");
    }
    return QStringLiteral("notDownloaded");
}

QString toString(DownloadPhase phase)
{
    return QStringLiteral("DownloadPhase.") + phaseName(phase);
}

QString toFixed1(double value)
{
    // std::round takes halves away from zero; printf's "%.1f" would give 1.25 as "1.2".
    const double tenths = std::round(value * 10.0);
    return QString::number(tenths / 10.0, 'f', 1);
}

BankDownloadState BankDownloadState::of(const QString &stepKey, int stepInt, const QString &bankName,
                                        DownloadPhase phase)
{
    BankDownloadState s;
    s.stepKey = stepKey;
    s.stepInt = stepInt;
    s.bankName = bankName;
    s.phase = phase;
    return s;
}

BankDownloadState BankDownloadState::fromDbRow(const DbRow &row)
{
    BankDownloadState s;
    s.stepKey = JsonRead::text(JsonRead::at(row, "step_key"));
    s.stepInt = counter(row, "step_int");
    s.bankName = JsonRead::text(JsonRead::at(row, "bank_name"));
    s.totalQuestions = counter(row, "total_questions");
    s.downloadedQ = counter(row, "downloaded_q");
    s.mediaTotal = counter(row, "media_total");
    s.mediaDownloaded = counter(row, "media_downloaded");
    const bool ready = flagSet(row, "phase1_done") && flagSet(row, "phase2_done") && flagSet(row, "phase3_done");
    s.phase = ready ? DownloadPhase::ready : DownloadPhase::notDownloaded;
    return s;
}

BankDownloadState BankDownloadState::copyWith(qint64 newSizeBytes) const
{
    BankDownloadState s = *this;
    s.sizeBytes = newSizeBytes;
    return s;
}

double BankDownloadState::overallProgress() const
{
    switch (phase) {
    case DownloadPhase::downloadingQuestions:
        return totalQuestions == 0 ? 0.0 : double(downloadedQ) / double(totalQuestions) / 3.0;
    case DownloadPhase::downloadingUserData:
        return 0.3833333333333333;
    case DownloadPhase::downloadingMedia:
        return mediaTotal == 0 ? 2.0 / 3.0 : 2.0 / 3.0 + double(mediaDownloaded) / double(mediaTotal) / 3.0;
    case DownloadPhase::ready:
        return 1.0;
    default:
        return 0.0;
    }
}

QString BankDownloadState::percentText() const
{
    return QString::number(static_cast<qint64>(std::round(overallProgress() * 100.0))) + u'%';
}

QString BankDownloadState::sizeLabel() const
{
    if (sizeBytes < 1)
        return {};
    const double bytes = double(sizeBytes);
    if (sizeBytes >= 1073741824)
        return toFixed1(bytes / 1024 / 1024 / 1024) + QStringLiteral(" GB");
    if (sizeBytes < 1048576)
        return QString::number(static_cast<qint64>(std::round(bytes / 1024))) + QStringLiteral(" KB");
    return toFixed1(bytes / 1024 / 1024) + QStringLiteral(" MB");
}

QString BankDownloadState::etaLabel() const
{
    if (!etaSeconds || *etaSeconds <= 0)
        return {};
    const int s = *etaSeconds;
    if (s < 60)
        return QString::number(s) + u's';
    const int m = s / 60;
    const int r = s % 60;
    if (r == 0)
        return QString::number(m) + u'm';
    return QString::number(m) + QStringLiteral("m ") + QString::number(r) + u's';
}

QString BankDownloadState::bandwidthLabel() const
{
    if (!speedMbps || !(*speedMbps > 0))
        return {};
    return toFixed1(*speedMbps) + QStringLiteral(" MB/s");
}

bool BankDownloadState::isActive() const
{
    return phase == DownloadPhase::downloadingQuestions || phase == DownloadPhase::downloadingUserData ||
           phase == DownloadPhase::downloadingMedia || phase == DownloadPhase::updating;
}

QString BankDownloadState::toString() const
{
    return QStringLiteral("BankDownloadState(") + stepKey + QStringLiteral(", ") + ::toString(phase) +
           QStringLiteral(", q:") + QString::number(downloadedQ) + u'/' + QString::number(totalQuestions) +
           QStringLiteral(", m:") + QString::number(mediaDownloaded) + u'/' + QString::number(mediaTotal) + u')';
}
