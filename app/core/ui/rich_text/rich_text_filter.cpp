#include "core/ui/rich_text/rich_text_filter.h"

#include "core/ui/images/media_image_provider.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gumbo.h>

#include <vector>

namespace {

enum class Treatment {
    Keep,        // the element, under its output name, with its allowed attributes
    Unwrap,      // its children only
    Drop,        // neither it nor anything inside it
    Placeholder, // a short text in its place ("[audio]")
};

struct Rule {
    Treatment treatment = Treatment::Unwrap;
    QString name; // output name (Keep), or the placeholder text
};

const QHash<QString, Rule> &rules()
{
    static const QHash<QString, Rule> r = [] {
        QHash<QString, Rule> m;
        const auto keep = [&m](std::initializer_list<const char *> names) {
            for (const char *n : names)
                m.insert(QString::fromLatin1(n), Rule{Treatment::Keep, QString::fromLatin1(n)});
        };
        keep({"a",    "b",     "big",  "blockquote", "br",   "center", "cite",  "code",    "dd",  "dfn",
              "div",  "dl",    "dt",   "em",         "font", "h1",     "h2",    "h3",      "h4",  "h5",
              "h6",   "hr",    "i",    "kbd",        "li",   "nobr",   "ol",    "p",       "pre", "s",
              "samp", "small", "span", "strong",     "sub",  "sup",    "table", "tbody",   "td",  "tfoot",
              "th",   "thead", "tr",   "tt",         "u",    "ul",     "var",   "address", "img"});
        const auto as = [&m](const char *from, const char *to) {
            m.insert(QString::fromLatin1(from), Rule{Treatment::Keep, QString::fromLatin1(to)});
        };
        as("strike", "s");
        as("del", "s");
        as("ins", "u");
        as("mark", "span");
        as("q", "span");
        as("abbr", "span");
        as("figure", "div");
        as("figcaption", "div");
        as("section", "div");
        as("article", "div");
        as("header", "div");
        as("footer", "div");
        as("main", "div");
        as("aside", "div");
        as("nav", "div");
        as("details", "div");
        as("summary", "div");
        for (const char *n :
             {"script",   "style",    "head",     "title",    "meta",   "link",    "iframe", "frame",    "frameset",
              "noframes", "object",   "embed",    "applet",   "form",   "input",   "button", "select",   "option",
              "optgroup", "textarea", "template", "noscript", "svg",    "math",    "canvas", "map",      "area",
              "base",     "basefont", "param",    "source",   "track",  "bgsound", "keygen", "datalist", "output",
              "progress", "meter",    "dialog",   "menu",     "portal", "slot"})
            m.insert(QString::fromLatin1(n), Rule{Treatment::Drop, {}});
        m.insert(QStringLiteral("audio"), Rule{Treatment::Placeholder, QStringLiteral("[audio]")});
        m.insert(QStringLiteral("video"), Rule{Treatment::Placeholder, QStringLiteral("[video]")});
        return m;
    }();
    return r;
}

const QSet<QString> &forcedColourTags()
{
    static const QSet<QString> s{QStringLiteral("span"), QStringLiteral("p"),      QStringLiteral("div"),
                                 QStringLiteral("font"), QStringLiteral("strong"), QStringLiteral("em"),
                                 QStringLiteral("b"),    QStringLiteral("i"),      QStringLiteral("u"),
                                 QStringLiteral("li")};
    return s;
}

const QRegularExpression &exhibitList()
{
    static const QRegularExpression re(QStringLiteral("^\\d+(,\\d+)+$"));
    return re;
}

const QRegularExpression &mediaAddress()
{
    static const QRegularExpression re(QStringLiteral("/media/(\\d+)/([^?#]+)"));
    return re;
}

bool matchesAll(const QString &value, const char *pattern)
{
    const QRegularExpression re(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
    return re.match(value).hasMatch();
}

QString escapeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The declarations of a style attribute that a text document may keep: no colour, background or anything that
// loads or computes.
QString filteredStyle(const QString &style)
{
    static const QSet<QString> allowed{QStringLiteral("font-weight"),     QStringLiteral("font-style"),
                                       QStringLiteral("text-decoration"), QStringLiteral("text-align"),
                                       QStringLiteral("vertical-align"),  QStringLiteral("font-size"),
                                       QStringLiteral("white-space")};
    static const QRegularExpression safeValue(QStringLiteral("^[-A-Za-z0-9 .%]+$"));
    QStringList kept;
    for (const QString &declaration : style.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).trimmed();
        if (allowed.contains(property) && safeValue.match(value).hasMatch())
            kept.append(property + u':' + value);
    }
    return kept.join(u';');
}

QString attribute(const GumboElement &element, const char *name)
{
    const GumboAttribute *a = gumbo_get_attribute(&element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

bool hasAttribute(const GumboElement &element, const char *name)
{
    return gumbo_get_attribute(&element.attributes, name) != nullptr;
}

QString tagNameOf(const GumboNode *node)
{
    const GumboElement &e = node->v.element;
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG)
        return QStringLiteral("svg");
    if (e.tag_namespace == GUMBO_NAMESPACE_MATHML)
        return QStringLiteral("math");
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(e.tag));
    GumboStringPiece original = e.original_tag;
    gumbo_tag_from_original_text(&original);
    return QString::fromUtf8(original.data, qsizetype(original.length)).toLower();
}

class Writer {
public:
    Writer(const RichTextFilter::Options &options, bool splitImages)
        : m_options(options)
        , m_split(splitImages)
    {
    }

