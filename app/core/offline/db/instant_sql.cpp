#include "core/offline/db/instant_sql.h"

#include "core/offline/db/sql/sql_connection.h"

#include <QDateTime>
#include <QTimeZone>

#include <sqlite3.h>

namespace {
constexpr qint64 kDayMs = 86'400'000;

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

bool daysInMonthOk(int y, int m, int d)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m >= 1 && m <= 12 && d >= 1 && d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Reads count digits at pos; -1 when one is missing.
int digits(std::string_view text, size_t pos, size_t count)
{
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The local offset (local minus UTC, ms) of a zone-less time given as ms read as if UTC.
qint64 exactLocalOffset(qint64 naiveMs)
{
    const QDateTime asUtc = QDateTime::fromMSecsSinceEpoch(naiveMs, QTimeZone::utc());
    const QDateTime local(asUtc.date(), asUtc.time(), Qt::LocalTime);
    return naiveMs - local.toMSecsSinceEpoch();
}

qint64 localOffset(qint64 naiveMs, InstantSql::LocalOffsets &offsets)
{
    const qint64 day = naiveMs >= 0 ? naiveMs / kDayMs : (naiveMs - kDayMs + 1) / kDayMs;
    auto it = offsets.byDay.find(day);
    if (it == offsets.byDay.end()) {
        // No zone changes its offset twice within one day: the same offset at both ends holds for the whole day.
        const qint64 start = exactLocalOffset(day * kDayMs);
        const qint64 end = exactLocalOffset(day * kDayMs + kDayMs - 1);
        it = offsets.byDay.insert(day, start == end ? std::optional<qint64>(start) : std::nullopt);
    }
    return it->has_value() ? **it : exactLocalOffset(naiveMs);
}

void timeInstant(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    auto *offsets = static_cast<InstantSql::LocalOffsets *>(sqlite3_user_data(context));
    const std::optional<qint64> ms = InstantSql::instantMs(std::string_view(text, size_t(size)), *offsets);
    if (ms)
        sqlite3_result_int64(context, *ms);
    else
        sqlite3_result_null(context);
}
} // namespace

namespace InstantSql {
std::optional<qint64> instantMs(std::string_view text, LocalOffsets &offsets)
{
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (!daysInMonthOk(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    size_t pos = 19;
    int millis = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        size_t count = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (count < 3)
                millis = millis * 10 + (text[pos] - '0');
            ++count;
            ++pos;
        }
        if (count < 1 || count > 6)
            return std::nullopt;
        for (size_t i = count; i < 3; ++i)
            millis *= 10;
    }
    const qint64 naive = ((daysFromCivil(year, unsigned(month), unsigned(day)) * 24 + hour) * 60 + minute) * 60'000 +
                         second * 1000 + millis;
    if (pos == text.size())
        return naive - localOffset(naive, offsets);
    if (text[pos] == 'Z')
        return pos + 1 == text.size() ? std::optional<qint64>(naive) : std::nullopt;
    if (text[pos] != '+' && text[pos] != '-')
        return std::nullopt;
    const qint64 sign = text[pos] == '-' ? -1 : 1;
    const int hours = digits(text, pos + 1, 2);
    if (hours < 0 || hours > 23)
        return std::nullopt;
    pos += 3;
    int minutes = 0;
    if (pos < text.size()) {
        if (text[pos] == ':')
            ++pos;
        minutes = digits(text, pos, 2);
        if (minutes < 0 || minutes > 59 || pos + 2 != text.size())
            return std::nullopt;
    }
    return naive - sign * (hours * 60 + minutes) * 60'000;
}

Installed::Installed(SqlConnection &db)
    : m_db(db)
{
    db.throwOnError(sqlite3_create_function_v2(db.handle(), "time_instant", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                               &m_offsets, &timeInstant, nullptr, nullptr, nullptr));
}

Installed::~Installed()
{
    // Removed again, so that no later statement reaches the offsets once they are gone.
    sqlite3_create_function_v2(m_db.handle(), "time_instant", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
}
} // namespace InstantSql
