#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include <chrono>

// Times as the local database writes them: ISO-8601 with milliseconds and, only when not zero, three more digits of
// microseconds. Qt keeps milliseconds only, so the clock is read through std::chrono.
namespace LocalTime {
using TimePoint = std::chrono::system_clock::time_point;

// Local time without a zone: "yyyy-MM-ddTHH:mm:ss.mmm" or "yyyy-MM-ddTHH:mm:ss.mmmuuu".
QString local(TimePoint when);
QString nowLocal();

// UTC with a final "Z", always with six fraction digits: with a varying number of digits ".123Z" would sort after
// ".123456Z", and these texts are ordered as text.
QString utc(TimePoint when);
QString nowUtc();

// Reads "yyyy-MM-dd", then "T" or a blank, "HH:mm:ss", an optional fraction of 1 to 6 digits (kept to the
// millisecond), then "Z", an offset ("+02:00", "-0530", "+02") or nothing, which means local time. Anything else,
// surrounding blanks included, is none.
std::optional<QDateTime> parseIso(const QString &text);
} // namespace LocalTime
