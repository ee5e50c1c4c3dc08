/*
 * Edits question HTML as plain text with regular expressions, without building a tree from it.
 * extractHint splits off the hint, processHtml makes links absolute in three passes, and
 * sanitizeAnswerHtml takes colours out. The rewriting loops share one scheme: copy the text since
 * the last replacement, add the new piece, and append the tail at the end.
 */
#include "features/qbank/models/quiz_html.h"

#include <QRegularExpression>

namespace {
using Re = QRegularExpression;

const Re &hintPattern()
{
    // The lazy group ends the hint at the first closing div tag, and the dot also matches line
    // breaks, so a hint may span several lines.
    static const Re re(QStringLiteral("<button[^>]*>Show Hint</button>\\s*<div id=[\"']hintdiv[\"'][^>]*>(.*?)</div>"),
                       Re::CaseInsensitiveOption | Re::DotMatchesEverythingOption);
    return re;
}

bool startsWithAny(const QString &value, std::initializer_list<const char16_t *> prefixes)
{
    for (const char16_t *prefix : prefixes) {
        if (value.startsWith(QStringView(prefix)))
            return true;
    }
    return false;
}

// Rewrites the double-quoted values of one attribute (the name touching "=", case-sensitive).
template<typename Keep>
QString rewriteAttribute(const QString &html, const Re &pattern, const QString &mediaPrefix, Keep keep)
{
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    auto it = pattern.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString value = m.captured(2);
        // A kept value does not move last, so the next copy carries it over together with the text
        // around it.
        if (keep(value))
            continue;
        out += QStringView(html).mid(last, m.capturedStart(2) - last);
        out += mediaPrefix + value;
        last = m.capturedEnd(2);
    }
    out += QStringView(html).mid(last);
    return out;
}

QString stripDeclarations(QString value)
{
    // The name must follow the start or a semicolon, so "border-color" stays. "color:red;margin:0"
    // first becomes ";margin:0", and the leading pattern then makes it "margin:0".
    static const Re colour(QStringLiteral("(^|;)\\s*color\\s*:[^;]*"), Re::CaseInsensitiveOption);
    static const Re background(QStringLiteral("(^|;)\\s*background(-color)?\\s*:[^;]*"), Re::CaseInsensitiveOption);
    static const Re leading(QStringLiteral("^;\\s*"));
    value.remove(colour);
    value.remove(background);
    value.remove(leading);
    return value.trimmed();
}
} // namespace

QuizHtml::StemAndHint QuizHtml::extractHint(const QString &html)
{
    const auto m = hintPattern().match(html);
    // Without a hint block the stem comes back exactly as given, not trimmed.
    if (!m.hasMatch())
        return {html, QString()};
    const QString stem = html.left(m.capturedStart(0)) + html.mid(m.capturedEnd(0));
    return {stem.trimmed(), m.captured(1).trimmed()};
}

QString QuizHtml::processHtml(const QString &html, qint64 step, const QString &baseUrl)
{
    if (html.isEmpty())
        return {};
    static const Re src(QStringLiteral("(src)=\"([^\"]*)\""));
    static const Re href(QStringLiteral("(href)=\"([^\"]*)\""));
    static const Re commaNumbers(QStringLiteral("^\\d+(,\\d+)+$"));
    static const Re media(QStringLiteral("(src|href)=\"(/media/[^\"]*)\""));

    // With step 7, the value "a.png" becomes the base followed by "/media/7/a.png". Values that
    // start with a slash are kept by the first two passes; the third puts the base before those
    // under "/media/".
    const QString mediaPrefix = baseUrl + u"/media/" + QString::number(step) + u'/';
    QString out = rewriteAttribute(html, src, mediaPrefix, [](const QString &v) {
        return startsWithAny(v, {u"/", u"http:", u"https:", u"data:"});
    });
    out = rewriteAttribute(out, href, mediaPrefix, [](const QString &v) {
        // Numbers joined by commas, such as "12,15", are not a path and stay as written. A lone
        // "12" does not match and is prefixed like a file name.
        return startsWithAny(v, {u"/", u"http:", u"https:", u"#", u"mailto:", u"tel:"}) ||
               commaNumbers.match(v).hasMatch();
    });
    return rewriteAttribute(out, media, baseUrl, [](const QString &) { return false; });
}

QString QuizHtml::sanitizeAnswerHtml(const QString &html)
{
    if (html.isEmpty())
        return html;
    static const Re style(QStringLiteral("style\\s*=\\s*([\"'])(.*?)\\1"),
                          Re::CaseInsensitiveOption | Re::DotMatchesEverythingOption);
    static const Re colorAttribute(QStringLiteral("\\scolor\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"),
                                   Re::CaseInsensitiveOption);

    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    auto it = style.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(html).mid(last, m.capturedStart(0) - last);
        const QString rest = stripDeclarations(m.captured(2));
        // An attribute with no declarations left is dropped whole; otherwise it gets its own kind
        // of quote back.
        if (!rest.isEmpty())
            out += u"style=" + m.captured(1) + rest + m.captured(1);
        last = m.capturedEnd(0);
    }
    out += QStringView(html).mid(last);
    out.remove(colorAttribute);
    return out;
}
