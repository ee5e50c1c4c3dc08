#include "deck_routes.h"

#include "study_backend.h"

#include <QUrlQuery>

#include <algorithm>

namespace {
using Json = nlohmann::ordered_json;

struct DeckSubject {
    int step;
    const char *name;
    int cards;
};

const DeckSubject kDeck[] = {
    {1, "Anatomy", 640},       {1, "Biochemistry", 520},     {1, "Immunology", 310},         {1, "Microbiology", 700},
    {1, "Pathology", 980},     {1, "Pharmacology", 860},     {1, "Physiology", 750},         {2, "Cardiology", 420},
    {2, "Endocrinology", 260}, {2, "Gastroenterology", 330}, {2, "Infectious Disease", 390}, {2, "Nephrology", 210},
    {2, "Neurology", 300},     {2, "Obstetrics", 240},       {2, "Pediatrics", 280},         {2, "Psychiatry", 190},
};

bool inStep(const DeckSubject &s, const QString &step)
{
    return step == u"all" || step == QString::number(s.step);
}

QString queryValue(const ReceivedRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(name, QUrl::FullyDecoded);
}
} // namespace

Json DeckRoutes::statsFor(const QString &step, const QString &subject, int dailyLimit)
{
    qint64 total = 0;
    for (const DeckSubject &s : kDeck)
        if (inStep(s, step) && (subject == u"all" || subject == QLatin1String(s.name)))
            total += s.cards;
    // A deck used for a few weeks: about a fifth seen, an eighth of those due again today.
    const qint64 seen = total / 5;
    const qint64 dueReviews = seen / 8;
    const qint64 newToday = total > 0 ? std::min<qint64>(5, dailyLimit) : 0;
    const qint64 newCards = std::max<qint64>(0, std::min<qint64>(dailyLimit - newToday, total - seen));
    return Json{{"total", total},        {"due", dueReviews + newCards}, {"due_reviews", dueReviews},
                {"new_cards", newCards}, {"new_today", newToday},        {"daily_limit", dailyLimit},
                {"cards_seen", seen}};
}

Json DeckRoutes::subjectsFor(const QString &step)
{
    Json list = Json::array();
    for (const DeckSubject &s : kDeck)
        if (inStep(s, step))
            list.push_back(Json{{"subject", s.name}, {"count", s.cards}});
    return Json{{"subjects", list}};
}

void DeckRoutes::install(StudyBackend &backend)
{
    backend.addRoute(
        "GET", QStringLiteral("/api/anking/stats"), [](const ReceivedRequest &request, const StudySession *) {
            const QString step = queryValue(request, QStringLiteral("step"));
            const QString subject = queryValue(request, QStringLiteral("subject"));
            bool ok = false;
            int limit = queryValue(request, QStringLiteral("daily_limit")).toInt(&ok);
            if (!ok || limit < 1)
                limit = 20;
            return StudyBackend::json(200, statsFor(step.isEmpty() ? QStringLiteral("all") : step,
                                                    subject.isEmpty() ? QStringLiteral("all") : subject, limit));
        });
    backend.addRoute("GET", QStringLiteral("/api/anking/subjects"),
                     [](const ReceivedRequest &request, const StudySession *) {
                         const QString step = queryValue(request, QStringLiteral("step"));
                         return StudyBackend::json(200, subjectsFor(step.isEmpty() ? QStringLiteral("all") : step));
                     });
}
