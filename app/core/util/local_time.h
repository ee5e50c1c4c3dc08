#pragma once

#include <QString>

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
} // namespace LocalTime
