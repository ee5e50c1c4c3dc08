/*
 * Builds the complete HTML page that shows one piece of question content, and holds the helpers
 * around that page. _buildDocument is the centre: it has the content cleaned by _prepareBodyHtml,
 * generates a style sheet for theme and scale, puts the highlights into the page script as JSON
 * and joins the parts. pageHighlights turns loosely typed maps into the highlights it takes. The
 * functions depend on their arguments alone, apart from the page script and the patterns, which
 * are set up once and kept.
 */
#include "features/qbank/models/quiz_zone_html.h"

#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace {
using Re = QRegularExpression;
using namespace Qt::StringLiterals;

constexpr auto kCi = Re::CaseInsensitiveOption;
constexpr auto kCiDotAll = Re::CaseInsensitiveOption | Re::DotMatchesEverythingOption;

// Replaces every match of pattern by what make returns for it.
template<typename Make> QString replaceEach(const QString &text, const Re &pattern, Make make)
{
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // last has to move to the end of each match; otherwise the replaced text would be copied
        // into the result as well.
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += make(m);
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

bool startsWithAny(const QString &value, std::initializer_list<QStringView> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](QStringView prefix) { return value.startsWith(prefix, Qt::CaseInsensitive); });
}

// Makes one link value absolute, and the order of the tests decides the result. With step 7,
// "a.png" becomes the base plus "/media/7/a.png", "/media/3/a.png" and "/x/a.png" get the base in
// front, and "img/a.png" stays. The test for two slashes has to come before the one for a single
// slash, which would match such an address too.
QString rewriteAddress(const QString &name, const QString &value, int mediaStep, const QString &base)
{
    static const Re exhibits(u"^\\d+(,\\d+)+$"_s);
    if (startsWithAny(value, {u"http://", u"https://", u"data:", u"#", u"mailto:", u"tel:"}))
        return value;
    // Only in href do comma-joined numbers such as "12,15" count as something other than a file;
    // in src the same text is treated as a file name.
    if (name.compare(u"href"_s, Qt::CaseInsensitive) == 0 && exhibits.match(value.trimmed()).hasMatch())
        return value;
    if (value.startsWith(u"/media/"))
        return base + value;
    // A protocol-relative address names its own host: it stays as written.
    if (value.startsWith(u"//"))
        return value;
    if (!value.contains(u'/'))
        return base + u"/media/"_s + QString::number(mediaStep) + u'/' + value;
    if (value.startsWith(u'/'))
        return base + value;
    return value;
}

QString cleanStyles(const QString &html)
{
    static const Re style(u"\\bstyle\\s*=\\s*([\"'])(.*?)\\1"_s, kCiDotAll);
    // The declaration must follow the start of the value or a semicolon, so "background-color" is
    // left alone. A removed first declaration leaves its semicolon behind, which the leading
    // pattern clears.
    static const Re colour(u"(?:^|;)\\s*color\\s*:[^;]*"_s, kCi);
    static const Re fill(u"(?:^|;)\\s*-webkit-text-fill-color\\s*:[^;]*"_s, kCi);
    static const Re shadow(u"(?:^|;)\\s*text-shadow\\s*:[^;]*"_s, kCi);
    static const Re leading(u"^;\\s*"_s);
    return replaceEach(html, style, [&](const QRegularExpressionMatch &m) -> QString {
        QString rest = m.captured(2);
        rest.remove(colour);
        rest.remove(fill);
        rest.remove(shadow);
        rest.remove(leading);
        rest = rest.trimmed();
        // The original quote character is reused because the value may contain the other kind, as
        // in a quoted font name. An attribute with nothing left is removed whole.
        return rest.isEmpty() ? QString() : u"style="_s + m.captured(1) + rest + m.captured(1);
    });
}

