#include "demo_banks.h"

#include <QRegularExpression>

#include <cmath>

using Json = nlohmann::ordered_json;

namespace {
const char *const kSubjects[] = {"Anatomy",      "Physiology",   "Pathology", "Pharmacology",
                                 "Microbiology", "Biochemistry", "Immunology"};
const char *const kSystems[] = {"Cardiology (Adult)",
                                "Cardiology (Pediatric)",
                                "Respiratory",
                                "Renal & Urinary",
                                "Gastrointestinal (Hepatobiliary)",
                                "Gastrointestinal (Luminal)",
                                "Nervous System",
                                "Endocrine",
                                "(Multisystem)"};
constexpr int kSystemCount = 9;
const char *const kFindings[] = {
    "chest pain", "shortness of breath", "fever and cough", "abdominal pain", "headache",
    "fatigue",    "joint swelling",      "weight loss",     "blurred vision", "palpitations"};
const char *const kDrugs[] = {"metoprolol",   "lisinopril", "amoxicillin", "furosemide", "metformin",
                              "atorvastatin", "warfarin",   "prednisone",  "omeprazole", "albuterol"};
// One teaching point per drug, in the order of kDrugs.
const char *const kPoints[] = {
    "Beta-1 blockade slows the heart rate and lowers contractility; bradycardia and tiredness are common early "
    "complaints.",
    "Inhibiting the converting enzyme raises bradykinin, which explains the dry cough and, rarely, angioedema.",
    "A rash after an aminopenicillin is frequent during viral infections and is not always a true allergy.",
    "Loop diuretics cause volume depletion and low potassium, and at high doses hearing loss.",
    "Gastrointestinal upset is usual at the start; lactic acidosis is rare and tied to poor renal function.",
    "Statins can cause muscle aches; creatine kinase is checked when weakness or dark urine appears.",
    "The effect is followed with the INR, which many antibiotics and foods change.",
    "Glucocorticoids raise glucose and blood pressure and suppress the adrenal axis with longer use.",
    "Long-term acid suppression lowers magnesium and vitamin B12 absorption.",
    "Beta-2 agonists cause tremor, a fast heart rate and a shift of potassium into cells."};
const char *const kActions[] = {
    "Stop the drug and observe",        "Obtain an electrocardiogram", "Add a second agent",
    "Check serum electrolytes",         "Order chest imaging",         "Double the current dose",
    "Measure the drug level",           "Switch to another class",     "Admit for monitoring",
    "Reassure and follow up in a week", "Start empirical antibiotics", "Refer to the clinic"};
const char *const kDifficulty[] = {"easy", "medium", "hard"};
const char kLetters[] = "ABCDE";

QString media(QStringList &names, const QString &name)
{
    if (!names.contains(name))
        names.append(name);
    return name;
}

QString wideTable()
{
    QString html = QStringLiteral("<div class=\"TB\"><p class=\"TI\">Table 1. Serial laboratory results</p><table>"
                                  "<tr><th>Day</th><th>Na (mEq/L)</th><th>K (mEq/L)</th><th>Cl (mEq/L)</th>"
                                  "<th>HCO3 (mEq/L)</th><th>BUN (mg/dL)</th><th>Creatinine (mg/dL)</th>"
                                  "<th>Glucose (mg/dL)</th><th>Hemoglobin (g/dL)</th><th>Platelets (/µL)</th></tr>");
    const int values[][9] = {{138, 4, 102, 24, 14, 1, 96, 13, 250000},
                             {134, 5, 99, 19, 32, 2, 142, 12, 198000},
                             {129, 6, 95, 16, 48, 3, 188, 11, 151000}};
    for (int day = 0; day < 3; ++day) {
        html += QStringLiteral("<tr><td>%1</td>").arg(day + 1);
        for (int v : values[day])
            html += QStringLiteral("<td>%1</td>").arg(v);
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table></div>");
}

Json makeQuestion(int step, int index, bool textOnly, QStringList &names)
{
    const qint64 id = qint64(step) * 100000 + index + 1;
    const int age = 20 + (index * 7) % 60;
    const char *finding = kFindings[index % 10];
    const int drug = (index / 3) % 10;
    const int subject = index % 6;
    const int system = (index / 6) % kSystemCount;
    const bool sata = index % 11 == 5;
    const int role = index % 30;
    const bool withMedia = !textOnly;

    QString stem = QStringLiteral("<p>A %1-year-old presents with %2 after starting %3. ")
                       .arg(age)
                       .arg(QLatin1String(finding), QLatin1String(kDrugs[drug]));
    stem += QStringLiteral("Which of the following is the most likely next step?</p>");
    if (withMedia && role == 12)
        stem += QStringLiteral("<p>Review <a href=\"12,34\">Exhibit 1</a> and <a href=\"12,34\">Exhibit 2</a> before "
                               "answering.</p>");
    if (role == 13)
        stem += wideTable();
    if (withMedia && role == 14)
        stem += QStringLiteral("<div class=\"FG\"><table class=\"FIGURE\"><tr><td class=\"FIGURE-COL1\">"
                               "<img src=\"%1\"></td><td class=\"FIGURE-COL2\"><p class=\"TI\">Figure 1</p>"
                               "<p class=\"P\">Frontal film taken on the day of admission.</p></td></tr></table>"
                               "</div>")
                    .arg(media(names, QStringLiteral("fig_%1.png").arg(id)));
    if (withMedia && role == 15)
        stem += QStringLiteral("<img src=\"%1\">").arg(media(names, QStringLiteral("ecg_%1.svg").arg(id)));
    if (withMedia && index % 4 == 0)
        stem += QStringLiteral("<img src=\"%1\">").arg(media(names, QStringLiteral("fig_%1.png").arg(id)));
    if (index % 5 == 0)
        stem += QStringLiteral("<button class=\"hint\">Show Hint</button> <div id=\"hintdiv\" style=\"display:none\">"
                               "Think about the mechanism of %1.</div>")
                    .arg(QLatin1String(kDrugs[drug]));

    Json answers = Json::array();
    for (int a = 0; a < 5; ++a) {
        QString text = QStringLiteral("%1 (question %2)").arg(QLatin1String(kActions[(index + a * 2) % 12])).arg(id);
        if (a == 2)
            text = QStringLiteral("<span style=\"color:red;font-weight:bold\">%1</span>").arg(text);
        if (role == 2 && a == 2 && withMedia)
            text = QStringLiteral("<img src=\"%1\"> Film C").arg(media(names, QStringLiteral("opt_%1_c.png").arg(id)));
        if (role == 2 && a == 4)
            text.clear();
        if (role == 6 && a == 3)
            text = QStringLiteral("<table><tr><th>Test</th><th>Result</th></tr><tr><td>Troponin</td><td>Raised</td>"
                                  "</tr><tr><td>D-dimer</td><td>Normal</td></tr></table>");
        answers.push_back(Json{{"id", id * 10 + a + 1}, {"answerText", text.toStdString()}});
    }
    const qint64 correct = id * 10 + 1 + index % 5;
    Json corrAns = sata ? Json::array({id * 10 + 1, id * 10 + 3}) : Json(correct);

    QString explanation;
    if (role != 7) {
        const QString letters =
            sata ? QStringLiteral("A and C") : QString(QLatin1Char(kLetters[(correct - id * 10 - 1) % 5]));
        explanation = QStringLiteral("<p><b>Correct answer: %1.</b> %2</p>").arg(letters, QLatin1String(kPoints[drug]));
        if (withMedia)
            explanation += QStringLiteral("<p>%1 is explained in <a href=\"%2\">the notes</a>.</p>")
                               .arg(QLatin1String(kDrugs[drug]), media(names, QStringLiteral("ref_%1.html").arg(id)));
        if (withMedia && role == 16)
            explanation += QStringLiteral("<p>Listen to the <a href=\"%1\">heart sounds</a> and watch the "
                                          "<a href=\"%2\">echocardiogram clip</a>.</p>")
                               .arg(media(names, QStringLiteral("heart_%1.mp3").arg(id)),
                                    media(names, QStringLiteral("echo_%1.mp4").arg(id)));
    }

    QString mediaName;
    if (withMedia && (index % 4 == 0 || role == 14))
        mediaName = media(names, QStringLiteral("fig_%1.png").arg(id));
    QString otherMedias;
    if (withMedia && index % 8 == 0)
        otherMedias = QStringLiteral("%1, %2").arg(media(names, QStringLiteral("extra_%1a.png").arg(id)),
                                                   media(names, QStringLiteral("extra_%1b.mp3").arg(id)));
    if (withMedia && role == 12)
        otherMedias = QStringLiteral("%1, %2").arg(media(names, QStringLiteral("exhibit_%1a.png").arg(id)),
                                                   media(names, QStringLiteral("exhibit_%1b.svg").arg(id)));

    Json refs = Json::array({Json{
        {"refTitle", QStringLiteral("Torvane review notes: %1").arg(QLatin1String(kSystems[system])).toStdString()},
        {"refLink", "https://example.org/ref"}}});
    if (role == 6)
        refs.push_back(Json{{"refTitle", "Ward teaching handout (printed)"}, {"refLink", ""}});
    if (role == 7)
        refs = Json::array();

    Json parent;
    if (role % 10 == 9)
        parent = id - 1;
    else if (role == 15)
        parent = id - 7;
    else if (role == 21)
        parent = 0;
    else if (role == 23)
        parent = id;

    Json q = Json::object();
    q["id"] = id;
    q["title"] = QStringLiteral("%1: %2").arg(QLatin1String(kSystems[system]), QLatin1String(finding)).toStdString();
    q["question"] = stem.toStdString();
    q["answers"] = answers;
    q["corrAns"] = corrAns;
    q["isSATA"] = sata;
    q["explanation"] = explanation.toStdString();
    q["mediaName"] = mediaName.isEmpty() ? Json() : Json(mediaName.toStdString());
    q["otherMedias"] = otherMedias.toStdString();
    q["subId"] = subject + 1;
    q["subName"] = kSubjects[subject];
    q["sysId"] = system + 1;
    q["sysName"] = kSystems[system];
    q["subIds"] = index % 7 == 3 ? Json(QStringLiteral(",%1,7,").arg(subject + 1).toStdString()) : Json();
    q["sysIds"] =
        index % 9 == 4
            ? Json(QStringLiteral(",%1,%2,").arg(system + 1).arg((system + 1) % kSystemCount + 1).toStdString())
            : Json();
    // The difficulty follows the share of users who answered right, as a downloaded bank's filter reads it (at
    // least 70 % easy, at least 50 % medium, below that hard); it varies within each subject too (the subject
    // follows index % 6). A question without peer statistics has none.
    const int level = (index % 3 + index / 12) % 3;
    const double shares[] = {0.72 + (index % 7) * 0.025, 0.52 + (index % 7) * 0.02, 0.25 + (index % 7) * 0.03};
    const qint64 taken = role == 7 ? 0 : 100 + index * 3;
    q["difficulty"] = role == 7 ? "" : kDifficulty[level];
    q["pplTaken"] = taken;
    q["corrTaken"] = qint64(std::floor(double(taken) * shares[level]));
    q["refs"] = refs;
    q["parentQId"] = parent;
    q["questionType"] = sata ? "multiple" : "single";
    return q;
}
} // namespace

const Json *DemoBanks::Bank::find(qint64 id) const
{
    const auto found = byId.constFind(id);
    return found == byId.cend() ? nullptr : &questions[*found];
}

void DemoBanks::Bank::index()
{
    byId.clear();
    for (qsizetype i = 0; i < questions.size(); ++i)
        byId.insert(questions[i]["id"].get<qint64>(), i);
    mediaSet = QSet<QString>(media.cbegin(), media.cend());
}

DemoBanks DemoBanks::generate(int questionsPerBank)
{
    DemoBanks banks;
    const struct {
        const char *key;
        int step;
        const char *name;
        bool textOnly;
    } kBankDefs[] = {{"step1", 1, "Step 1", false},
                     {"step2", 2, "Step 2 CK", false},
                     {"step3", 3, "Internal Medicine Rotation", true}};
    for (const auto &def : kBankDefs) {
        Bank bank;
        bank.key = QLatin1String(def.key);
        bank.step = def.step;
        bank.name = QLatin1String(def.name);
        bank.textOnly = def.textOnly;
        for (int i = 0; i < questionsPerBank; ++i)
            bank.questions.append(makeQuestion(def.step, i, def.textOnly, bank.media));
        banks.addBank(std::move(bank));
    }
    return banks;
}

void DemoBanks::addBank(Bank bank)
{
    bank.index();
    m_banks.append(std::move(bank));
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
        if (const Json *q = bank.find(id))
            return *q;
    }
    return std::nullopt;
}

