#include "core/offline/db/db_json.h"

namespace DbJson {
QString compact(const json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<json> parse(const QString &text)
{
    json value = json::parse(text.toStdString(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}
} // namespace DbJson