QString dropColourAttributes(const QString &html)
{
    // Inside tags only, so that text reading "color = red" stays.
    static const Re tag(u"<[a-zA-Z][^>]*>"_s);
    // White space is required before the name, so "bgcolor" and "data-color" stay.
    static const Re colourAttribute(u"\\scolor\\s*=\\s*(?:\"[^\"]*\"|'[^']*'|[^\\s>]+)"_s, kCi);
    return replaceEach(html, tag, [&](const QRegularExpressionMatch &m) -> QString {
        QString t = m.captured(0);
        t.remove(colourAttribute);
        return t;
    });
}

int roundedWithin(double value, int low, int high)
{
    return std::clamp(int(std::round(value)), low, high);
}

// The light value comes first in the argument list, although the flag asks for dark; swapping the
// two would invert the theme without any compile error.
QString theme(bool dark, const char *light, const char *darkValue)
{
    return QString::fromLatin1(dark ? darkValue : light);
}

// Builds the style sheet rule by rule. The texts with markers go through QString::arg, which
// replaces the lowest-numbered marker still present, so the arg calls must follow the numbering. A
// literal percent sign may stand in them as long as no digit comes after it, as in "100%;".
QString styles(bool dark, const QuizZonePage::FontSizes &f, int imageCap)
{
    const QString t = theme(dark, "#1A2A2A", "#D8EDEB");
    QString css;
    css += u"*{box-sizing:border-box;-webkit-tap-highlight-color:transparent;text-shadow:none!important;"
           "-webkit-text-stroke:0!important;}"_s;
    css += u"html,body{margin:0;overflow:hidden;background:%1;color:%2;font-family:Roboto,'Noto Sans',-apple-system,"
           "BlinkMacSystemFont,'Segoe UI',Arial,sans-serif;font-size:%3px;line-height:1.55;-webkit-user-select:text;"
           "user-select:text;overflow-wrap:break-word;word-wrap:break-word;-webkit-text-size-adjust:none;"
           "text-size-adjust:none;text-rendering:geometricPrecision;-webkit-font-smoothing:antialiased;}"_s
               .arg(theme(dark, "#ffffff", "#1C2B2A"), t)
               .arg(f.body);
    // Makes the content take the text colour set on the body, whatever its own markup asks for.
    // Links and highlight marks are exempt; links get their own colour further down.
    css +=
        u"#content,#content *:not(a):not(mark){color:inherit!important;-webkit-text-fill-color:inherit!important;}"_s;
    css += u"#content,#content *{-webkit-user-select:text!important;user-select:text!important;}"_s;
    css += u"body{padding:0 0 4px 0;}"_s;
    css += u"#content{overflow:hidden;max-width:100%;}"_s;
    css += u"img,svg{max-width:100%;height:auto;display:block;margin:8px auto;}"_s;
    css += u"img{-webkit-touch-callout:none;}"_s;
    // Limits the height to imageCap pixels; the automatic width keeps the proportions when the
    // limit applies.
    css += u"#content img,#content svg{max-height:%1px;width:auto;}"_s.arg(imageCap);
    css += u"a{color:#2A7A74!important;-webkit-text-fill-color:#2A7A74!important;}"_s;
    css += u".FG,.TB{margin:1.2em 0;}"_s;
    css += u"table.FIGURE,table.FIGURE td,table.FIGURE th{width:100%;border-collapse:collapse;border:none!important;"
           "table-layout:auto!important;vertical-align:top;background:transparent!important;"
           "white-space:normal;}"_s;
    css += u".FIGURE-COL1,.FIGURE-COL1 img{width:100%;}.FIGURE-COL1 img{margin:8px auto;border-radius:6px;"
           "border:1px solid %1;}"_s.arg(theme(dark, "#e0ecea", "#2A3B3A"));
    // One arg call fills both markers, since it replaces each occurrence of the same number.
    css += u".FIGURE-COL2 .P,.FIGURE-COL2 p{font-size:0.84em;font-style:italic;line-height:1.5;"
           "color:%1!important;-webkit-text-fill-color:%1!important;}"_s.arg(theme(dark, "#555", "#8AAFAD"));
    css += u".TI{font-size:0.9em;font-weight:700;color:%1;}"_s.arg(t);
    // The content box hides its overflow, so a wide table would be cut off at the edge; this
    // wrapper lets it scroll sideways instead.
    css += u".table-scroll{overflow-x:auto;overflow-y:hidden;touch-action:pan-x;overscroll-behavior-x:contain;"
           "max-width:100%;margin:8px 0;}"_s;
    css += u".table-scroll>table{max-width:none;min-width:100%;}"_s;
    css += u".table-scroll.is-wide>table{width:auto!important;table-layout:auto!important;min-width:100%;}"_s;
    css += u"table:not(.FIGURE){border-collapse:collapse;width:100%;max-width:100%;table-layout:fixed;}"_s;
    css += u"table:not(.FIGURE) th{background:#2A7A74!important;color:#fff!important;-webkit-text-fill-color:#fff"
           "!important;font-weight:bold;font-size:%1px;border:1px solid %2;word-break:break-word!important;"
           "overflow-wrap:anywhere!important;hyphens:auto!important;white-space:normal!important;}"_s.arg(f.header)
               .arg(theme(dark, "#1a5c57", "#14403c"));
    css += u"table:not(.FIGURE) td{font-size:%1px;color:%2;vertical-align:top;border:1px solid %3;"
           "word-break:break-word!important;overflow-wrap:anywhere!important;hyphens:auto!important;"
           "white-space:normal!important;}"_s.arg(f.cell)
               .arg(t, theme(dark, "#e0e0e0", "#2A3B3A"));
    css += u"table:not(.FIGURE) tr{background:%1;}"_s.arg(theme(dark, "#ffffff", "#172321"));
    css += u".FIGURE-COL1 table,.FIGURE-COL1 table td,.FIGURE-COL1 table th{width:100%;font-size:0.86em;"
           "table-layout:auto!important;border:1px solid %1!important;}"_s.arg(theme(dark, "#d4e8e6", "#2A3B3A"));
    css += u"ul,ol{margin:0.3em 0;padding-left:1.2em;}li{margin:0.15em 0;}"_s;
    css += u"mark.hl-yellow,mark.hl-green,mark.hl-blue,mark.hl-pink{border-radius:2px;cursor:pointer;padding:0 1px;"
           "-webkit-box-decoration-break:clone;box-decoration-break:clone;color:inherit;}"_s;
    css += u"mark.hl-yellow{background:rgba(255,214,0,0.45);}mark.hl-green{background:rgba(56,200,100,0.38);}"
           "mark.hl-blue{background:rgba(60,150,255,0.38);}mark.hl-pink{background:rgba(255,80,140,0.32);}"_s;
    css += u"h1,h2,h3,h4,h5,h6{color:%1;}"_s.arg(t);
    css += u"p{margin:0.35em 0;}p:first-child{margin-top:0;}p:last-child{margin-bottom:0;}"_s;
    return css;
}

