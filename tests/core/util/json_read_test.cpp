/*
 * Pins down what the JsonRead functions return for each kind of JSON value. One table holds a row
 * per value and a column per function or rule, and the first test parses each row and compares all
 * its columns. The same test checks how the functions relate to each other, for example that
 * idText() agrees with text() under the same rule. Two smaller tests cover the order of objects
 * taken from a list and the exact form of decimal texts. A change to a rule therefore needs its
 * column in the table changed with it.
 */
#include "core/util/json_read.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using Json = nlohmann::ordered_json;
using namespace JsonRead;

namespace {
// What every function and rule reads from one kind of value. Texts are UTF-8; nullptr in an optional column is none.
struct Kind {
    const char *name;
    // Source text handed to the parser, so a JSON string carries its own escaped quotes: "\"12\""
    // is the text 12, while "12" is a number.
    const char *json;
    // text() under each rule
    const char *numbersAsJson, *integerPart, *wholeAsInteger, *allAsJson, *allButNullAsJson;
    // The first is what integer() gives for numbers alone, the second what it gives when texts may
    // count too. The text 12 has none in the first and 12 in the second. Fractions are cut off, so
    // 12.5 gives 12, and values outside qint64, such as 1e300, give none.
    std::optional<qint64> integerOfNumber, integerOrText;
    // Filled for JSON numbers alone; the text 12 has none here.
    std::optional<double> number;
    // The two differ in one row, the number 1. The number 12 is not true under either rule.
    bool onlyTrue, trueOrOne;
};

// Equals 2^63 - 1, the last value that still reads as an integer; the row after it, 2^63, must
// give none and not a wrapped negative number.
constexpr qint64 kLargest = std::numeric_limits<qint64>::max();

// clang-format off
const Kind kKinds[] = {
    // name         json                     numbersAsJson           integerPart    wholeAsInteger          allAsJson               allButNullAsJson        integer      orText       number     true   or 1
    {"null",        "null",                  "",                     "",            "",                     "null",                 "",                     {},          {},          {},        false, false},
    {"true",        "true",                  "",                     "",            "true",                 "true",                 "true",                 {},          {},          {},        true,  true},
    {"false",       "false",                 "",                     "",            "false",                "false",                "false",                {},          {},          {},        false, false},
    {"0",           "0",                     "0",                    "0",           "0",                    "0",                    "0",                    0,           0,           0.0,       false, false},
    {"1",           "1",                     "1",                    "1",           "1",                    "1",                    "1",                    1,           1,           1.0,       false, true},
    {"12",          "12",                    "12",                   "12",          "12",                   "12",                   "12",                   12,          12,          12.0,      false, false},
    {"12.0",        "12.0",                  "12.0",                 "12",          "12",                   "12.0",                 "12.0",                 12,          12,          12.0,      false, false},
    {"12.5",        "12.5",                  "12.5",                 "12",          "12.5",                 "12.5",                 "12.5",                 12,          12,          12.5,      false, false},
    {"-3",          "-3",                    "-3",                   "-3",          "-3",                   "-3",                   "-3",                   -3,          -3,          -3.0,      false, false},
    {"1e16",        "1e16",                  "1e+16",                "10000000000000000", "1e+16",          "1e+16",                "1e+16",                10000000000000000, 10000000000000000, 1e16, false, false},
    {"1e300",       "1e300",                 "1e+300",               "",            "1e+300",               "1e+300",               "1e+300",               {},          {},          1e300,     false, false},
    {"2^63 - 1",    "9223372036854775807",   "9223372036854775807",  "9223372036854775807", "9223372036854775807", "9223372036854775807", "9223372036854775807", kLargest, kLargest, 9223372036854775807.0, false, false},
    {"2^63",        "9223372036854775808",   "9223372036854775808",  "",            "9223372036854775808",  "9223372036854775808",  "9223372036854775808",  {},          {},          9223372036854775808.0, false, false},
    {"2^63 as real", "9223372036854775808.0", "9.223372036854776e+18", "",          "9.223372036854776e+18", "9.223372036854776e+18", "9.223372036854776e+18", {},        {},          9223372036854775808.0, false, false},
    {"empty text",  "\"\"",                  "",                     "",            "",                     "",                     "",                     {},          {},          {},        false, false},
    {"text 12",     "\"12\"",                "12",                   "12",          "12",                   "12",                   "12",                   {},          12,          {},        false, false},
    {"text  12 ",   "\" 12 \"",              " 12 ",                 " 12 ",        " 12 ",                 " 12 ",                 " 12 ",                 {},          12,          {},        false, false},
    {"text x",      "\"x\"",                 "x",                    "x",           "x",                    "x",                    "x",                    {},          {},          {},        false, false},
    {"empty list",  "[]",                    "",                     "",            "[]",                   "[]",                   "[]",                   {},          {},          {},        false, false},
    {"list",        "[1,\"a\",{}]",          "",                     "",            "[1,\"a\",{}]",         "[1,\"a\",{}]",         "[1,\"a\",{}]",         {},          {},          {},        false, false},
    {"empty object", "{}",                   "",                     "",            "{}",                   "{}",                   "{}",                   {},          {},          {},        false, false},
};
// clang-format on

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}
} // namespace

