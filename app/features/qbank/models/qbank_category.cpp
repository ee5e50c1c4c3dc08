#include "features/qbank/models/qbank_category.h"

namespace {
std::optional<QRgb> readColour(const nlohmann::ordered_json &object, const char *key, const QString &fallback)
{
    const auto text = qbank_json::readText(object, key, fallback);
    if (!text)
        return std::nullopt;
    return QBankCategory::_hex(*text);
}
} // namespace

std::optional<QRgb> QBankCategory::_hex(const QString &text)
{
    QString digits = text;
    const qsizetype hash = digits.indexOf(u'#');
    if (hash >= 0)
        digits.remove(hash, 1);
    digits.prepend(QStringLiteral("FF"));
    // The value is read as a 64-bit integer: more digits than that do not parse.
    if (digits.size() > 16)
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : std::as_const(digits)) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | quint64(digit);
    }
    return QRgb(value & 0xFFFFFFFFu);
}

QString QBankCategory::_colorToHex(QRgb colour)
{
    return u'#' + QString::number(colour & 0x00FFFFFFu, 16).rightJustified(6, u'0');
}

std::optional<QBankCategory> QBankCategory::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        return std::nullopt;
    QBankCategory category;
    const auto name = qbank_json::readText(json, "name");
    const auto desc = qbank_json::readText(json, "desc");
    const auto logoUrl = qbank_json::readText(json, "logo_url");
    const auto accent = readColour(json, "accent", QStringLiteral("#0F4745"));
    const auto iconBg = readColour(json, "icon_bg", QStringLiteral("#E8F5F4"));
    const auto border = readColour(json, "border", QStringLiteral("#B2DFDB"));
    if (!name || !desc || !logoUrl || !accent || !iconBg || !border)
        return std::nullopt;
    category.name = *name;
    category.desc = *desc;
    category.logoUrl = *logoUrl;
    category.accent = *accent;
    category.iconBg = *iconBg;
    category.border = *border;

    const auto banks = json.find("banks");
    if (banks != json.end() && !banks->is_null()) {
        if (!banks->is_array())
            return std::nullopt;
        for (const auto &item : *banks) {
            auto bank = QBankModel::fromJson(item);
            if (!bank)
                return std::nullopt;
            category.banks.append(std::move(*bank));
        }
    }
    return category;
}

nlohmann::ordered_json QBankCategory::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = name.toStdString();
    json["desc"] = desc.toStdString();
    json["logo_url"] = logoUrl.toStdString();
    json["accent"] = _colorToHex(accent).toStdString();
    json["icon_bg"] = _colorToHex(iconBg).toStdString();
    json["border"] = _colorToHex(border).toStdString();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QBankModel &bank : banks)
        list.push_back(bank.toJson());
    json["banks"] = std::move(list);
    return json;
}