QVariant toVariant(const nlohmann::ordered_json &json)
{
    if (json.is_object()) {
        // The map sorts its keys, so the order of the JSON object is lost here; arrays keep
        // theirs.
        QVariantMap map;
        for (const auto &[key, value] : json.items())
            map.insert(QString::fromStdString(key), toVariant(value));
        return map;
    }
    if (json.is_array()) {
        QVariantList list;
        for (const auto &item : json)
            list.append(toVariant(item));
        return list;
    }
    if (json.is_string())
        return QString::fromStdString(json.get<std::string>());
    if (json.is_boolean())
        return json.get<bool>();
    // Must come before the general number test, which is true for integers too: as a double, an id
    // above 2^53 could lose its last digits.
    if (json.is_number_integer())
        return QVariant::fromValue(json.get<qint64>());
    if (json.is_number())
        return json.get<double>();
    // JSON null ends here as an invalid variant, which textOf reads as an empty text.
    return {};
}

QString textOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}
} // namespace

// Takes the place of an image's real address in src. Being a data address, it loads without a
// request, while the real one waits in data-media-src.
const QString QuizZonePage::kPlaceholderGif =
    u"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"_s;

QString QuizZonePage::_prepareBodyHtml(const QString &html, int mediaStep, const QString &base)
{
    static const Re body(u"<body[^>]*>(.*?)</body>"_s, kCiDotAll);
    static const Re head(u"<head\\b.*?</head>"_s, kCiDotAll);
    static const Re frame(u"</?(?:html|head|body)[^>]*>"_s, kCi);
    static const Re style(u"<style\\b[^>]*>[\\s\\S]*?</style>"_s, kCi);
    // The closing quote must be the same as the opening one. An empty value does not match and so
    // stays empty, instead of turning into the address of the bare media folder.
    static const Re address(u"\\b(src|href)=([\"'])([^\"']+)\\2"_s, kCi);

    QString out;
    const QRegularExpressionMatch m = body.match(html);
    // From a full document only the inside of the body is taken. A fragment, or a document whose
    // body is not closed, keeps its text and loses just the head and the frame tags.
    if (m.hasMatch()) {
        out = m.captured(1);
    } else {
        out = html;
        // The whole head goes before the loose frame tags: if its tags were stripped first, the
        // page title would be left behind as visible text.
        out.remove(head);
        out.remove(frame);
    }
    // Style blocks inside the content would compete with the generated style sheet, and
    // cleanStyles deals with attributes only.
    out.remove(style);
    out = replaceEach(out, address, [&](const QRegularExpressionMatch &a) -> QString {
        const QString name = a.captured(1);
        const QString quote = a.captured(2);
        return name + u'=' + quote + rewriteAddress(name, a.captured(3), mediaStep, base) + quote;
    });
    // Has to follow the address rewriting: an image written as "a.png" contains "/media/" only
    // after that step and would otherwise be passed over.
    out = _tagMediaImages(out);
    out = cleanStyles(out);
    return dropColourAttributes(out);
}

