/*
 * Builds one answer option from its JSON object and its position in the list; the letter depends
 * on the position alone.
 */
#include "features/qbank/models/quiz_answer.h"

#include "core/util/json_read.h"

QuizAnswer QuizAnswer::fromJson(const nlohmann::ordered_json &map, int index)
{
    QuizAnswer answer;
    // "id" wins over "answerId"; when neither gives an integer, the third option (index 2) gets id
    // 3.
    if (const auto id = JsonRead::integer(JsonRead::at(map, "id")))
        answer.id = *id;
    else if (const auto answerId = JsonRead::integer(JsonRead::at(map, "answerId")))
        answer.id = *answerId;
    else
        answer.id = index + 1;
    answer.letter = letterFor(index);
    answer.answerText = JsonRead::text(JsonRead::at(map, "answerText"), JsonRead::kWholeAsInteger);
    return answer;
}

QString QuizAnswer::letterFor(int index)
{
    if (index >= 0 && index < 8)
        return QString(QChar(u'A' + index));
    return QString::number(index + 1);
}
