#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// The one reader of JSON values (nlohmann::ordered_json: answers of the service, database rows, stored files). Every
// function reads leniently: a missing key or a value of another kind gives the empty or missing result, never a
// failure. Where callers read the same kind differently, the difference is a named rule that the call site chooses.
//
//                 null    true    12    12.0    12.5    1e300     2^63                  "12"   []    {}
//   text           ""      ""     "12"  "12.0"  "12.5"  "1e+300"  "9223372036854775808"  "12"   ""    ""
//   idText         ""      ""     "12"  "12"    "12"    ""        ""                     "12"   ""    ""
//   integer        -       -      12    12      12      -         -                      -      -     -
//   number         -       -      12    12      12.5    1e300     9.2e18                 -      -     -
namespace JsonRead {
using Json = nlohmann::ordered_json;

// The value under key; null when the map is no object or has no such key.
const Json &at(const Json &map, const char *key);

// How text() and idText() write a value that is not a text (a text is always itself, blanks included). Integers are
// always their digits.
struct TextRule {
    enum class Reals {
        asJson,         // in their JSON form: 12.0 "12.0", 12.5 "12.5", 1e300 "1e+300"
        wholeAsInteger, // a whole real below 9e15 (where a double holds every whole number) as that integer: 12.0 "12"
        integerPart,    // as integer() reads them: 12.0 and 12.5 "12"; "" for one outside the 64-bit range (2^63 too)
    };
    Reals reals = Reals::asJson;
    bool othersAsJson = false; // true, false, lists and objects in their JSON form ("true", "[1]"), instead of ""
    bool nullAsJson = false;   // null as "null", instead of ""
};

// text()'s default: texts, and numbers in their JSON form; anything else "".
inline constexpr TextRule kNumbersAsJson{};
// idText()'s default: texts, and numbers by their integer part; anything else "".
inline constexpr TextRule kIntegerPart{TextRule::Reals::integerPart};
// The question and block models: whole reals as integers, anything else but null in its JSON form.
inline constexpr TextRule kWholeAsInteger{TextRule::Reals::wholeAsInteger, true};
// Whatever the value is, in its JSON form when it is no text ("null" included): codes and messages of answers.
inline constexpr TextRule kAllAsJson{TextRule::Reals::asJson, true, true};
// The same with null as "".
inline constexpr TextRule kAllButNullAsJson{TextRule::Reals::asJson, true};

// A value shown or stored as text.
QString text(const Json &value, TextRule rule = kNumbersAsJson);
// A value that names something (a block, a highlight, a bank): 12 and 12.0 give "12".
QString idText(const Json &value, TextRule rule = kIntegerPart);
// None for null (a missing key included), else text(value, rule).
std::optional<QString> optionalText(const Json &value, TextRule rule = kNumbersAsJson);

struct IntegerRule {
    bool fromText = false; // a decimal text ("12", " 12 ", "+12") gives its value too
};
// integer()'s default: numbers only.
inline constexpr IntegerRule kNumbersOnly{};
// Numbers and decimal texts: database values, whose column types SQLite does not enforce.
inline constexpr IntegerRule kNumbersOrTexts{true};

// A number as a 64-bit integer, a real truncated towards zero; none for anything else and for a number outside the
// 64-bit range (not finite, or at least 2^63 in size).
std::optional<qint64> integer(const Json &value, IntegerRule rule = kNumbersOnly);
// Any number as a double.
std::optional<double> number(const Json &value);

enum class Truth {
    onlyTrue,  // only the JSON value true
    trueOrOne, // true, or a number equal to 1 (1, 1.0)
};
bool isTrue(const Json &value, Truth truth = Truth::onlyTrue);

// The objects of a list, in order; other items are left out. Empty for anything that is no list.
std::vector<Json> objects(const Json &list);
} // namespace JsonRead