QString QuizZonePage::_tagMediaImages(const QString &html)
{
    static const Re img(u"<img\\b[^>]*>"_s, kCi);
    // The lookbehind keeps the end of "data-media-src" from being taken for a src attribute.
    static const Re src(u"(?<![-\\w])src\\s*=\\s*([\"'])(.*?)\\1"_s, kCi);
    static const Re hasMediaSrc(u"data-media-src\\s*="_s, kCi);
    static const Re leadingImg(u"^<img\\b"_s, kCi);
    static const Re size(u"\\s(?:width|height)\\s*=\\s*(?:\"[^\"]*\"|'[^']*'|[0-9.]+(?:px|%)?)"_s, kCi);
    return replaceEach(html, img, [&](const QRegularExpressionMatch &m) -> QString {
        QString tag = m.captured(0);
        const QRegularExpressionMatch s = src.match(tag);
        if (!s.hasMatch())
            return tag;
        const QString value = s.captured(2).trimmed();
        // Empty, inline and other addresses outside "/media/" keep their src and load in the usual
        // way.
        if (value.isEmpty() || value.startsWith(u"data:", Qt::CaseInsensitive) || !value.contains(u"/media/"))
            return tag;
        const QString quote = s.captured(1);
        // Works with offsets found in the unchanged tag, so it must run before the insertion
        // below, which shifts everything after the tag name.
        tag.replace(s.capturedStart(0), s.capturedLength(0), u"src="_s + quote + kPlaceholderGif + quote);
        // A tag that already carries data-media-src keeps that value, which avoids a second
        // attribute of the same name.
        if (!hasMediaSrc.match(tag).hasMatch())
            tag.replace(leadingImg, u"<img data-media-src="_s + quote + value + quote);
        // These attributes go from the deferred images only, leaving their size to the image rules
        // of the style sheet.
        tag.remove(size);
        return tag;
    });
}

