#pragma once

#include "features/qbank/data/block_filter_store.h"
#include "features/qbank/models/block_detail.h"
#include "features/qbank/models/block_record.h"
#include "features/qbank/models/qbank_model.h"
#include "features/qbank/presentation/quiz_screen_args.h"

#include <QMap>
#include <QString>

#include <optional>

// The pure parts of the block history: the timer merge, the time left and its clock, the card's date, and the
// rebuild of the quiz player's start state from a block's stored answers.
namespace block_restore {
using Timer = BlockFilterStore::Timer;
using Filters = BlockFilterStore::Filters;

// For exam-mode blocks: seconds per question from the block, else the stored entry, else 90; reveal only when
// stored true; elapsed the larger of the two. Every other block keeps its stored entry.
QMap<QString, Timer> mergeTimers(const QList<BlockRecord> &blocks, QMap<QString, Timer> stored);
// round(secPerQ × total) − elapsed, within 0 and the limit; none for a completed block or one without a timer.
std::optional<qint64> remainingSeconds(const BlockRecord &block, const std::optional<Timer> &timer);
// "mm:ss", or "h:mm:ss" from one hour on.
QString clockText(qint64 seconds);
// "Mon d, yyyy  h:mm AM" in local time; "" gives "Unknown date", text that is no ISO-8601 time is shown as it is.
QString dateText(const QString &iso);

// The player's arguments for a block opened from the history (all but `prefetched`): the stored answers rebuilt
// (later responses win), timed only for an ongoing block with a timer, the first unanswered question as start.
QuizScreenArgs restore(const QBankModel &bank, const BlockRecord &block, const BlockDetail &detail,
                       const std::optional<Timer> &timer, const std::optional<Filters> &filters);
} // namespace block_restore
