/*
 * Turns the stored filter texts of a block into the pills on its card, splitting each text into
 * items and shortening long lists to a count. Question ids, when present, take the place of the
 * subject and system pills.
 */
#include "features/qbank/presentation/block_pills.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace block_pills {

QStringList parts(const QString &text)
{
    QStringList out;
    for (const QString &part : text.split(u", "_s)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

QString compactLabel(const QString &text, const QString &noun)
{
    const QStringList p = parts(text);
    // "Renal, Cardiac" stays as it is, while three parts become "3 Subjects"; a count is at least
    // 3, so the plural noun fits.
    if (p.size() >= 3)
        return QString::number(p.size()) + u' ' + noun;
    return p.join(u", "_s);
}

BlockFilterPill qidPill(const QString &qids)
{
    static const QRegularExpression separators(u"[,\\s]+"_s);
    QStringList items;
    for (const QString &part : qids.split(separators)) {
        const QString trimmed = part.trimmed();
        // A separator at either end leaves an empty part, which would otherwise become a bare "#".
        if (!trimmed.isEmpty())
            items.append(u'#' + trimmed);
    }
    BlockFilterPill pill;
    pill.icon = u"list_numbered"_s;
    pill.caption = items.size() > 3 ? QString::number(items.size()) + u" QIDs"_s : items.join(u", "_s);
    pill.items = items;
    pill.dialogTitle = u"Question IDs"_s;
    return pill;
}

namespace {
BlockFilterPill listPill(const QString &icon, const QString &text, const QString &noun, const QString &all)
{
    BlockFilterPill pill;
    pill.icon = icon;
    pill.items = parts(text);
    // An empty text means no restriction: the caption is `all`, and the empty items make the pill
    // inactive.
    pill.caption = text.isEmpty() ? all : compactLabel(text, noun);
    pill.dialogTitle = noun;
    return pill;
}
} // namespace

QList<BlockFilterPill> pillsFor(const QString &subjects, const QString &systems, const QString &qids)
{
    if (!qids.trimmed().isEmpty())
        return {qidPill(qids)};
    return {listPill(u"book"_s, subjects, u"Subjects"_s, u"All Subjects"_s),
            listPill(u"grid"_s, systems, u"Systems"_s, u"All Systems"_s)};
}

} // namespace block_pills
