/*
 * Converts one question bank between a JSON object and its struct, with two lenient readers
 * underneath. fromJson reads its four members through readInt and readText and builds a bank only
 * when each gave a value, so a missing or null member turns into 0 or an empty text while a wrong
 * kind rejects the whole bank. toJson writes the same four keys.
 */
#include "features/qbank/models/qbank_model.h"

#include <cmath>
#include <limits>

namespace qbank_json {

std::optional<qint64> readInt(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return qint64(0);
    if (it->is_number_integer() && !it->is_number_unsigned())
        return it->get<qint64>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<quint64>();
        // Checked before the cast: 9223372036854775808 fits an unsigned value but would come out
        // negative as a signed one.
        if (value > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value);
    }
    if (it->is_number_float()) {
        // Truncation gives 3 for 3.9 and -3 for -3.9. NaN and infinity pass through it unchanged
        // and are caught by the finite test below.
        const double value = std::trunc(it->get<double>());
        // 2^63 is exactly representable; anything at or above it does not fit.
        if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
            return std::nullopt;
        return qint64(value);
    }
    return std::nullopt;
}

std::optional<QString> readText(const nlohmann::ordered_json &object, const char *key, const QString &fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string &>());
}

} // namespace qbank_json

std::optional<QBankModel> QBankModel::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto step = qbank_json::readInt(json, "step");
    const auto key = qbank_json::readText(json, "key");
    const auto name = qbank_json::readText(json, "name");
    const auto count = qbank_json::readInt(json, "count");
    if (!step || !key || !name || !count)
        return std::nullopt;
    return QBankModel{*step, *key, *name, *count};
}

nlohmann::ordered_json QBankModel::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["step"] = step;
    json["key"] = key.toStdString();
    json["name"] = name.toStdString();
    json["count"] = count;
    return json;
}
