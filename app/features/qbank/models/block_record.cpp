#include "features/qbank/models/block_record.h"

#include "core/util/json_read.h"

using JsonRead::at;

namespace {
// An empty or blank completion time is no completion: such a block is still going.
std::optional<QString> completionTime(const nlohmann::ordered_json &value)
{
    std::optional<QString> text = JsonRead::optionalText(value, JsonRead::kWholeAsInteger);
    if (text && text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}
} // namespace

BlockRecord BlockRecord::fromJson(const nlohmann::ordered_json &map)
{
    BlockRecord b;
    b.id = JsonRead::idText(at(map, "id"), JsonRead::kWholeAsInteger);
    b.step = JsonRead::idText(at(map, "step"), JsonRead::kWholeAsInteger);
    b.totalQuestions = JsonRead::integer(at(map, "total_questions")).value_or(0);
    b.correctCount = JsonRead::integer(at(map, "correct_count"));
    b.completedAt = completionTime(at(map, "completed_at"));
    b.createdAt = JsonRead::optionalText(at(map, "created_at"), JsonRead::kWholeAsInteger);
    b.answeredCount = JsonRead::integer(at(map, "answered_count")).value_or(0);
    b.hasQuestionIds = JsonRead::isTrue(at(map, "has_question_ids"));
    b.label = JsonRead::optionalText(at(map, "label"), JsonRead::kWholeAsInteger);
    b.isExamMode = JsonRead::isTrue(at(map, "is_exam_mode"), JsonRead::Truth::trueOrOne);
    b.secPerQuestion = JsonRead::number(at(map, "sec_per_question"));
    b.elapsedSeconds = JsonRead::integer(at(map, "elapsed_seconds"));
    b.testUuid = JsonRead::optionalText(at(map, "test_uuid"), JsonRead::kWholeAsInteger);
    return b;
}

BlockRecord BlockRecord::fromLocalRow(const nlohmann::ordered_json &row)
{
    // A row that is no object has no columns: every field takes its default, as fromJson gives it.
    nlohmann::ordered_json map = row.is_object() ? row : nlohmann::ordered_json::object();
    const nlohmann::ordered_json &serverId = at(row, "server_id");
    map["id"] =
        JsonRead::idText(serverId.is_null() ? at(row, "local_id") : serverId, JsonRead::kWholeAsInteger).toStdString();
    map["step"] = at(row, "step_key");
    map["has_question_ids"] = JsonRead::integer(at(row, "has_question_ids")).value_or(0) == 1;
    map["is_exam_mode"] = JsonRead::integer(at(row, "is_exam_mode")).value_or(0) == 1;
    return fromJson(map);
}
