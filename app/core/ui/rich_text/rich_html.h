#pragma once

#include "core/ui/models/row_list_model.h"
#include "core/ui/rich_text/rich_text_filter.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// One block of filtered rich text for QML: a text block's HTML, or an image block's source and link.
struct RichTextBlockRow {
    Q_GADGET
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString html MEMBER html)
    Q_PROPERTY(QUrl source MEMBER source)
    Q_PROPERTY(QString link MEMBER link)

public:
    QString kind; // "text" or "image"
    QString html;
    QUrl source;
    QString link;
};

// The filter of the rich-text layer for one fragment (RichText.qml holds one): HTML in, blocks out, filtered again
// whenever the HTML, the colours or the bank change.
class RichHtml : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)
    Q_PROPERTY(int mediaStep READ mediaStep WRITE setMediaStep NOTIFY mediaStepChanged)
    Q_PROPERTY(int inlineImageWidth READ inlineImageWidth WRITE setInlineImageWidth NOTIFY inlineImageWidthChanged)
    // CSS declarations added to elements by name ({"td": "padding:8px"}).
    Q_PROPERTY(QVariantMap elementStyles READ elementStyles WRITE setElementStyles NOTIFY elementStylesChanged)
    Q_PROPERTY(RowListModelBase *blocks READ blocks CONSTANT)
    // Nothing to show.
    Q_PROPERTY(bool empty READ isEmpty NOTIFY blocksChanged)
    QML_ELEMENT

public:
    explicit RichHtml(QObject *parent = nullptr);

    QString html() const { return m_html; }
    void setHtml(const QString &html);
    QColor textColor() const { return m_options.textColor; }
    void setTextColor(const QColor &color);
    QColor linkColor() const { return m_options.linkColor; }
    void setLinkColor(const QColor &color);
    int mediaStep() const { return int(m_options.mediaStep); }
    void setMediaStep(int step);
    int inlineImageWidth() const { return m_options.inlineImageWidth; }
    void setInlineImageWidth(int width);
    QVariantMap elementStyles() const;
    void setElementStyles(const QVariantMap &styles);
    RowListModelBase *blocks() { return &m_blocks; }
    bool isEmpty() const { return m_blocks.isEmpty(); }
    const RowListModel<RichTextBlockRow> &blockModel() const { return m_blocks; }

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

Q_SIGNALS:
    void htmlChanged();
    void textColorChanged();
    void linkColorChanged();
    void mediaStepChanged();
    void inlineImageWidthChanged();
    void elementStylesChanged();
    void blocksChanged();

private:
    void refilter();

    QString m_html;
    RichTextFilter::Options m_options;
    bool m_complete = true;
    RowListModel<RichTextBlockRow> m_blocks;
};
