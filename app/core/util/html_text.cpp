#include "core/util/html_text.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <gumbo.h>

#include <vector>

namespace {

// The table is bounded by emptying it whole, not by evicting single entries: cheap, and the fragments of the
// screen being rebuilt come straight back.
constexpr int kMaxCacheEntries = 500;

struct Memo {
    QMutex mutex;
    QHash<QString, QString> _cache;
};

Memo &memo()
{
    static Memo instance;
    return instance;
}

// The regular expressions run on the raw markup, before references are decoded, so an escaped "&lt;br&gt;" stays
// text. QRegularExpression compiles lazily under its own lock and matches without shared state, so one instance
// serves every thread.
const QRegularExpression &imageTag()
{
    static const QRegularExpression re(QStringLiteral("<img[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &blockEndOrBreak()
{
    static const QRegularExpression re(QStringLiteral("</(p|div|li|tr|h[1-6])\\s*>|<br\\s*/?>"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &whiteSpaceRun()
{
    static const QRegularExpression re(QStringLiteral("\\s{2,}"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The DOM text content of the fragment: every text, white-space and CDATA node in document order, tags and
// comments dropped, white space left as it is. Iterative, so deeply nested markup cannot exhaust the stack.
QString textContent(const QByteArray &utf8)
{
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size()));

    QByteArray text;
    std::vector<const GumboNode *> pending{output->document};
    while (!pending.empty()) {
        const GumboNode *node = pending.back();
        pending.pop_back();
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            text.append(node->v.text.text);
            break;
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboVector &children =
                node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
            // Pushed last to first so the first child is taken next.
            for (unsigned int i = children.length; i > 0; --i)
                pending.push_back(static_cast<const GumboNode *>(children.data[i - 1]));
            break;
        }
        case GUMBO_NODE_COMMENT:
            break;
        }
    }
    gumbo_destroy_output(&options, output);
    return QString::fromUtf8(text);
}

} // namespace

QString HtmlText::toPlain(const QString &html)
{
    return _run(html, QStringLiteral("[image]"));
}

QString HtmlText::toComparable(const QString &html)
{
    return _run(html, QString());
}

int HtmlText::cacheSizeForTesting()
{
    Memo &m = memo();
    const QMutexLocker lock(&m.mutex);
    return static_cast<int>(m._cache.size());
}

void HtmlText::clearCacheForTesting()
{
    Memo &m = memo();
    const QMutexLocker lock(&m.mutex);
    m._cache.clear();
}

QString HtmlText::_run(const QString &html, const QString &placeholder)
{
    if (html.isEmpty())
        return QString();

    // The placeholder is part of the key: the same fragment gives different texts with and without images.
    const QString key = placeholder % QChar(u'\0') % html;
    Memo &m = memo();
    {
        const QMutexLocker lock(&m.mutex);
        const auto hit = m._cache.constFind(key);
        if (hit != m._cache.constEnd())
            return *hit;
    }

    // Parsed outside the lock so threads converting different fragments do not wait for each other.
    QString marked = html;
    marked.replace(imageTag(), placeholder);
    marked.replace(blockEndOrBreak(), QStringLiteral(" "));

    QString text = textContent(marked.toUtf8());
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    // Only runs of two or more collapse, so a single line break inside a paragraph stays.
    text.replace(whiteSpaceRun(), QStringLiteral(" "));
    text = text.trimmed();

    const QMutexLocker lock(&m.mutex);
    if (m._cache.size() >= kMaxCacheEntries)
        m._cache.clear();
    m._cache.insert(key, text);
    return text;
}
