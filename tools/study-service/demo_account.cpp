// The program's demo account: what a student who has used the first bank for a week would have.
#include "qbank_routes.h"

#include "study_backend.h"

using Json = nlohmann::ordered_json;

namespace {
struct Answer {
    int index; // position of the question in the bank
    enum Kind { Right, Wrong, SetText, BarText, Wording, Empty } kind;
};

class Builder {
public:
    explicit Builder(const DemoBanks::Bank &bank)
        : m_bank(bank)
    {
    }

    qint64 id(int index) const { return m_bank.questions[index]["id"].get<qint64>(); }

    Json ids(const QList<int> &indexes) const
    {
        Json list = Json::array();
        for (int i : indexes)
            list.push_back(id(i));
        return list;
    }

    // One stored answer of the question at index, of the kind asked for.
    Json response(const Answer &a) const
    {
        const Json &q = m_bank.questions[a.index];
        const qint64 qid = id(a.index);
        const Json corr = q["corrAns"];
        const bool sata = corr.is_array();
        const qint64 right = sata ? corr[0].get<qint64>() : corr.get<qint64>();
        const qint64 wrong = qid * 10 + ((a.index % 5) + 1) % 5 + 1;
        const auto plain = [&](int option) {
            return DemoBanks::plainText(QString::fromStdString(q["answers"][option]["answerText"].get<std::string>()))
                .toStdString();
        };
        switch (a.kind) {
        case Answer::Right:
        case Answer::Wrong: {
            const bool correct = a.kind == Answer::Right;
            if (sata) {
                // A select-all answer is stored as the picked ids joined by commas, without one id.
                const std::string picked =
                    correct ? std::to_string(corr[0].get<qint64>()) + ',' + std::to_string(corr[1].get<qint64>())
                            : std::to_string(qid * 10 + 1) + ',' + std::to_string(qid * 10 + 2);
                return Json{{"question_id", qid}, {"selected_answer", picked}, {"is_correct", correct}};
            }
            const qint64 chosen = correct ? right : wrong;
            return Json{{"question_id", qid},
                        {"selected_answer", std::to_string(chosen)},
                        {"selected_answer_id", chosen},
                        {"is_correct", correct}};
        }
        case Answer::SetText:
            return Json{{"question_id", qid},
                        {"selected_answer",
                         std::to_string(corr[0].get<qint64>()) + ',' + std::to_string(corr[1].get<qint64>())},
                        {"is_correct", true}};
        case Answer::BarText:
            return Json{{"question_id", qid}, {"selected_answer", plain(1) + '|' + plain(4)}, {"is_correct", false}};
        case Answer::Wording:
            return Json{{"question_id", qid}, {"selected_answer", plain(3)}, {"is_correct", false}};
        case Answer::Empty:
            return Json{{"question_id", qid}, {"selected_answer", ""}, {"is_correct", false}};
        }
        return {};
    }

    Json responses(const QList<Answer> &answers) const
    {
        Json list = Json::array();
        for (const Answer &a : answers)
            list.push_back(response(a));
        return list;
    }

    static QList<int> range(int from, int count)
    {
        QList<int> list;
        for (int i = 0; i < count; ++i)
            list.append(from + i);
        return list;
    }

    // Right for every index but those listed as wrong; the omitted ones have no answer.
    static QList<Answer> marked(const QList<int> &indexes, const QList<int> &wrong, const QList<int> &omitted = {})
    {
        QList<Answer> answers;
        for (int i : indexes)
            if (!omitted.contains(i))
                answers.append({i, wrong.contains(i) ? Answer::Wrong : Answer::Right});
        return answers;
    }

    std::string plainOf(int index, const char *field) const
    {
        return DemoBanks::plainText(QString::fromStdString(m_bank.questions[index][field].get<std::string>()))
            .toStdString();
    }

private:
    const DemoBanks::Bank &m_bank;
};
} // namespace

