#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

// The rich-text layer's filter: HTML from the study service (question hints, answer options, references, pop-ups)
// cut down to what a QTextDocument renders and nothing that could act: no script, style, form, frame, object or
// inline SVG, no event or other unlisted attribute, links only to https, http, mailto and tel addresses, in-page
// anchors and exhibit lists ("12,34"). The colour of the surrounding text is forced on the text elements (span, p,
// div, font, strong, em, b, i, u, li) and the link colour on links, so no colour in the stored HTML survives.
// Media images become image://media/<step>/<name> addresses of the media image provider (installed media first,
// then the study service with the session); other https images stay as they are; every other image goes.
//
// Images outside tables are cut out as blocks of their own, so that they can be fitted to the width and opened
// large; what lies around them stays in the text blocks before and after, with the open elements closed and
// opened again at the cut.
class RichTextFilter {
public:
    struct Options {
        QColor textColor = QColor(0x1A, 0x2A, 0x2A);
        QColor linkColor = QColor(0x2A, 0x7A, 0x74);
        // The bank of bare media names ("fig.png" is /media/<step>/fig.png).
        qint64 mediaStep = 0;
        // The study service's active base address; relative addresses ("/media/...") are made absolute on it.
        QString baseUrl;
        // The widest an image inside a table may be drawn, in pixels.
        int inlineImageWidth = 220;
        // CSS declarations added to every element of a name ("td" -> "padding:8px"), after its own.
        QHash<QString, QString> elementStyles;
    };

    struct Block {
        enum class Kind { Text, Image };
        Kind kind = Kind::Text;
        // Text: the filtered HTML.
        QString html;
        // Image: what to load (image://media/..., or an https address).
        QUrl source;
        // Image: the address of the link around it, if any.
        QString link;
        friend bool operator==(const Block &, const Block &) = default;
    };

    RichTextFilter() = delete;

    // The whole fragment as one filtered HTML text (images inline).
    static QString sanitize(const QString &html, const Options &options);
    // The fragment in blocks: text, and images outside tables on their own. Blocks without anything to show are
    // left out.
    static QList<Block> blocks(const QString &html, const Options &options);

    // Where an image source is loaded from: image://media/<step>/<name> for a media address (or a bare name), the
    // address itself for another https image, nothing for anything else.
    static QUrl imageSource(const QString &src, const Options &options);
    // A link's address as it may be followed, or empty when it may not.
    static QString linkTarget(const QString &href, const Options &options);
    // "#rrggbb" in lower case.
    static QString colorName(const QColor &color);
};
