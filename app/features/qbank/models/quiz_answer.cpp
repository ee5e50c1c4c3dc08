#include "features/qbank/models/quiz_answer.h"

#include "features/qbank/models/model_json.h"

QuizAnswer QuizAnswer::fromJson(const nlohmann::ordered_json &map, int index)
{
    QuizAnswer answer;
    if (const auto id = ModelJson::integer(ModelJson::at(map, "id")))
        answer.id = *id;
    else if (const auto answerId = ModelJson::integer(ModelJson::at(map, "answerId")))
        answer.id = *answerId;
    else
        answer.id = index + 1;
    answer.letter = letterFor(index);
    answer.answerText = ModelJson::text(ModelJson::at(map, "answerText"));
    return answer;
}

QString QuizAnswer::letterFor(int index)
{
    if (index >= 0 && index < 8)
        return QString(QChar(u'A' + index));
    return QString::number(index + 1);
}