    void run(const GumboNode *root)
    {
        struct Frame {
            const GumboNode *node;
            unsigned int next;
            bool opened;
        };
        std::vector<Frame> stack;
        stack.push_back({root, 0, false});
        while (!stack.empty()) {
            Frame &top = stack.back();
            const GumboVector &children = top.node->v.element.children;
            if (top.next >= children.length) {
                if (top.opened)
                    close();
                stack.pop_back();
                continue;
            }
            const auto *child = static_cast<const GumboNode *>(children.data[top.next++]);
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                text(QString::fromUtf8(child->v.text.text));
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const bool descend = open(child);
                if (descend)
                    stack.push_back({child, 0, m_lastOpened});
                break;
            }
            default:
                break; // comments, the document
            }
        }
        cut();
    }

    QList<RichTextFilter::Block> takeBlocks() { return std::move(m_blocks); }

private:
    struct Open {
        QString name;
        QString startTag;
    };

    void text(const QString &t)
    {
        if (!t.trimmed().isEmpty())
            m_hasContent = true;
        m_html += escapeText(t);
    }

    // Writes the element's start tag when it is kept; true when its children are to be walked. m_lastOpened tells
    // whether a tag was opened (and must be closed after the children).
    bool open(const GumboNode *node)
    {
        m_lastOpened = false;
        const QString tag = tagNameOf(node);
        const Rule rule = rules().value(tag, Rule{});
        switch (rule.treatment) {
        case Treatment::Drop:
            return false;
        case Treatment::Placeholder:
            text(rule.name);
            return false;
        case Treatment::Unwrap:
            return true;
        case Treatment::Keep:
            break;
        }
        const GumboElement &e = node->v.element;
        if (rule.name == QLatin1String("img")) {
            image(e);
            return false;
        }
        if (rule.name == QLatin1String("br") || rule.name == QLatin1String("hr")) {
            m_html += u'<' + rule.name + u'>';
            if (rule.name == QLatin1String("hr"))
                m_hasContent = true;
            return false;
        }
        QString name = rule.name;
        QString attributes;
        QString style = filteredStyle(attribute(e, "style"));
        QString link;
        if (name == QLatin1String("a")) {
            link = RichTextFilter::linkTarget(attribute(e, "href"), m_options);
            if (link.isEmpty()) {
                name = QStringLiteral("span");
            } else {
                attributes += QStringLiteral(" href=\"") + escapeText(link) + u'"';
                style = joinStyle(style, u"color:" + RichTextFilter::colorName(m_options.linkColor));
            }
        }
        attributes += allowedAttributes(name, e);
        if (forcedColourTags().contains(name))
            style = joinStyle(style, u"color:" + RichTextFilter::colorName(m_options.textColor));
        if (const auto extra = m_options.elementStyles.constFind(name); extra != m_options.elementStyles.cend()) {
            QString declarations = *extra;
            // A text document paints a cell's background-color behind its text only; its bgcolor fills the cell.
            if (name == QLatin1String("td") || name == QLatin1String("th")) {
                static const QRegularExpression background(QStringLiteral("background-color:\\s*(#[0-9A-Fa-f]{6})"));
                const QRegularExpressionMatch match = background.match(declarations);
                if (match.hasMatch()) {
                    attributes += QStringLiteral(" bgcolor=\"") + match.captured(1) + u'"';
                    declarations.remove(match.capturedStart(), match.capturedLength());
                }
            }
            style = joinStyle(style, declarations);
        }
        if (!style.isEmpty())
            attributes += QStringLiteral(" style=\"") + escapeText(style) + u'"';
        const QString startTag = u'<' + name + attributes + u'>';
        m_html += startTag;
        m_open.push_back({name, startTag});
        if (name == QLatin1String("a"))
            m_links.push_back(link);
        if (name == QLatin1String("table"))
            ++m_tables;
        m_lastOpened = true;
        return true;
    }

    void close()
    {
        const Open open = m_open.back();
        m_open.pop_back();
        if (open.name == QLatin1String("a"))
            m_links.pop_back();
        if (open.name == QLatin1String("table")) {
            --m_tables;
            m_hasContent = true;
        }
        m_html += QStringLiteral("</") + open.name + u'>';
    }

    void image(const GumboElement &e)
    {
        const QUrl source = RichTextFilter::imageSource(attribute(e, "src"), m_options);
        if (source.isEmpty())
            return;
        if (m_split && m_tables == 0) {
            cut();
            RichTextFilter::Block block;
            block.kind = RichTextFilter::Block::Kind::Image;
            block.source = source;
            block.link = m_links.empty() ? QString() : m_links.back();
            m_blocks.append(block);
            return;
        }
        int width = m_options.inlineImageWidth;
        const QString given = attribute(e, "width").trimmed();
        bool ok = false;
        const int asked = given.toInt(&ok);
        if (ok && asked > 0)
            width = std::min(width, asked);
        m_html += QStringLiteral("<img src=\"") + escapeText(source.toString(QUrl::FullyEncoded)) +
                  QStringLiteral("\" width=\"") + QString::number(width) + u'"';
        const QString alt = attribute(e, "alt");
        if (!alt.isEmpty())
            m_html += QStringLiteral(" alt=\"") + escapeText(alt) + u'"';
        m_html += u'>';
        m_hasContent = true;
    }

    // The text block so far ends here (its open elements closed); the next one starts with them opened again.
    void cut()
    {
        QString closing;
        for (auto it = m_open.rbegin(); it != m_open.rend(); ++it)
            closing += QStringLiteral("</") + it->name + u'>';
        if (m_hasContent) {
            RichTextFilter::Block block;
            block.kind = RichTextFilter::Block::Kind::Text;
            block.html = m_html + closing;
            m_blocks.append(block);
        }
        m_html.clear();
        for (const Open &open : m_open)
            m_html += open.startTag;
        m_hasContent = false;
    }

    static QString joinStyle(const QString &style, const QString &declaration)
    {
        return style.isEmpty() ? declaration : style + u';' + declaration;
    }

    static QString allowedAttributes(const QString &name, const GumboElement &e)
    {
        QString out;
        const auto add = [&out, &e](const char *attr, const char *pattern) {
            const QString value = attribute(e, attr).trimmed();
            if (!value.isEmpty() && matchesAll(value, pattern))
                out += u' ' + QString::fromLatin1(attr) + QStringLiteral("=\"") + escapeText(value) + u'"';
        };
        if (name == QLatin1String("table")) {
            // A data table reads as one with its grid; the stored HTML may set its own.
            const auto withDefault = [&](const char *attr, const char *fallback) {
                if (hasAttribute(e, attr))
                    add(attr, "^\\d{1,2}$");
                else
                    out +=
                        u' ' + QString::fromLatin1(attr) + QStringLiteral("=\"") + QString::fromLatin1(fallback) + u'"';
            };
            withDefault("border", "1");
            withDefault("cellspacing", "0");
            withDefault("cellpadding", "4");
            add("width", "^\\d{1,4}%?$");
            add("align", "^(left|right|center)$");
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            add("colspan", "^\\d{1,3}$");
            add("rowspan", "^\\d{1,3}$");
            add("align", "^(left|right|center|justify)$");
            add("valign", "^(top|middle|bottom|baseline)$");
            add("width", "^\\d{1,4}%?$");
            if (hasAttribute(e, "nowrap"))
                out += QStringLiteral(" nowrap");
        } else if (name == QLatin1String("ol")) {
            add("start", "^\\d{1,6}$");
            add("type", "^(1|a|A|i|I)$");
        } else if (name == QLatin1String("ul")) {
            add("type", "^(disc|circle|square)$");
        } else if (name == QLatin1String("li")) {
            add("value", "^\\d{1,6}$");
        } else if (name == QLatin1String("font")) {
            add("size", "^[+-]?\\d$");
            add("face", "^[A-Za-z0-9 ,'-]{1,80}$");
        } else if (name == QLatin1String("p") || name == QLatin1String("div") || name == QLatin1String("center") ||
                   name == QLatin1String("blockquote") || (name.size() == 2 && name.startsWith(u'h'))) {
            add("align", "^(left|right|center|justify)$");
        }
        add("dir", "^(ltr|rtl)$");
        return out;
    }

    const RichTextFilter::Options &m_options;
    bool m_split;
    QString m_html;
    bool m_hasContent = false;
    bool m_lastOpened = false;
    int m_tables = 0;
    std::vector<Open> m_open;
    std::vector<QString> m_links;
    QList<RichTextFilter::Block> m_blocks;
};

