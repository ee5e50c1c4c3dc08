#include "core/api/answer_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {
using Json = nlohmann::ordered_json;
constexpr int kDepth = 128;

Json oracle(const std::string &text)
{
    return Json::parse(text.data(), text.data() + text.size(), nullptr, false);
}

Json read(const std::string &text, int depth = kDepth)
{
    return AnswerJson::parse(text.data(), text.data() + text.size(), depth);
}

// Equal values of equal types: 1, 1u and 1.0 differ, and so do 0.0 and -0.0; object keys in their order.
bool same(const Json &a, const Json &b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return true;
    case Json::value_t::boolean:
        return a.get<bool>() == b.get<bool>();
    case Json::value_t::number_integer:
        return a.get<std::int64_t>() == b.get<std::int64_t>();
    case Json::value_t::number_unsigned:
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case Json::value_t::number_float: {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return x == y && std::signbit(x) == std::signbit(y);
    }
    case Json::value_t::string:
        return a.get_ref<const std::string &>() == b.get_ref<const std::string &>();
    case Json::value_t::array:
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i]))
                return false;
        }
        return true;
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        auto j = b.items().begin();
        for (const auto &item : a.items()) {
            if (item.key() != j.key() || !same(item.value(), j.value()))
                return false;
            ++j;
        }
        return true;
    }
    case Json::value_t::binary:
        return false;
    }
    return false;
}

