#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One question bank of the catalogue: its numeric id (paths, `step_int` columns, local file names), its string key
// (server parameters, `step_key` columns), its display name and its number of questions.
struct QBankModel {
    qint64 step = 0;
    QString key;
    QString name;
    qint64 count = 0;

    // Absent or null values give 0 or "". A value of the wrong kind gives nothing: the caller drops the whole
    // catalogue it came in, because a half-read catalogue would silently hide banks.
    static std::optional<QBankModel> fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const QBankModel &) const = default;
};

namespace qbank_json {
// Helpers shared by the catalogue readers. Each gives nothing for a value of the wrong kind.
// A number truncated towards zero; absent or null gives 0. Values outside 64 bits count as the wrong kind.
std::optional<qint64> readInt(const nlohmann::ordered_json &object, const char *key);
// A text; absent or null gives `fallback`.
std::optional<QString> readText(const nlohmann::ordered_json &object, const char *key, const QString &fallback = {});
} // namespace qbank_json