void QbankRoutes::addDemoAccount(const QString &email)
{
    const DemoBanks::Bank *bank = m_banks.bankByKey(QStringLiteral("step1"));
    if (!bank || bank->questions.size() < 110)
        return;
    const Builder b(*bank);
    const std::string key = bank->key.toStdString();
    const QDateTime now = store().now();
    // Earlier days at a fixed local hour, so that every block falls on its own day; today some minutes ago.
    const QDateTime local = now.toLocalTime();
    const auto at = [&](int daysAgo, int minutes) {
        if (daysAgo == 0) {
            const QDateTime earlier = local.addSecs(-60 * minutes);
            return (earlier.date() == local.date() ? earlier : local.addSecs(-10)).toUTC();
        }
        return QDateTime(local.date().addDays(-daysAgo), QTime(9, 0)).addSecs(60 * minutes).toUTC();
    };
    const auto text = [](const QDateTime &t) { return StudyStore::isoText(t).toStdString(); };

    struct Planned {
        qint64 id;
        const char *label;
        int daysAgo;
        bool exam;
        Json secPerQuestion;
        QList<int> questions;
        QList<Answer> answers;
        int correct; // for a completed block; -1 while ongoing
        qint64 elapsed;
        Json testUuid;
    };
    const QList<int> warmUp{0, 1, 2, 3, 4, 6, 8, 9, 10, 12};
    const QList<int> drill{5, 16, 13, 14, 17, 18, 19, 24};
    const Planned planned[] = {
        {1101, "Cardiology warm-up", 3, false, Json(), warmUp, Builder::marked(warmUp, {3, 9}, {12}), 7, 760, Json()},
        {1102, "Timed mixed review", 2, true, Json(90), Builder::range(20, 20),
         Builder::marked(Builder::range(20, 20), {22, 27, 31, 35, 38}), 15, 1500, Json()},
        {1103, "Renal and endocrine", 1, true, Json(), Builder::range(40, 12), Builder::marked({40, 41, 42}, {42}), -1,
         300, Json()},
        {1104,
         "Pharmacology drill",
         0,
         false,
         Json(),
         drill,
         {{5, Answer::SetText}, {16, Answer::BarText}, {13, Answer::Wording}, {14, Answer::Empty}},
         -1,
         0,
         Json()},
        {1105, "Self-assessment form 1", 5, true, Json(72), Builder::range(60, 10),
         Builder::marked(Builder::range(60, 10), {66, 67, 68, 69}), 6, 640,
         Json("6f1c2d9a-4b7e-4c1a-9d3e-2a7a74c0ffee")},
        {1107, "Full-length timed block", 6, true, Json(72), Builder::range(70, 40),
         Builder::marked({70, 71, 72, 73, 74}, {71, 74}), -1, 500, Json()},
        {1108, "Bookmarked", 6, false, Json(), {12}, Builder::marked({12}, {}), 1, 95, Json()},
    };
    for (const Planned &s : planned) {
        const QDateTime created = at(s.daysAgo, s.daysAgo == 0 ? 40 : 30 + 7 * s.daysAgo);
        Json block{{"id", s.id},
                   {"step", key},
                   {"total_questions", s.questions.size()},
                   {"correct_count", s.correct >= 0 ? Json(s.correct) : Json()},
                   {"completed_at", s.correct >= 0 ? Json(text(created.addSecs(s.elapsed + 60))) : Json()},
                   {"created_at", text(created)},
                   {"answered_count", s.answers.size()},
                   {"has_question_ids", true},
                   {"label", s.label},
                   {"is_exam_mode", s.exam},
                   {"sec_per_question", s.secPerQuestion},
                   {"elapsed_seconds", s.elapsed},
                   {"test_uuid", s.testUuid},
                   {"question_ids", b.ids(s.questions)},
                   {"responses", b.responses(s.answers)}};
        store().addBlock(email, std::move(block), created.addSecs(30));
    }
    // A block carried over without its question list: it can be listed but not opened.
    store().addBlock(email, Json{{"id", 1106},
                                 {"step", key},
                                 {"total_questions", 10},
                                 {"correct_count", 4},
                                 {"completed_at", nullptr},
                                 {"created_at", text(at(9, 180))},
                                 {"answered_count", 6},
                                 {"has_question_ids", false},
                                 {"label", "Imported from an earlier device"},
                                 {"is_exam_mode", false},
                                 {"sec_per_question", nullptr},
                                 {"elapsed_seconds", 410},
                                 {"test_uuid", nullptr}});

    const QString stepKey = bank->key;
    int minutes = 10;
    for (int i : {0, 5, 12, 14, 16})
        store().setFavorite(email, stepKey, b.id(i), true, QString::fromStdString(text(at(2, minutes += 7))));
    store().setNote(email, stepKey, b.id(2),
                    QStringLiteral("Option C shows the film: compare it with the first visit."));
    store().setNote(email, stepKey, b.id(13),
                    QStringLiteral("Trend the sodium and the creatinine over the three days."));
    store().setNote(email, stepKey, b.id(20), QStringLiteral("Check the INR before anything else."));

    const struct {
        qint64 id;
        int index;
        const char *zone;
        const char *text;
        const char *color;
    } highlights[] = {
        {501, 0, "question", "presents with chest pain", "yellow"},
        {502, 13, "question", "Serial laboratory results", "green"},
        {503, 1, "explanation", "slows the heart rate and lowers contractility", "blue"},
        {504, 20, "question", "after starting warfarin", "pink"},
    };
    for (const auto &h : highlights)
        store().addHighlight(email, Json{{"id", h.id},
                                         {"question_id", b.id(h.index)},
                                         {"step_key", key},
                                         {"zone", h.zone},
                                         {"selected_text", h.text},
                                         {"color", h.color},
                                         {"created_at", text(at(3, 30))}});

    const struct {
        int index;
        const char *reason;
    } reflections[] = {{3, "knowledge_gap"}, {9, "misread"},     {22, "knowledge_gap"},
                       {27, "memory_lapse"}, {31, "self_doubt"}, {35, "knowledge_gap"}};
    for (const auto &r : reflections)
        store().setReflection(email, stepKey, b.id(r.index), QLatin1String(r.reason));
}