std::string shown(const std::string &text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

void expectLikeTheParser(const std::string &text)
{
    const Json expected = oracle(text);
    const Json actual = read(text);
    EXPECT_TRUE(same(actual, expected)) << "input: " << shown(text) << "\nread: " << actual.dump()
                                        << "\nparser: " << (expected.is_discarded() ? "discarded" : expected.dump());
}

TEST(AnswerJsonTest, ReadsNamedCasesAsTheParserDoes)
{
    using namespace std::string_literals;
    const std::string cases[] = {
        // documents
        "{}",
        "[]",
        "{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"e\"}}",
        " \t\r\n[ 1 , 2 ] \n",
        "\"text\"",
        "12",
        "null",
        "true",
        "false",
        "[[],[[]],{}]",
        "{\"z\":1,\"a\":2}",
        // a repeated key keeps its place and takes the last value
        "{\"a\":1,\"b\":2,\"a\":3}",
        "{\"a\":{\"x\":1},\"a\":[2]}",
        // numbers
        "0",
        "-0",
        "0.0",
        "-0.0",
        "1.0",
        "12.5",
        "1e2",
        "1E+2",
        "-1e-2",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "9223372036854775808",
        "1e308",
        "1e309",
        "-1e400",
        "1e-400",
        "4.9e-324",
        "0.1",
        "123456789012345678901234567890",
        "01",
        "-01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "1e+",
        "2.e5",
        "1.5.3",
        "0x10",
        "Infinity",
        "NaN",
        "-Infinity",
        "[1,2,]",
        "[01]",
        "[-]",
        // strings and escapes
        "\"\\u00e9\"",
        "\"\\ud83d\\ude00\"",
        "\"\\ud83d\"",
        "\"\\ude00\"",
        "\"\\ud83dx\"",
        "\"\\ud83d\\u0041\"",
        "\"\\u0000\"",
        "\"\\u12\"",
        "\"\\uGGGG\"",
        "\"\\x\"",
        "\"\\/\\\\\\\"\\b\\f\\n\\r\\t\"",
        "\"a\tb\"",
        "\"a\nb\"",
        "\"unterminated",
        "\"\\",
        "\"\\u",
        "\"\\ud83d\\",
        "\"\\ud83d\\u",
        // UTF-8
        "\"\xc3\xa9\"",
        "\"\xe2\x82\xac\"",
        "\"\xf0\x9f\x98\x80\"",
        "\"\xc0\xaf\"",
        "\"\xc1\xbf\"",
        "\"\xe0\x80\xaf\"",
        "\"\xe0\xa0\x80\"",
        "\"\xed\xa0\x80\"",
        "\"\xed\x9f\xbf\"",
        "\"\xf0\x80\x80\x80\"",
        "\"\xf0\x90\x80\x80\"",
        "\"\xf4\x8f\xbf\xbf\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf5\x80\x80\x80\"",
        "\"\xff\"",
        "\"\x80\"",
        "\"\xc3\"",
        "\"\xe2\x82\"",
        "\"\xc3\x28\"",
        "\xc3\xa9",
        // byte order mark
        "\xef\xbb\xbf{}",
        "\xef\xbb\xbf \"a\"",
        "\xef\xbb{}",
        "\xef{}",
        " \xef\xbb\xbf{}",
        "\xef\xbb\xbf",
        // a NUL byte ends the text
        "{}\0garbage"s,
        "[1]  \0"s,
        "\0"s,
        "[1,\0]"s,
        "\"a\0\""s,
        " \0{}"s,
        // structure
        "",
        " ",
        "{",
        "}",
        "[",
        "]",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\" 1}",
        "{1:2}",
        "{\"a\":1,}",
        "{,}",
        "[,]",
        "[1 2]",
        "{} {}",
        "[] x",
        "tru",
        "truex",
        "nul",
        "nulll",
        "falsey",
        "/* c */ {}",
        "{} // c",
        "'a'",
        "[\"a\",]",
    };
    for (const std::string &text : cases)
        expectLikeTheParser(text);
}

// Objects past the size whose keys are looked up one by one: every key once, a key repeated early, late and
// many times, and the same inside a list.
TEST(AnswerJsonTest, ReadsLargeObjectsAsTheParserDoes)
{
    const auto object = [](int size, const std::function<std::string(int)> &keyOf) {
        std::string text = "{";
        for (int i = 0; i < size; ++i)
            text += (i ? ",\"" : "\"") + keyOf(i) + "\":" + std::to_string(i);
        return text + "}";
    };
    const auto distinct = [](int i) { return "block-" + std::to_string(i); };
    expectLikeTheParser(object(17, distinct));
    expectLikeTheParser(object(2000, distinct));
    expectLikeTheParser(
        object(40, [](int i) { return i == 39 ? std::string("block-0") : "block-" + std::to_string(i); }));
    expectLikeTheParser(
        object(40, [](int i) { return i == 1 ? std::string("block-0") : "block-" + std::to_string(i); }));
    expectLikeTheParser(object(300, [](int i) { return "k" + std::to_string(i % 7); }));
    expectLikeTheParser("[" + object(64, distinct) + "," +
                        object(64, [](int i) { return "k" + std::to_string(i % 50); }) + "]");
}

// Random documents with random white space, then random damage: read as the parser reads them.
TEST(AnswerJsonTest, ReadsRandomTextsAsTheParserDoes)
{
    std::mt19937 random(20240516);
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    const char *const pieces[] = {"\"",
                                  "\\",
                                  "\\u",
                                  "\\ud83d",
                                  "\\ude00",
                                  "{",
                                  "}",
                                  "[",
                                  "]",
                                  ":",
                                  ",",
                                  "-",
                                  ".",
                                  "e",
                                  "E",
                                  "+",
                                  "0",
                                  "1",
                                  "9",
                                  "true",
                                  "false",
                                  "null",
                                  " ",
                                  "\n",
                                  "\t",
                                  "\0",
                                  "\x7f",
                                  "\xc3\xa9",
                                  "\xe2\x82",
                                  "\xf0\x9f\x98\x80",
                                  "\xed\xa0\x80",
                                  "\xef\xbb\xbf",
                                  "\xff",
                                  "\x01"};
    std::function<std::string(int)> document = [&](int depth) -> std::string {
        const auto space = [&] { return std::string(std::size_t(pick(3)), " \t\n\r"[pick(4)]); };
        switch (pick(depth > 4 ? 5 : 7)) {
        case 0:
            return std::to_string(int(random()) - int(random())) + (pick(3) ? "" : "." + std::to_string(pick(1000)));
        case 1:
            return pick(2) ? "1e" + std::to_string(pick(700) - 350) : std::to_string(std::uint64_t(random()) << 33);
        case 2: {
            std::string text = "\"";
            for (int i = pick(6); i > 0; --i)
                text += pick(3) ? std::string(1, char('a' + pick(26))) : std::string(pieces[pick(4) + 1]) + "0041";
            return text + "\"";
        }
        case 3:
            return pick(3) == 0 ? "null" : pick(2) ? "true" : "false";
        case 4:
            return "\"\xc3\xa9\\n\"";
        case 5: {
            std::string text = "[" + space();
            for (int i = pick(4); i > 0; --i)
                text += document(depth + 1) + space() + (i > 1 ? "," + space() : "");
            return text + "]";
        }
        default: {
            std::string text = "{" + space();
            for (int i = pick(4); i > 0; --i)
                text += "\"" + std::string(1, char('a' + pick(4))) + "\"" + space() + ":" + space() +
                        document(depth + 1) + (i > 1 ? "," + space() : "");
            return text + "}";
        }
        }
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text = document(0);
        for (int damage = round % 3 == 0 ? 0 : pick(3) + 1; damage > 0 && !text.empty(); --damage) {
            const std::size_t at = std::size_t(pick(int(text.size()) + 1));
            switch (pick(3)) {
            case 0:
                text.insert(at, pieces[pick(int(std::size(pieces)))]);
                break;
            case 1:
                text.erase(std::min(at, text.size() - 1), 1);
                break;
            default:
                text[std::min(at, text.size() - 1)] = char(random());
                break;
            }
        }
        SCOPED_TRACE(round);
        expectLikeTheParser(text);
        if (HasFailure())
            return;
    }
}

TEST(AnswerJsonTest, NestingPastTheLimitIsDiscardedAndNeverBuilt)
{
    const auto lists = [](int depth) {
        return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
    };
    const auto objects = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "{\"a\":";
        text += "1";
        return text + std::string(std::size_t(depth), '}');
    };
    EXPECT_TRUE(same(read(lists(kDepth)), oracle(lists(kDepth))));
    EXPECT_TRUE(same(read(objects(kDepth)), oracle(objects(kDepth))));
    EXPECT_TRUE(read(lists(kDepth + 1)).is_discarded());
    EXPECT_TRUE(read(objects(kDepth + 1)).is_discarded());
    // Deep enough to overflow a stack if it were read by recursion without the limit.
    EXPECT_TRUE(read(lists(200000)).is_discarded());
    EXPECT_TRUE(read("[[[1]]]", 2).is_discarded());
    EXPECT_TRUE(read("[[1]]", 2).is_array());
}
} // namespace
