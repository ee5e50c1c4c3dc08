#include "core/util/local_time.h"

#include <QDateTime>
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