QList<RichTextFilter::Block> filter(const QString &html, const RichTextFilter::Options &options, bool split)
{
    if (html.trimmed().isEmpty())
        return {};
    const QByteArray utf8 = html.toUtf8();
    GumboOptions parse = kGumboDefaultOptions;
    parse.fragment_context = GUMBO_TAG_DIV;
    parse.fragment_namespace = GUMBO_NAMESPACE_HTML;
    GumboOutput *output = gumbo_parse_with_options(&parse, utf8.constData(), static_cast<size_t>(utf8.size()));
    Writer writer(options, split);
    writer.run(output->root);
    gumbo_destroy_output(&parse, output);
    return writer.takeBlocks();
}

} // namespace

QString RichTextFilter::sanitize(const QString &html, const Options &options)
{
    const QList<Block> all = filter(html, options, false);
    return all.isEmpty() ? QString() : all.constFirst().html;
}

QList<RichTextFilter::Block> RichTextFilter::blocks(const QString &html, const Options &options)
{
    return filter(html, options, true);
}

QUrl RichTextFilter::imageSource(const QString &src, const Options &options)
{
    const QString value = src.trimmed();
    if (value.isEmpty() || value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return {};
    const bool absolute = value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
                          value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    if (absolute || value.startsWith(u'/')) {
        const QRegularExpressionMatch media = mediaAddress().match(value);
        bool ok = false;
        const qint64 step = media.hasMatch() ? media.captured(1).toLongLong(&ok) : 0;
        if (ok)
            return MediaImageProvider::mediaSource(step, QUrl::fromPercentEncoding(media.captured(2).toUtf8()));
        if (value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
            const QUrl url(value);
            return url.isValid() ? url : QUrl();
        }
        return {};
    }
    if (!value.contains(u':') && !value.contains(u'/'))
        return MediaImageProvider::mediaSource(options.mediaStep, QUrl::fromPercentEncoding(value.toUtf8()));
    return {};
}

QString RichTextFilter::linkTarget(const QString &href, const Options &options)
{
    const QString value = href.trimmed();
    if (value.isEmpty())
        return {};
    if (exhibitList().match(value).hasMatch() || value.startsWith(u'#'))
        return value;
    for (const char *scheme : {"https://", "http://"}) {
        if (value.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
            const QUrl url(value, QUrl::StrictMode);
            return url.isValid() && !url.host().isEmpty() ? value : QString();
        }
    }
    for (const char *scheme : {"mailto:", "tel:"}) {
        if (value.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return value;
    }
    const bool httpsBase = options.baseUrl.startsWith(QLatin1String("https://"));
    if (value.startsWith(u'/') && !value.startsWith(QLatin1String("//")))
        return httpsBase ? options.baseUrl + value : QString();
    if (!value.contains(u':') && !value.contains(u'/') && httpsBase)
        return options.baseUrl + QStringLiteral("/media/") + QString::number(options.mediaStep) + u'/' + value;
    return {};
}

QString RichTextFilter::colorName(const QColor &color)
{
    return color.name(QColor::HexRgb).toLower();
}
