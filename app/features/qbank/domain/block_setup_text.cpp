#include "features/qbank/domain/block_setup_text.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace BlockSetupText {
namespace {

QString secondsText(double seconds)
{
    if (seconds == std::floor(seconds))
        return QString::number(qint64(seconds));
    return QString::number(seconds, 'f', 1);
}

std::optional<qint64> readId(QString piece)
{
    piece = piece.trimmed();
    bool negative = false;
    if (piece.startsWith(u'+') || piece.startsWith(u'-')) {
        negative = piece.startsWith(u'-');
        piece.remove(0, 1);
    }
    int base = 10;
    if (piece.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        piece.remove(0, 2);
    }
    if (piece.isEmpty())
        return std::nullopt;
    // Only digits of the base: toLongLong alone would take blanks and a second sign.
    for (QChar c : piece) {
        const bool digit = c.isDigit() && c.unicode() < 128;
        const bool hex = base == 16 && QStringLiteral("abcdefABCDEF").contains(c);
        if (!digit && !hex)
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

QString fmtSeconds(double seconds)
{
    return secondsText(seconds) + u's';
}

QString fmtDuration(double seconds)
{
    const double s = std::round(seconds * 2.0) / 2.0;
    const auto hours = qint64(std::floor(s / 3600.0));
    const auto minutes = qint64(std::floor(std::fmod(s, 3600.0) / 60.0));
    const double rest = std::fmod(s, 60.0);
    QStringList parts;
    if (hours > 0)
        parts.append(QString::number(hours) + QStringLiteral(" h"));
    if (minutes > 0)
        parts.append(QString::number(minutes) + QStringLiteral(" min"));
    if (rest > 0 || parts.isEmpty())
        parts.append(secondsText(rest) + QStringLiteral(" sec"));
    return parts.join(u' ');
}

QString timePerQuestionLabel(double seconds, qint64 numQuestions)
{
    return fmtSeconds(seconds) + QStringLiteral(" per Q  (") + fmtDuration(seconds * double(numQuestions)) +
           QStringLiteral(" total)");
}

QString selectionLabel(const QString &allLabel, const QList<QString> &names, bool allSelected)
{
    if (allSelected || names.isEmpty())
        return allLabel;
    if (names.size() == 1)
        return names.first();
    return QString::number(names.size()) + QStringLiteral(" selected");
}

QList<qint64> parseQids(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
        const std::optional<qint64> id = readId(piece);
        if (!id || seen.contains(*id))
            continue;
        seen.insert(*id);
        ids.append(*id);
    }
    return ids;
}

QList<Span> highlightSpans(const QString &text, const QString &query)
{
    if (text.isEmpty() || query.isEmpty())
        return {{text, false}};
    QList<Span> spans;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        if (at > from)
            spans.append({text.mid(from, at - from), false});
        spans.append({text.mid(at, query.size()), true});
        from = at + query.size();
    }
    if (from < text.size())
        spans.append({text.mid(from), false});
    return spans;
}

QString childLabel(const QString &name, const QString &groupTitle)
{
    if (!name.startsWith(groupTitle) || name.size() <= groupTitle.size())
        return name;
    QString rest = name.mid(groupTitle.size());
    qsizetype start = 0;
    while (start < rest.size() && (rest.at(start).isSpace() || rest.at(start) == u'('))
        ++start;
    qsizetype end = rest.size();
    while (end > start && (rest.at(end - 1).isSpace() || rest.at(end - 1) == u')'))
        --end;
    return rest.mid(start, end - start).trimmed();
}

} // namespace BlockSetupText
