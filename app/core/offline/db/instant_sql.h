#pragma once

#include <QHash>

#include <optional>
#include <string_view>

class SqlConnection;

// Times stored as text in more than one form (the local writes' zone-less local time, the service's rows with "Z" or
// an offset) compared as instants inside SQL: the connection's function time_instant(text) gives milliseconds since
// the epoch, or null for a text that is no such time.
namespace InstantSql {
// The offsets of local time by day, found while one statement runs (local conversions are costly).
struct LocalOffsets {
    // Day of the zone-less time read as UTC -> the local offset in ms for the whole day; none when the offset
    // changes within that day (each time of it is then converted on its own).
    QHash<qint64, std::optional<qint64>> byDay;
};

// Reads "yyyy-MM-dd", "T" or a blank, "HH:mm:ss", an optional fraction of 1 to 6 digits (kept to the millisecond),
// then "Z", an offset ("+02:00", "-0530", "+02") or nothing, which is local time. Anything else is none.
std::optional<qint64> instantMs(std::string_view text, LocalOffsets &offsets);

// Registers time_instant(text) on the connection for as long as it lives, over offsets of its own.
class Installed {
public:
    explicit Installed(SqlConnection &db);
    ~Installed();
    Installed(const Installed &) = delete;
    Installed &operator=(const Installed &) = delete;

private:
    SqlConnection &m_db;
    LocalOffsets m_offsets;
};
} // namespace InstantSql
