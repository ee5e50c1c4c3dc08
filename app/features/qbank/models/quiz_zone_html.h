#pragma once

#include "core/torvane_export.h"
#include "core/ui/web/navigation_policy.h"
#include "features/qbank/presentation/quiz_mark_target.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The question page of one zone (the stem or the explanation) as the app builds it: the zone's HTML rewritten into
// the page's body, the whole document with its styles and script, the first height estimate, the highlights as the
// page receives them, and the rule for where the page may go. Pure functions of their inputs.
class TORVANE_EXPORT QuizZonePage {
public:
    // Font sizes of the page in whole pixels: body text, table cells, table header cells.
    struct FontSizes {
        int body = 15;
        int cell = 14;
        int header = 13;

        friend bool operator==(const FontSizes &, const FontSizes &) = default;
    };

    // The transparent 1x1 image a media image shows until its bytes arrive.
    static const QString kPlaceholderGif;

    // The zone's body: the inner body (or the text without head, html and body tags), without style blocks, its
    // addresses made absolute on base, media images turned into placeholders, colours and text shadows out of style
    // attributes and color attributes removed.
    static QString _prepareBodyHtml(const QString &html, int mediaStep, const QString &base);
    // Every image whose address lies under "/media/" shows the placeholder and keeps its address in
    // data-media-src; its width and height attributes go.
    static QString _tagMediaImages(const QString &html);
    static FontSizes fontSizes(double scale);
    // The whole page: styles for the theme and scale, the prepared body under #content, the page script with the
    // highlights embedded.
    static QString _buildDocument(const QString &html, const QList<PageHighlight> &highlights, bool isDark,
                                  int mediaStep, double scale, double maxImageHeight, const QString &base,
                                  const QString &script);
    // The page script (a resource of the library).
    static QString pageScript();
    // The first height of a page, before it measured itself.
    static double estimateHeight(const QString &html, double scale);

    // The saved highlights (maps with "id", "selected_text", "color") as the page shows them: ids as text, colours
    // lower-cased ("yellow" when none), only those with an id and at least two characters of text.
    static QList<PageHighlight> pageHighlights(const QVariantList &highlights);
    // The list as JSON that no text inside can end a script element with.
    static QString highlightsJson(const QList<PageHighlight> &highlights);
    // The same ids and colours, position by position.
    static bool _sameHighlights(const QVariantList &a, const QVariantList &b);

    // A map a page script gave back, directly or as JSON text (encoded up to three times); none otherwise.
    static std::optional<QVariantMap> _decodeJsMap(const QVariant &value);
    // The MIME type of a media image by the address's extension (JPEG when unknown).
    static QString _mimeForUrl(const QString &url);
    // Where a zone page may go: nowhere after its own load (every main-frame address is refused and offered to the
    // screen), frames only from the service; mail and telephone addresses are refused, not handed to the desktop.
    static NavigationRule navigationRule();
};
