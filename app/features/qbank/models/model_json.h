#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The lenient readings that the question and block models share: a missing or null key, or a value of another
// type, gives the default instead of failing.
namespace ModelJson {
using json = nlohmann::ordered_json;

// The value of the key, or null when the map has no such key (or is no object).
const json &at(const json &map, const char *key);
// Any value as text: a text as it is, an integral number without a fraction ("123", never "123.0"), other numbers
// in their shortest JSON form, true/false; nothing for null or a missing key.
std::optional<QString> anyText(const json &value);
QString text(const json &value);
std::optional<qint64> integer(const json &value); // a number, truncated towards zero
std::optional<double> number(const json &value);
bool isTrue(const json &value);      // only the JSON value true
bool isTrueOrOne(const json &value); // true, or the number 1
} // namespace ModelJson
