#include "core/util/local_time.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace {
struct Split {
    qint64 msecs;
    int micros;
};

Split split(LocalTime::TimePoint when)
{
    const auto total = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    qint64 msecs = total / 1000;
    int micros = int(total % 1000);
    if (micros < 0) {
        micros += 1000;
        msecs -= 1;
    }
    return {msecs, micros};
}

QString threeDigits(int n)
{
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}
} // namespace

namespace LocalTime {
QString local(TimePoint when)
{
    const Split s = split(when);
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(s.msecs, Qt::LocalTime);
    QString text = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (s.micros != 0)
        text += threeDigits(s.micros);
    return text;
}

QString nowLocal()
{
    return local(std::chrono::system_clock::now());
}

QString utc(TimePoint when)
{
    const Split s = split(when);
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(s.msecs, Qt::UTC);
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + threeDigits(s.micros) + u'Z';
}

QString nowUtc()
{
    return utc(std::chrono::system_clock::now());
}
} // namespace LocalTime

namespace LocalTime {
std::optional<QDateTime> parseIso(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,6}))?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int msecs = 0;
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        msecs = QString(fraction + QStringLiteral("00")).left(3).toInt();
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    const QTime time(hour, minute, second, msecs);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    if (zone == u"Z")
        return QDateTime(date, time, QTimeZone::utc());
    const int sign = zone.at(0) == u'-' ? -1 : 1;
    const QString digits = zone.mid(1).remove(u':');
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
}
} // namespace LocalTime
