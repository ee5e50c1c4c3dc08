#pragma once

#include <QString>

#include <nlohmann/json.hpp>

class StudyBackend;

// The flashcard deck's counters of the demo: "/api/anking/stats?step=&subject=&daily_limit=" gives {total, due,
// due_reviews, new_cards, new_today, daily_limit, cards_seen} for the filter (step "all", "1" or "2"; subject "all"
// or a subject name; an unknown filter counts nothing), and "/api/anking/subjects?step=" the deck's subjects
// {"subjects": [{subject, count}]}. The counts come from a fixed deck; the daily limit is the one asked for (20 when
// none or not a whole number above 0).
class DeckRoutes {
public:
    static void install(StudyBackend &backend);

    static nlohmann::ordered_json statsFor(const QString &step, const QString &subject, int dailyLimit);
    static nlohmann::ordered_json subjectsFor(const QString &step);
};
