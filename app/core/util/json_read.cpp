#include "core/util/json_read.h"

#include <cmath>
#include <limits>

namespace JsonRead {
namespace {
QString jsonForm(const Json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}
} // namespace

const Json &at(const Json &map, const char *key)
{
    static const Json null;
    if (!map.is_object())
        return null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

QString text(const Json &value, TextRule rule)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    if (value.is_null())
        return rule.nullAsJson ? jsonForm(value) : QString();
    if (value.is_number_unsigned() || value.is_number_integer()) {
        if (rule.reals == TextRule::Reals::integerPart) {
            const std::optional<qint64> n = integer(value);
            return n ? QString::number(*n) : QString();
        }
        return jsonForm(value);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        switch (rule.reals) {
        case TextRule::Reals::asJson:
            break;
        case TextRule::Reals::wholeAsInteger:
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
                return QString::number(qint64(d));
            break;
        case TextRule::Reals::integerPart: {
            const std::optional<qint64> n = integer(value);
            return n ? QString::number(*n) : QString();
        }
        }
        return jsonForm(value);
    }
    return rule.othersAsJson ? jsonForm(value) : QString();
}

QString idText(const Json &value, TextRule rule)
{
    return text(value, rule);
}

std::optional<QString> optionalText(const Json &value, TextRule rule)
{
    if (value.is_null())
        return std::nullopt;
    return text(value, rule);
}

std::optional<qint64> integer(const Json &value, IntegerRule rule)
{
    // nlohmann counts unsigned numbers as integers too: they are told apart first.
    if (value.is_number_unsigned()) {
        const std::uint64_t n = value.get<std::uint64_t>();
        if (n > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(n);
    }
    if (value.is_number_integer())
        return qint64(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double whole = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or above it (or not finite) has no 64-bit value.
        if (!std::isfinite(whole) || whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
            return std::nullopt;
        return qint64(whole);
    }
    if (rule.fromText && value.is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(value.get_ref<const std::string &>()).toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

std::optional<double> number(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    return std::nullopt;
}

bool isTrue(const Json &value, Truth truth)
{
    if (value.is_boolean())
        return value.get<bool>();
    return truth == Truth::trueOrOne && value.is_number() && value.get<double>() == 1.0;
}

std::vector<Json> objects(const Json &list)
{
    std::vector<Json> items;
    if (!list.is_array())
        return items;
    for (const Json &item : list) {
        if (item.is_object())
            items.push_back(item);
    }
    return items;
}
} // namespace JsonRead
