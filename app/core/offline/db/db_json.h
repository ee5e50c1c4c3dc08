#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// The stored text form of JSON values (sync-queue payloads, JSON columns, stored caches). Reading values is
// core/util/json_read.h.
namespace DbJson {
using json = nlohmann::ordered_json;

// Compact JSON text (no spaces), keys in insertion order: the form of sync-queue payloads, which later operations
// match on as text.
QString compact(const json &value);
// Parses JSON text; nothing when it is not JSON.
std::optional<json> parse(const QString &text);
// The same for UTF-8 text as the database hands it over.
std::optional<json> parseUtf8(std::string_view text);
} // namespace DbJson