QuizZonePage::FontSizes QuizZonePage::fontSizes(double scale)
{
    // Scale 1 gives 15, 14 and 13 pixels. At scale 3 the products 45, 42 and 39 are held to 36, 34
    // and 32.
    return {roundedWithin(15 * scale, 12, 36), roundedWithin(14 * scale, 11, 34), roundedWithin(13 * scale, 11, 32)};
}

QString QuizZonePage::_buildDocument(const QString &html, const QList<PageHighlight> &highlights, bool isDark,
                                     int mediaStep, double scale, double maxImageHeight, const QString &base,
                                     const QString &script)
{
    const QString body = _prepareBodyHtml(html, mediaStep, base);
    const FontSizes f = fontSizes(scale);
    const int imageCap = int(std::round(maxImageHeight));
    QString page = script;
    // The marker is replaced together with its empty array, so the script remains valid with no
    // highlights at all. A script text without the marker goes in unchanged, and the highlights do
    // not reach the page.
    page.replace(u"/*@HL@*/[]"_s, highlightsJson(highlights));

    QString doc;
    // The extra 8192 characters are a rough allowance for the style sheet and the fixed tags. They
    // only spare reallocations and set no limit.
    doc.reserve(body.size() + page.size() + 8192);
    doc += u"<!DOCTYPE html><html lang=\"en\""_s;
    if (isDark)
        doc += u" class=\"dark\""_s;
    doc += u"><head><meta charset=\"UTF-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
           "maximum-scale=1.0, user-scalable=no\"><style>"_s;
    doc += styles(isDark, f, imageCap);
    doc += u"</style></head><body><div id=\"content\">"_s;
    doc += body;
    // The script stands after the content, so the elements it follows already exist when it runs.
    doc += u"</div><script>"_s;
    doc += page;
    doc += u"</script></body></html>"_s;
    return doc;
}

QString QuizZonePage::pageScript()
{
    // Read from the Qt resources on the first call and kept for the life of the program. A failed
    // open is kept as well, as an empty script, and is not tried again.
    static const QString script = [] {
        QFile file(u":/quiz/quiz_zone_page.js"_s);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return script;
}

// Guesses a height in pixels from the amount of visible text, without any layout.
double QuizZonePage::estimateHeight(const QString &html, double scale)
{
    static const Re style(u"<style\\b[^>]*>[\\s\\S]*?</style>"_s, kCi);
    static const Re script(u"<script\\b[^>]*>[\\s\\S]*?</script>"_s, kCi);
    static const Re tag(u"<[^>]+>"_s);
    static const Re space(u"\\s+"_s);
    static const Re image(u"<img\\b"_s, kCi);
    QString text = html;
    // Style and script blocks are removed with their content before the tags go, or their code
    // would count as visible text.
    text.remove(style);
    text.remove(script);
    // A tag becomes a space and not nothing, so that words in neighbouring cells or paragraphs
    // stay apart; the next step reduces each run of white space to one.
    text.replace(tag, u" "_s);
    text.replace(space, u" "_s);
    text = text.trimmed();
    // Empty content counts as 40 characters, which the lower bound below raises from one line to
    // two.
    const qsizetype chars = text.isEmpty() ? 40 : text.size();
    const double lines = std::clamp(std::ceil(double(chars) / 46.0), 2.0, 36.0);
    // At scale 1, 460 characters make 10 lines and 15 * 1.55 * 10 + 12 = 244.5. The 15 and 1.55
    // repeat the largest base size in fontSizes and the line height in styles, so a change there
    // belongs here too.
    double height = scale * 15 * 1.55 * lines + 12;
    // Searches the original html, because text has lost its tags by now. Several images still add
    // 120 only once.
    if (image.match(html).hasMatch())
        height += 120;
    return std::clamp(height, 40.0, 520.0);
}

QList<PageHighlight> QuizZonePage::pageHighlights(const QVariantList &highlights)
{
    QList<PageHighlight> out;
    for (const QVariant &item : highlights) {
        const QVariantMap map = item.toMap();
        PageHighlight h;
        h.id = textOf(map.value(u"id"_s));
        h.text = textOf(map.value(u"selected_text"_s));
        const QString color = textOf(map.value(u"color"_s));
        // Lower case matches the names of the mark classes in the style sheet; a missing colour
        // becomes yellow.
        h.color = color.isEmpty() ? u"yellow"_s : color.toLower();
        // Entries without an id, or with fewer than two characters after trimming, are left out.
        // The stored text itself keeps its outer white space.
        if (!h.id.isEmpty() && h.text.trimmed().size() >= 2)
            out.append(h);
    }
    return out;
}

QString QuizZonePage::highlightsJson(const QList<PageHighlight> &highlights)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const PageHighlight &h : highlights)
        list.push_back({{"id", h.id.toStdString()}, {"text", h.text.toStdString()}, {"color", h.color.toStdString()}});
    // With the replace handler, invalid UTF-8 turns into a replacement character where dump would
    // otherwise throw.
    QString text = QString::fromStdString(list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    // A closing script tag inside a highlight would end the script element early. The escape reads
    // back as the same character, and in JSON a less-than sign can occur only inside strings.
    text.replace(u'<', u"\\u003c"_s);
    return text;
}

