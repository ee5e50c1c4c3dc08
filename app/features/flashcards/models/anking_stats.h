#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

// The flashcard deck's counters for one filter (/api/anking/stats). Every key is optional (missing or null gives
// the default); a present value that is no integral number makes the reading give none.
struct AnkingStats {
    qint64 total = 0;      // cards in the deck for the filter
    qint64 due = 0;        // cards due today
    qint64 dueReviews = 0; // due cards seen before
    qint64 newCards = 0;   // new cards available today
    qint64 newToday = 0;   // new cards already introduced today
    qint64 dailyLimit = 20;
    qint64 cardsSeen = 0;

    static std::optional<AnkingStats> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const AnkingStats &) const = default;
};
