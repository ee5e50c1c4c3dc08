/*
 * Builds one question from its JSON map and then answers what can be asked of it: whether an id or
 * a set of ids is correct, and what share of people got it right. fromJson stops at the first
 * entry it rejects, so the caller gets a complete question or none. The stem, hint, answers and
 * explanation are rewritten with the same step and base address. The shape of "corrAns" in the
 * JSON decides which alternative is stored, and both correctness checks go by that alternative,
 * not by isSATA.
 */
#include "features/qbank/models/quiz_question_model.h"

#include "core/api/env.h"
#include "core/util/json_read.h"
#include "features/qbank/models/quiz_html.h"

#include <algorithm>
#include <cmath>

namespace {
using json = nlohmann::ordered_json;

QString htmlText(const json &map, const char *key, qint64 step, const QString &base)
{
    return QuizHtml::processHtml(JsonRead::text(JsonRead::at(map, key), JsonRead::kWholeAsInteger), step, base);
}

QStringList otherMediasOf(const json &map)
{
    QStringList names;
    const json &list = JsonRead::at(map, "otherMediasList");
    // A list with entries wins, even if none of them gives a text. Only a missing or empty one
    // falls back to the comma-separated form, where "a.png, ,b.png" gives two names.
    if (list.is_array() && !list.empty()) {
        for (const auto &item : list) {
            if (const auto name = JsonRead::optionalText(item, JsonRead::kWholeAsInteger))
                names.append(*name);
        }
        return names;
    }
    const QString joined = JsonRead::text(JsonRead::at(map, "otherMedias"), JsonRead::kWholeAsInteger);
    for (const QString &part : joined.split(u',')) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}
} // namespace

std::optional<QuizQuestion> QuizQuestion::fromJson(const json &map, qint64 step, QString *error,
                                                   std::optional<QString> baseUrl)
{
    const auto fail = [error](const QString &why) -> std::optional<QuizQuestion> {
        // error may be null; the empty result is then the only sign of failure.
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!map.is_object())
        return fail(QStringLiteral("question is not an object"));
    const auto id = JsonRead::integer(JsonRead::at(map, "id"));
    if (!id)
        return fail(QStringLiteral("question id is not a number"));

    // value_or evaluates its argument in any case, so Env is asked even when the caller passed a
    // base address.
    const QString base = baseUrl.value_or(Env::instance().activeProdBaseUrl());
    QuizQuestion q;
    q.id = *id;
    q.title = JsonRead::text(JsonRead::at(map, "title"), JsonRead::kWholeAsInteger);

    // The hint comes out before the links are rewritten, so both parts get the same rewrite.
    const QuizHtml::StemAndHint parts =
        QuizHtml::extractHint(JsonRead::text(JsonRead::at(map, "question"), JsonRead::kWholeAsInteger));
    q.question = QuizHtml::processHtml(parts.stem, step, base);
    q.hint = QuizHtml::processHtml(parts.hint, step, base);

    const json &answers = JsonRead::at(map, "answers");
    if (answers.is_array()) {
        int index = 0;
        for (const auto &item : answers) {
            if (!item.is_object())
                return fail(QStringLiteral("an answer is not an object"));
            // The position gives the letter, and also the id when the entry has none of its own.
            QuizAnswer answer = QuizAnswer::fromJson(item, index++);
            answer.answerText = QuizHtml::sanitizeAnswerHtml(QuizHtml::processHtml(answer.answerText, step, base));
            q.answers.append(std::move(answer));
        }
    }

    // A list stays a list even with a single id, so 5 and [5] are stored differently:
    // isCorrectAnswer(5) accepts both, while isSetCorrect with {5} accepts only the list. A value
    // that is neither a list nor an integer is no error; it leaves the question without a correct
    // answer.
    const json &corr = JsonRead::at(map, "corrAns");
    if (corr.is_array()) {
        QList<qint64> ids;
        for (const auto &item : corr) {
            const auto value = JsonRead::integer(item);
            if (!value)
                return fail(QStringLiteral("a correct answer is not a number"));
            ids.append(*value);
        }
        q.corrAns = ids;
    } else if (const auto single = JsonRead::integer(corr)) {
        q.corrAns = *single;
    }

    q.isSATA = JsonRead::isTrue(JsonRead::at(map, "isSATA"));
    q.explanation = htmlText(map, "explanation", step, base);
    q.mediaName = JsonRead::optionalText(JsonRead::at(map, "mediaName"), JsonRead::kWholeAsInteger);
    q.otherMedias = otherMediasOf(map);
    q.subName = JsonRead::optionalText(JsonRead::at(map, "subName"), JsonRead::kWholeAsInteger);
    q.sysName = JsonRead::optionalText(JsonRead::at(map, "sysName"), JsonRead::kWholeAsInteger);
    q.pplTaken = JsonRead::integer(JsonRead::at(map, "pplTaken"));
    q.corrTaken = JsonRead::number(JsonRead::at(map, "corrTaken"));

    const json &refs = JsonRead::at(map, "refs");
    if (refs.is_array()) {
        for (const auto &item : refs) {
            if (!item.is_object())
                return fail(QStringLiteral("a reference is not an object"));
            q.refs.append(QuizRef::fromJson(item));
        }
    }
    return q;
}

bool QuizQuestion::hasRenderableContent() const
{
    // One part is enough: a question with an empty stem still counts when it has answers.
    return !question.trimmed().isEmpty() || !answers.isEmpty();
}

bool QuizQuestion::isCorrectAnswer(qint64 answerId) const
{
    if (const auto *single = std::get_if<qint64>(&corrAns))
        return *single == answerId;
    if (const auto *list = std::get_if<QList<qint64>>(&corrAns))
        return list->contains(answerId);
    return false;
}

bool QuizQuestion::isSetCorrect(const QSet<qint64> &picked) const
{
    const auto *list = std::get_if<QList<qint64>>(&corrAns);
    if (!list)
        return false;
    // Compared as sets, so order and duplicates do not matter: the list [2, 1, 2] matches the
    // picks {1, 2}. Picking only some of the ids is not correct, and neither is picking one too
    // many.
    const QSet<qint64> correct(list->cbegin(), list->cend());
    return picked == correct;
}

QString QuizQuestion::correctPercentText() const
{
    // Missing figures give an empty text, and a count of zero is turned away before it becomes the
    // divisor.
    if (!pplTaken || *pplTaken == 0 || !corrTaken)
        return {};
    // 3 correct out of 8 is 37.5 and gives "38% correct". The clamp keeps the text within 0 to 100
    // when the two figures do not fit together, such as 9 out of 8.
    const double percent = std::round(*corrTaken / static_cast<double>(*pplTaken) * 100.0);
    const int clamped = static_cast<int>(std::clamp(percent, 0.0, 100.0));
    return QString::number(clamped) + u"% correct";
}
