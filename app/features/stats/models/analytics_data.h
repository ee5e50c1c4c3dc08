#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The models of the analytics answer (/api/analytics). Each is read strictly by its fromJson: every key is
// optional (missing or null gives the default), but a present value of another kind makes the whole reading give
// none, so a wrong-typed answer never shows half its values.

struct AnalyticsOverall {
    qint64 answered = 0;
    qint64 uniqueAnswered = 0;
    double accuracy = 0.0; // a percentage, 0 to 100
    qint64 totalQ = 0;     // questions in the bank or banks
    qint64 blocksDone = 0;

    static std::optional<AnalyticsOverall> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const AnalyticsOverall &) const = default;
};

// One row of by_subject or by_system.
struct SubjectStat {
    QString name;
    qint64 answered = 0;
    double accuracy = 0.0;

    static std::optional<SubjectStat> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const SubjectStat &) const = default;
};

struct SystemStat {
    QString name;
    qint64 answered = 0;
    double accuracy = 0.0;

    static std::optional<SystemStat> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const SystemStat &) const = default;
};

// One day of activity: date is the day as "2024-03-05".
struct DayStat {
    QString date;
    qint64 answered = 0;

    static std::optional<DayStat> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const DayStat &) const = default;
};

// One finished block of the timeline.
struct BlockStat {
    QString label = QStringLiteral("Block");
    double score = 0.0;
    QString date;
    qint64 total = 0;
    qint64 correct = 0;

    static std::optional<BlockStat> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const BlockStat &) const = default;
};

// The questions of the bank by status.
struct StatusCounts {
    qint64 correct = 0;
    qint64 incorrect = 0;
    qint64 unused = 0;
    qint64 total = 0;

    static std::optional<StatusCounts> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const StatusCounts &) const = default;
};

// The analytics of one bank or of all banks. Lists keep the service's order (the timeline oldest first).
struct AnalyticsData {
    AnalyticsOverall overall;
    QList<SubjectStat> bySubject;
    QList<SystemStat> bySystem;
    QList<DayStat> byDay;
    QList<BlockStat> blocksTimeline;
    StatusCounts statusCounts;

    static std::optional<AnalyticsData> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const AnalyticsData &) const = default;
};
