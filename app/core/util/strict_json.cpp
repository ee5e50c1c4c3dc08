#include "core/util/strict_json.h"

#include <cmath>
#include <limits>

namespace {
const nlohmann::ordered_json &nullValue()
{
    static const nlohmann::ordered_json value;
    return value;
}

const nlohmann::ordered_json &emptyObject()
{
    static const nlohmann::ordered_json value = nlohmann::ordered_json::object();
    return value;
}
} // namespace

StrictJson::StrictJson(const nlohmann::ordered_json &object)
    : m_object(object.is_null() ? emptyObject() : object)
    , m_ok(object.is_null() || object.is_object())
{
}

const nlohmann::ordered_json &StrictJson::at(const char *key) const
{
    if (!m_object.is_object())
        return nullValue();
    const auto it = m_object.find(key);
    return it == m_object.end() ? nullValue() : *it;
}

qint64 StrictJson::integer(const char *key, qint64 fallback)
{
    const nlohmann::ordered_json &value = at(key);
    if (value.is_null())
        return fallback;
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(u);
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    fail();
    return fallback;
}

double StrictJson::number(const char *key, double fallback)
{
    const nlohmann::ordered_json &value = at(key);
    if (value.is_null())
        return fallback;
    if (value.is_number()) {
        const double d = value.get<double>();
        if (std::isfinite(d))
            return d;
    }
    fail();
    return fallback;
}

QString StrictJson::text(const char *key, const QString &fallback)
{
    const nlohmann::ordered_json &value = at(key);
    if (value.is_null())
        return fallback;
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    fail();
    return fallback;
}

const nlohmann::ordered_json &StrictJson::object(const char *key)
{
    const nlohmann::ordered_json &value = at(key);
    if (value.is_null())
        return emptyObject();
    if (value.is_object())
        return value;
    fail();
    return emptyObject();
}

std::vector<const nlohmann::ordered_json *> StrictJson::objects(const char *key)
{
    std::vector<const nlohmann::ordered_json *> list;
    const nlohmann::ordered_json &value = at(key);
    if (value.is_null())
        return list;
    if (!value.is_array()) {
        fail();
        return list;
    }
    list.reserve(value.size());
    for (const nlohmann::ordered_json &item : value) {
        if (!item.is_object()) {
            fail();
            return {};
        }
        list.push_back(&item);
    }
    return list;
}