const QList<DemoBanks::Tag> &DemoBanks::subjects()
{
    static const QList<Tag> list = [] {
        QList<Tag> tags;
        for (qsizetype i = 0; i < qsizetype(std::size(kSubjects)); ++i)
            tags.append(Tag{i + 1, QLatin1String(kSubjects[i])});
        return tags;
    }();
    return list;
}

const QList<DemoBanks::Tag> &DemoBanks::systems()
{
    static const QList<Tag> list = [] {
        QList<Tag> tags;
        for (qsizetype i = 0; i < kSystemCount; ++i)
            tags.append(Tag{i + 1, QLatin1String(kSystems[i])});
        return tags;
    }();
    return list;
}

QList<qint64> DemoBanks::tagIds(const Json &value)
{
    QList<qint64> ids;
    if (!value.is_string())
        return ids;
    for (const QString &piece : QString::fromStdString(value.get<std::string>()).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = piece.trimmed().toLongLong(&ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

QList<qint64> DemoBanks::subjectIdsOf(const Json &question)
{
    const QList<qint64> tagged = tagIds(question.value("subIds", Json()));
    if (!tagged.isEmpty())
        return tagged;
    const Json single = question.value("subId", Json());
    return single.is_number_integer() ? QList<qint64>{single.get<qint64>()} : QList<qint64>{};
}

QList<qint64> DemoBanks::systemIdsOf(const Json &question)
{
    const QList<qint64> tagged = tagIds(question.value("sysIds", Json()));
    if (!tagged.isEmpty())
        return tagged;
    const Json single = question.value("sysId", Json());
    return single.is_number_integer() ? QList<qint64>{single.get<qint64>()} : QList<qint64>{};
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

QString DemoBanks::preview(const Json *question)
{
    if (!question || !question->value("question", Json()).is_string())
        return {};
    QString text = plainText(QString::fromStdString((*question)["question"].get<std::string>()));
    const qsizetype hint = text.indexOf(QStringLiteral("Show Hint"));
    if (hint >= 0)
        text = text.left(hint).trimmed();
    if (text.size() <= 120)
        return text;
    text.truncate(120);
    const qsizetype blank = text.lastIndexOf(u' ');
    return (blank > 60 ? text.left(blank) : text).trimmed();
}
