#include "core/ui/rich_text/rich_html.h"

#include "core/api/env.h"

RichHtml::RichHtml(QObject *parent)
    : QObject(parent)
{
}

void RichHtml::setHtml(const QString &html)
{
    if (html == m_html)
        return;
    m_html = html;
    Q_EMIT htmlChanged();
    refilter();
}

void RichHtml::setTextColor(const QColor &color)
{
    if (color == m_options.textColor)
        return;
    m_options.textColor = color;
    Q_EMIT textColorChanged();
    refilter();
}

void RichHtml::setLinkColor(const QColor &color)
{
    if (color == m_options.linkColor)
        return;
    m_options.linkColor = color;
    Q_EMIT linkColorChanged();
    refilter();
}

void RichHtml::setMediaStep(int step)
{
    if (step == m_options.mediaStep)
        return;
    m_options.mediaStep = step;
    Q_EMIT mediaStepChanged();
    refilter();
}

void RichHtml::setInlineImageWidth(int width)
{
    if (width == m_options.inlineImageWidth)
        return;
    m_options.inlineImageWidth = width;
    Q_EMIT inlineImageWidthChanged();
    refilter();
}

QVariantMap RichHtml::elementStyles() const
{
    QVariantMap out;
    for (auto it = m_options.elementStyles.cbegin(); it != m_options.elementStyles.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

void RichHtml::setElementStyles(const QVariantMap &styles)
{
    QHash<QString, QString> next;
    for (auto it = styles.cbegin(); it != styles.cend(); ++it)
        next.insert(it.key().toLower(), it.value().toString());
    if (next == m_options.elementStyles)
        return;
    m_options.elementStyles = std::move(next);
    Q_EMIT elementStylesChanged();
    refilter();
}

void RichHtml::componentComplete()
{
    m_complete = true;
    refilter();
}

void RichHtml::refilter()
{
    // Created from QML, the initial properties arrive one by one before componentComplete(): filtered once then.
    if (!m_complete)
        return;
    m_options.baseUrl = Env::instance().activeProdBaseUrl();
    QList<RichTextBlockRow> rows;
    for (const RichTextFilter::Block &b : RichTextFilter::blocks(m_html, m_options)) {
        RichTextBlockRow row;
        row.kind = b.kind == RichTextFilter::Block::Kind::Image ? QStringLiteral("image") : QStringLiteral("text");
        row.html = b.html;
        row.source = b.source;
        row.link = b.link;
        rows.append(std::move(row));
    }
    const bool wasEmpty = m_blocks.isEmpty();
    m_blocks.replaceAll(std::move(rows));
    if (wasEmpty != m_blocks.isEmpty() || !m_blocks.isEmpty())
        Q_EMIT blocksChanged();
}
