#pragma once

#include <QList>
#include <QRgb>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

#include "features/qbank/models/qbank_model.h"

// One group of the bank catalogue as the bank list shows it. The three colours travel from the service to the
// catalogue file and back; alpha does not survive a save.
struct QBankCategory {
    QString name;
    QString desc;
    QString logoUrl;
    QRgb accent = 0xFF0F4745;
    QRgb iconBg = 0xFFE8F5F4;
    QRgb border = 0xFFB2DFDB;
    QList<QBankModel> banks;

    // Nothing when a value has the wrong kind, a colour text is not hexadecimal, or a bank fails to read.
    static std::optional<QBankCategory> fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const QBankCategory &) const = default;

    // "#" removed once (wherever it stands), "0xFF" put in front, read as hexadecimal; the colour is the low 32
    // bits, so eight digits carry their own alpha and "" gives 0x000000FF. Nothing when the text does not parse.
    static std::optional<QRgb> _hex(const QString &text);
    // "#rrggbb" in lower case.
    static QString _colorToHex(QRgb colour);
};
