#include "core/api/answer_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {
using Json = nlohmann::ordered_json;

// Bytes that stand for themselves inside a string: printable ASCII but the quote and the backslash.
constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[std::size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendCodePoint(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The number in [first, last), already checked against the grammar, as strtod reads it in the C locale: that is
// what nlohmann's parser gives (it swaps in the current locale's decimal point first).
double toDouble(const char *first, const char *last)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string text(first, last);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// The members of the lists and objects being read, one buffer per depth, kept by each thread from one text to the
// next: a list or an object is then made once at its final size instead of growing one member at a time.
struct Scratch {
    std::vector<std::vector<Json>> items;
    std::vector<std::vector<std::pair<std::string, Json>>> members;
};
thread_local Scratch t_scratch;

// Empties a buffer when its list or object is done, read or not, so no value outlives its text.
template<typename Buffer> struct Emptied {
    Buffer &buffer;
    ~Emptied() { buffer.clear(); }
};

// Objects up to this size are built by looking each key up: cheaper than hashing the keys.
constexpr std::size_t kSmallObject = 16;

bool hasRepeatedKey(const std::vector<std::pair<std::string, Json>> &members)
{
    std::unordered_set<std::string_view> seen;
    seen.reserve(members.size());
    for (const auto &member : members) {
        if (!seen.insert(member.first).second)
            return true;
    }
    return false;
}

class Reader {
public:
    Reader(const char *first, const char *last, int maxDepth)
        : m_p(reinterpret_cast<const unsigned char *>(first))
        , m_end(reinterpret_cast<const unsigned char *>(last))
        , m_maxDepth(maxDepth)
    {
        // Sized before the first reference into them is taken.
        if (t_scratch.items.size() < std::size_t(maxDepth))
            t_scratch.items.resize(std::size_t(maxDepth));
        if (t_scratch.members.size() < std::size_t(maxDepth))
            t_scratch.members.resize(std::size_t(maxDepth));
    }

    bool document(Json &out)
    {
        if (m_p != m_end && *m_p == 0xEF) {
            if (m_end - m_p < 3 || m_p[1] != 0xBB || m_p[2] != 0xBF)
                return false;
            m_p += 3;
        }
        skipSpace();
        if (!value(out, 0))
            return false;
        skipSpace();
        // The parser reads a NUL byte as the end of the text.
        return m_p == m_end || *m_p == '\0';
    }

private:
    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool literal(const char *word, std::size_t size)
    {
        if (std::size_t(m_end - m_p) < size)
            return false;
        for (std::size_t i = 0; i < size; ++i) {
            if (m_p[i] != static_cast<unsigned char>(word[i]))
                return false;
        }
        m_p += size;
        return true;
    }

    bool value(Json &out, int depth)
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object(out, depth);
        case '[':
            return array(out, depth);
        case '"': {
            std::string text;
            if (!string(text))
                return false;
            out = std::move(text);
            return true;
        }
        case 't':
            if (!literal("true", 4))
                return false;
            out = true;
            return true;
        case 'f':
            if (!literal("false", 5))
                return false;
            out = false;
            return true;
        case 'n':
            if (!literal("null", 4))
                return false;
            out = nullptr;
            return true;
        default:
            return number(out);
        }
    }

    enum class Next { Member, Done, Bad };

    // Just inside a list or an object: its end (then passed), or its first member.
    Next first(unsigned char close)
    {
        skipSpace();
        if (m_p == m_end || *m_p != close)
            return Next::Member;
        ++m_p;
        return Next::Done;
    }

    // After a member: a comma and the next member, or the end (then passed).
    Next afterMember(unsigned char close)
    {
        skipSpace();
        if (m_p == m_end)
            return Next::Bad;
        if (*m_p == ',') {
            ++m_p;
            skipSpace();
            return Next::Member;
        }
        if (*m_p != close)
            return Next::Bad;
        ++m_p;
        return Next::Done;
    }

    // depth: how many lists and objects hold this one.
    bool object(Json &out, int depth)
    {
        if (depth >= m_maxDepth)
            return false;
        ++m_p;
        std::vector<std::pair<std::string, Json>> &read = t_scratch.members[std::size_t(depth)];
        const Emptied<std::vector<std::pair<std::string, Json>>> emptied{read};
        for (Next next = first('}'); next != Next::Done; next = afterMember('}')) {
            if (next == Next::Bad || m_p == m_end || *m_p != '"')
                return false;
            read.emplace_back();
            if (!string(read.back().first))
                return false;
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return false;
            ++m_p;
            skipSpace();
            if (!value(read.back().second, depth + 1))
                return false;
        }
        out = Json(Json::value_t::object);
        Json::object_t &members = out.get_ref<Json::object_t &>();
        members.reserve(read.size());
        if (read.size() > kSmallObject && !hasRepeatedKey(read)) {
            // Every key once: appended in order, without looking each key up among those before it (which makes
            // a large object, a file of a few thousand entries, cost the square of its size).
            auto &appended = static_cast<Json::object_t::Container &>(members);
            for (auto &[key, member] : read)
                appended.emplace_back(std::move(key), std::move(member));
            return true;
        }
        // A repeated key keeps its first place and takes its last value.
        for (auto &[key, member] : read)
            members[std::move(key)] = std::move(member);
        return true;
    }

    bool array(Json &out, int depth)
    {
        if (depth >= m_maxDepth)
            return false;
        ++m_p;
        std::vector<Json> &read = t_scratch.items[std::size_t(depth)];
        const Emptied<std::vector<Json>> emptied{read};
        for (Next next = first(']'); next != Next::Done; next = afterMember(']')) {
            if (next == Next::Bad)
                return false;
            read.emplace_back();
            if (!value(read.back(), depth + 1))
                return false;
        }
        out = Json(Json::value_t::array);
        Json::array_t &items = out.get_ref<Json::array_t &>();
        items.reserve(read.size());
        for (Json &item : read)
            items.push_back(std::move(item));
        return true;
    }

    // At the opening quote.
    bool string(std::string &out)
    {
        ++m_p;
        for (;;) {
            const unsigned char *run = m_p;
            while (m_p != m_end && kPlain[*m_p])
                ++m_p;
            out.append(reinterpret_cast<const char *>(run), std::size_t(m_p - run));
            if (m_p == m_end)
                return false;
            const unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            // An unescaped control character fails the text; an escape or a multi-byte character is read whole.
            const bool read = c == '\\' ? escape(out) : c >= 0x20 && utf8(out);
            if (!read)
                return false;
        }
    }

    // Four hexadecimal digits, or -1.
    int hex4()
    {
        if (m_end - m_p < 4)
            return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_p[i]);
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        m_p += 4;
        return value;
    }

    // At the backslash.
    bool escape(std::string &out)
    {
        ++m_p;
        if (m_p == m_end)
            return false;
        switch (*m_p++) {
        case '"':
            out += '"';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '/':
            out += '/';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u': {
            const int first = hex4();
            if (first < 0)
                return false;
            std::uint32_t cp = std::uint32_t(first);
            if (first >= 0xD800 && first <= 0xDBFF) {
                // A high surrogate needs its low one, escaped, right after it.
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    return false;
                m_p += 2;
                const int second = hex4();
                if (second < 0xDC00 || second > 0xDFFF)
                    return false;
                cp = 0x10000 + ((std::uint32_t(first) - 0xD800) << 10) + (std::uint32_t(second) - 0xDC00);
            } else if (first >= 0xDC00 && first <= 0xDFFF) {
                return false;
            }
            appendCodePoint(out, cp);
            return true;
        }
        default:
            return false;
        }
    }

    // At a byte of 0x80 or more: one whole UTF-8 sequence as RFC 3629 allows it.
    bool utf8(std::string &out)
    {
        const unsigned char lead = *m_p;
        int trailing = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
        } else if (lead == 0xE0) {
            trailing = 2;
            low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            trailing = 2;
        } else if (lead == 0xED) {
            trailing = 2;
            high = 0x9F;
        } else if (lead == 0xF0) {
            trailing = 3;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            trailing = 3;
        } else if (lead == 0xF4) {
            trailing = 3;
            high = 0x8F;
        } else {
            return false;
        }
        if (m_end - m_p <= trailing || m_p[1] < low || m_p[1] > high)
            return false;
        for (int i = 2; i <= trailing; ++i) {
            if (m_p[i] < 0x80 || m_p[i] > 0xBF)
                return false;
        }
        out.append(reinterpret_cast<const char *>(m_p), std::size_t(trailing) + 1);
        m_p += trailing + 1;
        return true;
    }

    bool digits()
    {
        if (m_p == m_end || !isDigit(*m_p))
            return false;
        while (m_p != m_end && isDigit(*m_p))
            ++m_p;
        return true;
    }

    bool number(Json &out)
    {
        const unsigned char *start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end)
            return false;
        if (*m_p == '0')
            ++m_p;
        else if (!digits())
            return false;
        bool integral = true;
        if (m_p != m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            if (!digits())
                return false;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                return false;
        }
        const char *first = reinterpret_cast<const char *>(start);
        const char *last = reinterpret_cast<const char *>(m_p);
        if (integral) {
            // Integers that fit are unsigned, or signed when negative; others are read as floating numbers.
            if (negative) {
                std::int64_t value = 0;
                const auto [end, error] = std::from_chars(first, last, value);
                if (error == std::errc() && end == last) {
                    out = value;
                    return true;
                }
            } else {
                std::uint64_t value = 0;
                const auto [end, error] = std::from_chars(first, last, value);
                if (error == std::errc() && end == last) {
                    out = value;
                    return true;
                }
            }
        }
        const double value = toDouble(first, last);
        if (!std::isfinite(value))
            return false;
        out = value;
        return true;
    }

    const unsigned char *m_p;
    const unsigned char *const m_end;
    const int m_maxDepth;
};
} // namespace

namespace AnswerJson {
nlohmann::ordered_json parse(const char *first, const char *last, int maxDepth)
{
    Json out;
    Reader reader(first, last, maxDepth);
    if (!reader.document(out))
        return Json(Json::value_t::discarded);
    return out;
}
} // namespace AnswerJson
