#include "features/stats/models/analytics_data.h"

#include "core/util/strict_json.h"

namespace {
// The rows of the list under key, each read by Row::fromJson; none when the list or one row fails.
template<typename Row> std::optional<QList<Row>> rowsOf(StrictJson &read, const char *key)
{
    QList<Row> rows;
    for (const nlohmann::ordered_json *item : read.objects(key)) {
        std::optional<Row> row = Row::fromJson(*item);
        if (!row)
            return std::nullopt;
        rows.append(std::move(*row));
    }
    if (!read.ok())
        return std::nullopt;
    return rows;
}

template<typename T> std::optional<T> okOr(const StrictJson &read, T value)
{
    if (!read.ok())
        return std::nullopt;
    return value;
}

template<typename Stat> std::optional<Stat> namedStat(const nlohmann::ordered_json &json)
{
    StrictJson read(json);
    Stat s;
    s.name = read.text("name");
    s.answered = read.integer("answered");
    s.accuracy = read.number("accuracy");
    read.check("correct");
    return okOr(read, s);
}
} // namespace

std::optional<AnalyticsOverall> AnalyticsOverall::fromJson(const nlohmann::ordered_json &json)
{
    StrictJson read(json);
    AnalyticsOverall o;
    o.answered = read.integer("answered");
    o.uniqueAnswered = read.integer("unique_answered");
    o.accuracy = read.number("accuracy");
    o.totalQ = read.integer("total_q");
    o.blocksDone = read.integer("blocks_done");
    read.check("correct");
    return okOr(read, o);
}

std::optional<SubjectStat> SubjectStat::fromJson(const nlohmann::ordered_json &json)
{
    return namedStat<SubjectStat>(json);
}

std::optional<SystemStat> SystemStat::fromJson(const nlohmann::ordered_json &json)
{
    return namedStat<SystemStat>(json);
}

std::optional<DayStat> DayStat::fromJson(const nlohmann::ordered_json &json)
{
    StrictJson read(json);
    DayStat d;
    d.date = read.text("date");
    d.answered = read.integer("answered");
    read.check("correct");
    return okOr(read, d);
}

std::optional<BlockStat> BlockStat::fromJson(const nlohmann::ordered_json &json)
{
    StrictJson read(json);
    BlockStat b;
    b.label = read.text("label", QStringLiteral("Block"));
    b.score = read.number("score");
    b.date = read.text("date");
    b.total = read.integer("total");
    b.correct = read.integer("correct");
    return okOr(read, b);
}

std::optional<StatusCounts> StatusCounts::fromJson(const nlohmann::ordered_json &json)
{
    StrictJson read(json);
    StatusCounts c;
    c.correct = read.integer("correct");
    c.incorrect = read.integer("incorrect");
    c.unused = read.integer("unused");
    c.total = read.integer("total");
    return okOr(read, c);
}

std::optional<AnalyticsData> AnalyticsData::fromJson(const nlohmann::ordered_json &json)
{
    StrictJson read(json);
    if (!read.ok())
        return std::nullopt;
    AnalyticsData a;
    const std::optional<AnalyticsOverall> overall = AnalyticsOverall::fromJson(read.object("overall"));
    std::optional<QList<SubjectStat>> subjects = rowsOf<SubjectStat>(read, "by_subject");
    std::optional<QList<SystemStat>> systems = rowsOf<SystemStat>(read, "by_system");
    std::optional<QList<DayStat>> days = rowsOf<DayStat>(read, "by_day");
    std::optional<QList<BlockStat>> timeline = rowsOf<BlockStat>(read, "blocks_timeline");
    const std::optional<StatusCounts> counts = StatusCounts::fromJson(read.object("status_counts"));
    if (!read.ok() || !overall || !subjects || !systems || !days || !timeline || !counts)
        return std::nullopt;
    a.overall = *overall;
    a.bySubject = std::move(*subjects);
    a.bySystem = std::move(*systems);
    a.byDay = std::move(*days);
    a.blocksTimeline = std::move(*timeline);
    a.statusCounts = *counts;
    return a;
}
