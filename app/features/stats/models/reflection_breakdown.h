#pragma once

#include <QMetaType>

#include <nlohmann/json.hpp>

// How many wrong answers the user tagged with each reason. `total` is taken as sent, never recomputed.
struct ReflectionBreakdown {
    Q_GADGET
    Q_PROPERTY(qint64 knowledgeGap MEMBER knowledgeGap CONSTANT)
    Q_PROPERTY(qint64 memoryLapse MEMBER memoryLapse CONSTANT)
    Q_PROPERTY(qint64 misread MEMBER misread CONSTANT)
    Q_PROPERTY(qint64 selfDoubt MEMBER selfDoubt CONSTANT)
    Q_PROPERTY(qint64 total MEMBER total CONSTANT)
public:
    qint64 knowledgeGap = 0;
    qint64 memoryLapse = 0;
    qint64 misread = 0;
    qint64 selfDoubt = 0;
    qint64 total = 0;

    // The four counts from the object "counts" (missing or not an object: empty), `total` from the top level; a
    // missing or wrong-typed value is 0.
    static ReflectionBreakdown fromJson(const nlohmann::ordered_json &json);

    bool operator==(const ReflectionBreakdown &) const = default;
};
Q_DECLARE_METATYPE(ReflectionBreakdown)
