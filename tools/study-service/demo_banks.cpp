#include "demo_banks.h"

#include <QRegularExpression>

using Json = nlohmann::ordered_json;

namespace {
const char *const kSubjects[] = {"Anatomy", "Physiology", "Pathology", "Pharmacology", "Microbiology", "Biochemistry"};
const char *const kSystems[] = {"Cardiovascular", "Respiratory", "Renal", "Gastrointestinal", "Nervous", "Endocrine"};
const char *const kFindings[] = {
    "chest pain", "shortness of breath", "fever and cough", "abdominal pain", "headache",
    "fatigue",    "joint swelling",      "weight loss",     "blurred vision", "palpitations"};
const char *const kDrugs[] = {"metoprolol",   "lisinopril", "amoxicillin", "furosemide", "metformin",
                              "atorvastatin", "warfarin",   "prednisone",  "omeprazole", "albuterol"};
const char *const kDifficulty[] = {"easy", "medium", "hard"};

Json makeQuestion(int step, int index)
{
    const qint64 id = qint64(step) * 100000 + index + 1;
    const int age = 20 + (index * 7) % 60;
    const char *finding = kFindings[index % 10];
    const char *drug = kDrugs[(index / 3) % 10];
    const int subject = index % 6;
    const int system = (index / 6) % 6;
    const bool sata = index % 11 == 5;

    QString stem = QStringLiteral("<p>A %1-year-old presents with %2 after starting %3. ")
                       .arg(age)
                       .arg(QLatin1String(finding), QLatin1String(drug));
    stem += QStringLiteral("Which of the following is the most likely next step?</p>");
    if (index % 4 == 0)
        stem += QStringLiteral("<img src=\"fig_%1.png\">").arg(id);
    if (index % 5 == 0)
        stem += QStringLiteral("<button class=\"hint\">Show Hint</button> <div id=\"hintdiv\" style=\"display:none\">"
                               "Think about the mechanism of %1.</div>")
                    .arg(QLatin1String(drug));

    Json answers = Json::array();
    for (int a = 0; a < 5; ++a) {
        QString text = QStringLiteral("Option %1 for question %2").arg(a + 1).arg(id);
        if (a == 2)
            text = QStringLiteral("<span style=\"color:red;font-weight:bold\">%1</span>").arg(text);
        answers.push_back(Json{{"id", id * 10 + a + 1}, {"answerText", text.toStdString()}});
    }
    Json corrAns = sata ? Json::array({id * 10 + 1, id * 10 + 3}) : Json(id * 10 + 1 + index % 5);

    Json q = Json::object();
    q["id"] = id;
    q["title"] = QStringLiteral("%1: %2").arg(QLatin1String(kSystems[system]), QLatin1String(finding)).toStdString();
    q["question"] = stem.toStdString();
    q["answers"] = answers;
    q["corrAns"] = corrAns;
    q["isSATA"] = sata;
    q["explanation"] = QStringLiteral("<p>%1 is explained in <a href=\"ref_%2.html\">the notes</a>.</p>")
                           .arg(QLatin1String(drug))
                           .arg(id)
                           .toStdString();
    q["mediaName"] = index % 4 == 0 ? Json(QStringLiteral("fig_%1.png").arg(id).toStdString()) : Json();
    q["otherMedias"] = index % 8 == 0 ? QStringLiteral("extra_%1a.png, extra_%1b.mp3").arg(id).toStdString() : "";
    q["subId"] = subject + 1;
    q["subName"] = kSubjects[subject];
    q["sysId"] = system + 1;
    q["sysName"] = kSystems[system];
    q["difficulty"] = kDifficulty[index % 3];
    q["pplTaken"] = 100 + index * 3;
    q["corrTaken"] = 40 + (index * 5) % 100;
    q["refs"] = Json::array({Json{{"refTitle", "First Aid"}, {"refLink", "https://example.org/ref"}}});
    q["parentQId"] = index % 10 == 9 ? Json(id - 1) : Json();
    return q;
}
} // namespace

DemoBanks DemoBanks::generate(int questionsPerBank)
{
    DemoBanks banks;
    const struct {
        const char *key;
        int step;
        const char *name;
    } kBankDefs[] = {{"step1", 1, "Step 1"}, {"step2", 2, "Step 2 CK"}};
    for (const auto &def : kBankDefs) {
        Bank bank{QLatin1String(def.key), def.step, QLatin1String(def.name), {}};
        for (int i = 0; i < questionsPerBank; ++i)
            bank.questions.append(makeQuestion(def.step, i));
        banks.addBank(std::move(bank));
    }
    return banks;
}

const DemoBanks::Bank *DemoBanks::bankByStep(int step) const
{
    for (const Bank &bank : m_banks)
        if (bank.step == step)
            return &bank;
    return nullptr;
}

const DemoBanks::Bank *DemoBanks::bankByKey(const QString &key) const
{
    for (const Bank &bank : m_banks)
        if (bank.key == key)
            return &bank;
    return nullptr;
}

std::optional<Json> DemoBanks::question(qint64 id, std::optional<int> step) const
{
    for (const Bank &bank : m_banks) {
        if (step && bank.step != *step)
            continue;
        for (const Json &q : bank.questions)
            if (q["id"].get<qint64>() == id)
                return q;
    }
    return std::nullopt;
}

QString DemoBanks::plainText(const QString &html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString text = html;
    text.replace(tags, QStringLiteral(" "));
    text.replace(blanks, QStringLiteral(" "));
    return text.trimmed();
}
