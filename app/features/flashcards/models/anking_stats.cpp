#include "features/flashcards/models/anking_stats.h"

#include "core/util/strict_json.h"

std::optional<AnkingStats> AnkingStats::fromJson(const nlohmann::ordered_json &json)
{
    StrictJson read(json);
    AnkingStats s;
    s.total = read.integer("total");
    s.due = read.integer("due");
    s.dueReviews = read.integer("due_reviews");
    s.newCards = read.integer("new_cards");
    s.newToday = read.integer("new_today");
    s.dailyLimit = read.integer("daily_limit", 20);
    s.cardsSeen = read.integer("cards_seen");
    if (!read.ok())
        return std::nullopt;
    return s;
}