// Compares by position, so the same highlights in another order count as different. Only id and
// colour are looked at, and the colour as written: "Yellow" differs from "yellow" here, although
// pageHighlights makes them equal.
bool QuizZonePage::_sameHighlights(const QVariantList &a, const QVariantList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QVariantMap x = a.at(i).toMap();
        const QVariantMap y = b.at(i).toMap();
        if (textOf(x.value(u"id"_s)) != textOf(y.value(u"id"_s)) ||
            textOf(x.value(u"color"_s)) != textOf(y.value(u"color"_s)))
            return false;
    }
    return true;
}

std::optional<QVariantMap> QuizZonePage::_decodeJsMap(const QVariant &value)
{
    QVariant current = value;
    // Each pass undoes one layer of JSON text. A map encoded twice is parsed in the first two
    // passes and returned in the third; one encoded three times is picked up by the check after
    // the loop. A list, number or other value ends the search with nothing.
    for (int pass = 0; pass < 3; ++pass) {
        if (current.typeId() == QMetaType::QVariantMap)
            return current.toMap();
        if (current.typeId() != QMetaType::QString)
            return std::nullopt;
        const QString text = current.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        // The last argument turns exceptions off, so malformed text gives a discarded value
        // instead.
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
        if (json.is_discarded())
            return std::nullopt;
        current = toVariant(json);
    }
    if (current.typeId() == QMetaType::QVariantMap)
        return current.toMap();
    return std::nullopt;
}

QString QuizZonePage::_mimeForUrl(const QString &url)
{
    // Cuts off the query and ignores case: "/a/B.PNG?v=2" is judged as "/a/b.png".
    const QString path = url.toLower().section(u'?', 0, 0);
    if (path.endsWith(u".png"))
        return u"image/png"_s;
    if (path.endsWith(u".gif"))
        return u"image/gif"_s;
    if (path.endsWith(u".webp"))
        return u"image/webp"_s;
    if (path.endsWith(u".svg"))
        return u"image/svg+xml"_s;
    // Any other ending counts as JPEG, and so does a name without one.
    return u"image/jpeg"_s;
}

// Describes the limits only; they take effect where the rule is applied. Each of the three fields
// is set here, so the result does not depend on their defaults.
NavigationRule QuizZonePage::navigationRule()
{
    NavigationRule rule;
    rule.mainFrameBaseOrigin = false;
    rule.subFrames = NavigationRule::SubFrames::BaseOriginOnly;
    rule.desktopSchemes = false;
    return rule;
}