TEST(JsonRead, EveryKindAgainstEveryFunctionAndRule)
{
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        // The parser picks the storage from the spelling: 9223372036854775808 becomes an unsigned
        // integer, and the same value with .0 a double. That is why 2^63 has two rows, and why 12
        // and 12.0 print differently.
        const Json value = Json::parse(k.json);

        // The call without a rule must match kNumbersAsJson, so both calls are compared with the
        // same column.
        EXPECT_EQ(text(value), utf8(k.numbersAsJson));
        EXPECT_EQ(text(value, kNumbersAsJson), utf8(k.numbersAsJson));
        // The fraction is dropped, 12.5 to "12", and a number that does not fit qint64 gives an
        // empty text rather than a clipped value. Texts pass through unchanged, so " 12 " keeps
        // its spaces.
        EXPECT_EQ(text(value, kIntegerPart), utf8(k.integerPart));
        // 12.0 is written as "12", but 12.5 keeps its fraction and 1e16 stays "1e+16". Booleans,
        // lists and objects come out as JSON here, which the two rules above turn into an empty
        // text.
        EXPECT_EQ(text(value, kWholeAsInteger), utf8(k.wholeAsInteger));
        EXPECT_EQ(text(value, kAllAsJson), utf8(k.allAsJson));
        // Differs from kAllAsJson in the null row alone: "" here, "null" there. Strings lose their
        // quotes under both.
        EXPECT_EQ(text(value, kAllButNullAsJson), utf8(k.allButNullAsJson));

        // An id reads the same under the same rule; its own default is the integer part.
        EXPECT_EQ(idText(value), utf8(k.integerPart));
        for (const TextRule rule : {kNumbersAsJson, kIntegerPart, kWholeAsInteger, kAllAsJson, kAllButNullAsJson})
            EXPECT_EQ(idText(value, rule), text(value, rule));

        // optionalText is text() except for null, which is none.
        for (const TextRule rule : {kNumbersAsJson, kWholeAsInteger, kAllAsJson}) {
            const std::optional<QString> optional = optionalText(value, rule);
            // Null is none even under kAllAsJson, where text() would give "null", so the check for
            // null must come before the rule is applied.
            if (value.is_null()) {
                EXPECT_FALSE(optional.has_value());
            } else {
                EXPECT_EQ(optional, std::optional<QString>(text(value, rule)));
            }
        }

        EXPECT_EQ(integer(value), k.integerOfNumber);
        EXPECT_EQ(integer(value, kNumbersOnly), k.integerOfNumber);
        // Spaces around the digits are allowed: " 12 " reads as 12, although text() returns it
        // with its spaces.
        EXPECT_EQ(integer(value, kNumbersOrTexts), k.integerOrText);
        // A double cannot hold 2^63 - 1 exactly, so that row and the 2^63 row expect the same
        // double.
        EXPECT_EQ(number(value), k.number);
        EXPECT_EQ(isTrue(value), k.onlyTrue);
        EXPECT_EQ(isTrue(value, Truth::onlyTrue), k.onlyTrue);
        EXPECT_EQ(isTrue(value, Truth::trueOrOne), k.trueOrOne);

        // Only a list has objects, and only its objects count.
        const std::vector<Json> found = objects(value);
        if (value.is_array()) {
            std::vector<Json> expected;
            for (const Json &item : value)
                if (item.is_object())
                    expected.push_back(item);
            // The list row [1,"a",{}] must give exactly one object, the empty one.
            EXPECT_EQ(found, expected);
        } else {
            EXPECT_TRUE(found.empty());
        }

        // at() reads the value under a key of an object, and null from anything else.
        const Json map{{"k", value}};
        EXPECT_EQ(at(map, "k"), value);
        EXPECT_TRUE(at(map, "other").is_null());
        // Lists, texts, numbers and null must answer with null instead of throwing; objects are
        // let through because their keys were checked just above.
        EXPECT_TRUE(at(value, "k").is_null() || value.is_object());
    }
}

TEST(JsonRead, ObjectsKeepTheirOrderAndLeaveTheRestOut)
{
    const Json list = Json::parse(R"([{"a":1}, 2, null, {"b":2}, [{}], "x", {}])");
    // The 2, the null, the text and the inner list are left out. The object inside [{}] does not
    // count, since nested lists are not searched, while the last, empty object does.
    EXPECT_EQ(objects(list), (std::vector<Json>{Json{{"a", 1}}, Json{{"b", 2}}, Json::object()}));
}

TEST(JsonRead, DecimalTextsAreReadOnlyWhereTheRuleSaysSo)
{
    const struct {
        const char *text;
        // No value means that the text must be refused: a fraction, an exponent, a hexadecimal
        // prefix, or 2^63, which is one too large.
        std::optional<qint64> value;
    } cases[] = {
        {"+12", 12}, {"-7", -7}, {"12.0", {}}, {"1e3", {}}, {"0x10", {}}, {"9223372036854775808", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Json(c.text) makes a JSON string and parses nothing, so it is integer() that has to read
        // the digits.
        EXPECT_EQ(integer(Json(c.text), kNumbersOrTexts), c.value);
        // Under the default rule even a well-formed text such as "-7" gives none.
        EXPECT_EQ(integer(Json(c.text)), std::nullopt);
    }
}
