/*
 * Formats fixed time points as UTC and local text, where UTC has six decimals and local time has
 * three, or six if microseconds remain.
 */
#include "core/util/local_time.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono;

TEST(LocalTime, MicrosecondsOnlyWhenNotZeroAndUtcAlwaysSix)
{
    // 2024-03-05T06:07:08.009 UTC
    const LocalTime::TimePoint whole(milliseconds(1709618828009));
    const LocalTime::TimePoint micro = whole + microseconds(42);

    EXPECT_EQ(LocalTime::utc(whole), QStringLiteral("2024-03-05T06:07:08.009000Z"));
    EXPECT_EQ(LocalTime::utc(micro), QStringLiteral("2024-03-05T06:07:08.009042Z"));

    // Qt formats the same instant in the machine's own zone, so the test holds in any time zone.
    const QString local = QDateTime::fromMSecsSinceEpoch(1709618828009, Qt::LocalTime)
                              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    EXPECT_EQ(LocalTime::local(whole), local);
    EXPECT_EQ(LocalTime::local(micro), local + QStringLiteral("042"));

    // The current time may or may not have microseconds, hence the optional last three digits.
    const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"));
    EXPECT_TRUE(form.match(LocalTime::nowLocal()).hasMatch()) << LocalTime::nowLocal().toStdString();
}
