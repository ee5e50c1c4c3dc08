#include "core/offline/db/db_json.h"

namespace DbJson {
QString compact(const json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<json> parse(const QString &text)
{
    return parseUtf8(text.toStdString());
}

std::optional<json> parseUtf8(std::string_view text)
{
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}
} // namespace DbJson
