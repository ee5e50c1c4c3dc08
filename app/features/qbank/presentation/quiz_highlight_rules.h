#pragma once

#include <nlohmann/json.hpp>

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

// The pure rules of the question screen's highlights: how a selected text is cleaned before it is saved or
// compared, which saved highlight a new selection overlaps, and the zone names. Lengths are UTF-16 units and white
// space is Unicode white space, as the page's own script counts and matches them.
namespace QuizHighlightRules {
using Json = nlohmann::ordered_json;

// The four colours, in the pill's order.
inline const QStringList &colours()
{
    static const QStringList names{QStringLiteral("yellow"), QStringLiteral("green"), QStringLiteral("blue"),
                                   QStringLiteral("pink")};
    return names;
}

// A selection as saved: no-break spaces as spaces, soft hyphens and zero-width characters dropped, curly quotes
// straight, en and em dashes as "-", runs of white space other than line breaks as one space, line breaks with the
// spaces around them as one line break, trimmed.
QString _normalizeSelected(const QString &text);

// "explanation" for that name (any case, white space around it); "question" for anything else.
QString _normHlZone(const Json &value);
QString _normHlZone(const QString &value);

// The comparison key of a text: normalised, without any white space, lower-cased.
QString overlapKey(const QString &text);

// Whether two keys overlap: equal, one inside the other, or (both at least 10 units long) at least half of the
// shorter one's 14-unit chunks (with its last 14 units as one more chunk when it is longer than 14) found in the
// longer one.
bool overlaps(const QString &a, const QString &b);

// The id of the saved highlight in the zone that the text overlaps best (an exact match first, then the longest
// one containing or contained in it, then any overlap; the first of equal scores), mapped through idMap; none
// when nothing overlaps or the text's key is shorter than 2 units.
std::optional<QString> _overlappingHighlightId(const std::vector<Json> &highlights, const QString &zone,
                                               const QString &text, const QHash<QString, QString> &idMap);

// A highlight's "id" as text (a number as its decimal digits; empty when absent or of another type).
QString idOf(const Json &highlight);
} // namespace QuizHighlightRules
