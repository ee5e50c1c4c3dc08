#include "features/stats/models/reflection_breakdown.h"

#include "core/util/json_read.h"

ReflectionBreakdown ReflectionBreakdown::fromJson(const nlohmann::ordered_json &json)
{
    ReflectionBreakdown b;
    const nlohmann::ordered_json &counts = JsonRead::at(json, "counts");
    const auto count = [&counts](const char *key) { return JsonRead::integer(JsonRead::at(counts, key)).value_or(0); };
    b.knowledgeGap = count("knowledge_gap");
    b.memoryLapse = count("memory_lapse");
    b.misread = count("misread");
    b.selfDoubt = count("self_doubt");
    b.total = JsonRead::integer(JsonRead::at(json, "total")).value_or(0);
    return b;
}
