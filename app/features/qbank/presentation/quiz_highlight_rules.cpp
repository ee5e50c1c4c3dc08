/*
 * Turns a selected text into a comparison key and scores saved highlights against it. Normalising
 * feeds the key, the key feeds the overlap test, and the best-match search runs that test over one
 * zone's highlights and translates the winner's id. Nothing is kept between calls but the compiled
 * patterns, each built on first use.
 */
#include "features/qbank/presentation/quiz_highlight_rules.h"

#include "core/util/json_read.h"

#include <QRegularExpression>

namespace QuizHighlightRules {
namespace {
constexpr int kChunk = 14;
constexpr int kShortKey = 10;
// Far above a usual key length, so an exact match beats a key that merely contains the selection:
// 1048576 against, say, 40.
constexpr int kExactScore = 0x100000;

const QRegularExpression &spacesButBreaks()
{
    static const QRegularExpression re(QStringLiteral("[^\\S\\n]+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &breakRuns()
{
    static const QRegularExpression re(QStringLiteral(" *\\n+ *"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &anySpace()
{
    static const QRegularExpression re(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &zeroWidth()
{
    static const QRegularExpression re(QStringLiteral("[\\x{200B}-\\x{200D}\\x{FEFF}]"));
    return re;
}
} // namespace

QString _normalizeSelected(const QString &text)
{
    QString s = text;
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    // Invisible characters go before white space is collapsed; a space, U+200B and a space would
    // otherwise end up as two spaces.
    s.remove(QChar(0x00AD));
    s.remove(zeroWidth());
    s.replace(QChar(0x201C), QLatin1Char('"'));
    s.replace(QChar(0x201D), QLatin1Char('"'));
    s.replace(QChar(0x2018), QLatin1Char('\''));
    s.replace(QChar(0x2019), QLatin1Char('\''));
    s.replace(QChar(0x2013), QLatin1Char('-'));
    s.replace(QChar(0x2014), QLatin1Char('-'));
    s.replace(spacesButBreaks(), QStringLiteral(" "));
    s.replace(breakRuns(), QStringLiteral("\n"));
    return s.trimmed();
}

QString _normHlZone(const QString &value)
{
    return value.trimmed().toLower() == QLatin1String("explanation") ? QStringLiteral("explanation")
                                                                     : QStringLiteral("question");
}

QString _normHlZone(const Json &value)
{
    return _normHlZone(JsonRead::text(value));
}

QString overlapKey(const QString &text)
{
    QString key = _normalizeSelected(text);
    key.remove(anySpace());
    return key.toLower();
}

bool overlaps(const QString &a, const QString &b)
{
    // Every string contains the empty one, so without this check an empty key would overlap
    // anything.
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b || a.contains(b) || b.contains(a))
        return true;
    const QString &shorter = b.size() < a.size() ? b : a;
    const QString &longer = b.size() < a.size() ? a : b;
    if (shorter.size() < kShortKey)
        return false;
    // A shorter key of 30 units gives chunks at 0 and 14 plus its last 14 units from 16. Two of
    // the three must be found: 2 x 2 >= 3, but 2 x 1 < 3.
    QStringList chunks;
    for (qsizetype at = 0; at + kChunk <= shorter.size(); at += kChunk)
        chunks.append(shorter.mid(at, kChunk));
    if (shorter.size() > kChunk)
        chunks.append(shorter.right(kChunk));
    // A key of 10 to 13 units yields no chunk, so only equality or containment can match it.
    if (chunks.isEmpty())
        return false;
    qsizetype hits = 0;
    for (const QString &chunk : chunks) {
        if (longer.contains(chunk))
            ++hits;
    }
    return 2 * hits >= chunks.size();
}

QString idOf(const Json &highlight)
{
    return JsonRead::idText(JsonRead::at(highlight, "id"));
}

std::optional<QString> _overlappingHighlightId(const std::vector<Json> &highlights, const QString &zone,
                                               const QString &text, const QHash<QString, QString> &idMap)
{
    const QString sel = overlapKey(text);
    if (sel.size() < 2)
        return std::nullopt;
    std::optional<QString> best;
    int bestScore = -1;
    for (const Json &highlight : highlights) {
        if (_normHlZone(JsonRead::at(highlight, "zone")) != zone)
            continue;
        const QString id = idOf(highlight);
        const QString key = overlapKey(JsonRead::text(JsonRead::at(highlight, "selected_text")));
        if (id.isEmpty() || !overlaps(sel, key))
            continue;
        // The score of an overlap by chunks alone; equality or containment replaces it.
        int score = int(sel.size());
        if (key == sel)
            score = kExactScore;
        else if (key.contains(sel) || sel.contains(key))
            score = int(key.size());
        if (score > bestScore) {
            bestScore = score;
            // A temporary id that already has a saved one is returned as the saved one; other ids
            // pass unchanged.
            best = idMap.value(id, id);
        }
    }
    return best;
}
} // namespace QuizHighlightRules
