/*
 * Feeds HTML to the rich text filter and inspects the result in three ways: a table of snippets
 * searched for texts that must stay or go, a colour test that also lets a QTextDocument read the
 * output, and a split into text and image blocks. All of them use the one options() function, so
 * the colours and image addresses they expect follow from the values set there. Changing those
 * values means changing the expectations too.
 */
#include "core/ui/rich_text/rich_text_filter.h"

#include "support/case_table.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
RichTextFilter::Options options()
{
    RichTextFilter::Options o;
    o.textColor = QColor(0x1A, 0x4A, 0x40);
    o.linkColor = QColor(0x2A, 0x7A, 0x74);
    o.mediaStep = 1;
    o.baseUrl = u"https://study.example"_s;
    return o;
}

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters and digits only, as gtest demands.
struct SanitizeCase {
    const char *name;
    QString html;
    // Texts the filtered HTML must hold, and texts it must not (compared without regard to case).
    QStringList holds;
    // Left empty in rows that only check that something survives.
    QStringList lacks;
};

// The fragments are chosen to match whatever attributes the filter adds. ">a<" finds the text
// between two tags however long the opening tag has become, and "style>" finds a style element but
// not a style="…" attribute.
const SanitizeCase kSanitizeCases[] = {
    {"ScriptGoesWithItsText",
     u"<p>a</p><script>alert(1)</script><p>b</p>"_s,
     {u">a<"_s, u">b<"_s},
     {u"script"_s, u"alert"_s}},
    {"StyleGoesWithItsText", u"<style>p{color:red}</style><p>x</p>"_s, {u">x<"_s}, {u"style>"_s, u"color:red"_s}},
    {"EventAttributesGo",
     u"<p onclick=\"steal()\" onmouseover=\"x()\">t</p>"_s,
     {u">t<"_s},
     {u"onclick"_s, u"steal"_s, u"onmouseover"_s}},
    {"JavascriptLinksLoseTheirAddress",
     u"<a href=\"javascript:steal()\">go</a>"_s,
     {u"go"_s},
     {u"javascript"_s, u"steal"_s}},
    {"DataLinksLoseTheirAddress", u"<a href=\"data:text/html,<b>x</b>\">go</a>"_s, {u"go"_s}, {u"data:"_s}},
    {"HttpsLinksStay",
     u"<a href=\"https://ref.example/a?b=1\">ref</a>"_s,
     {u"href=\"https://ref.example/a?b=1\""_s},
     {}},
    {"FormsAndFramesGo",
     u"<form action=\"https://x\"><input value=\"pw\"></form><iframe src=\"https://x\"></iframe>t"_s,
     {u"t"_s},
     {u"<form"_s, u"<input"_s, u"<iframe"_s}},
    {"ObjectsAndEmbedsGo",
     u"<object data=\"x.swf\"></object><embed src=\"y\">z"_s,
     {u"z"_s},
     {u"object"_s, u"embed"_s}},
    {"StoredColoursAreOverwritten", u"<span style=\"color:#ff0000\">red</span>"_s, {u"#1a4a40"_s}, {u"#ff0000"_s}},
    {"TablesStay", u"<table><tr><td>Na</td><td>140</td></tr></table>"_s, {u"<table"_s, u"<td"_s, u"140"_s}, {}},
    {"NonHttpsImagesGo", u"<img src=\"http://plain.example/x.png\">t"_s, {u"t"_s}, {u"plain.example"_s}},
    {"MediaImagesGoThroughTheProvider",
     u"<table><tr><td><img src=\"fig_1.png\"></td></tr></table>"_s,
     {u"image://media/1/fig_1.png"_s},
     {}},
    {"FileImagesGo", u"<img src=\"file:///etc/passwd\">t"_s, {u"t"_s}, {u"passwd"_s, u"file:"_s}},
};

class SanitizeTest : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeTest, KeepsWhatATextDocumentShowsAndNothingThatActs)
{
    const SanitizeCase &c = GetParam();
    const QString out = RichTextFilter::sanitize(c.html, options());
    // The checks do not stop at the first failure, so one run lists each missing or surviving text
    // of a row together with the whole output.
    for (const QString &text : c.holds)
        EXPECT_TRUE(out.contains(text, Qt::CaseInsensitive))
            << "missing " << text.toStdString() << " in " << out.toStdString();
    for (const QString &text : c.lacks)
        EXPECT_FALSE(out.contains(text, Qt::CaseInsensitive))
            << "kept " << text.toStdString() << " in " << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, SanitizeTest, ::testing::ValuesIn(kSanitizeCases), caseName);

// Every text element gets the colour of its surroundings, written "#rrggbb" in lower case, and links the link
// colour, whatever they said; a text document then draws them so.
TEST(RichTextColoursTest, ForcesTheTextColourOnTextElementsAndTheLinkColourOnLinks)
{
    EXPECT_EQ(RichTextFilter::colorName(QColor(0xAB, 0xCD, 0xEF)), u"#abcdef"_s);
    const QString out = RichTextFilter::sanitize(
        u"<p><font color=\"red\">f</font><strong>s</strong><em>e</em><b>b</b><i>i</i><u>u</u></p>"
        "<div>d</div><ul><li>l</li></ul><a href=\"https://x.example\" style=\"color:blue\">a</a>"_s,
        options());
    // The space after the tag name matters: "<u " does not match "<ul", and "<b " matches no
    // longer name. It also means that the tag must carry an attribute to be found at all.
    for (const QString &tag : {u"p"_s, u"font"_s, u"strong"_s, u"em"_s, u"b"_s, u"i"_s, u"u"_s, u"div"_s, u"li"_s}) {
        const qsizetype at = out.indexOf(u"<"_s + tag + u" "_s);
        ASSERT_GE(at, 0) << tag.toStdString() << " in " << out.toStdString();
        // Cuts out the opening tag without its ">", so the colour has to stand in this very tag
        // and not in a neighbour.
        const QString open = out.mid(at, out.indexOf(u'>', at) - at);
        EXPECT_TRUE(open.contains(u"#1a4a40"_s)) << open.toStdString();
    }
    EXPECT_FALSE(out.contains(u"blue"_s));
    // The quotes limit the search to the old value of the font tag's attribute.
    EXPECT_FALSE(out.contains(u"\"red\""_s));

    QTextDocument document;
    document.setHtml(out);
    // The first fragment of the first block is the "f" from the font tag, which asked for red, so
    // its drawn colour shows that the forced one wins.
    const QTextBlock first = document.begin();
    const QTextFragment fragment = first.begin().fragment();
    EXPECT_EQ(fragment.charFormat().foreground().color(), QColor(0x1A, 0x4A, 0x40));
}

// Images outside tables become blocks of their own, loaded through the media provider; the text around them keeps
// its order.
TEST(RichTextBlocksTest, CutsImagesOutOfTheTextAndLoadsThemThroughTheMediaProvider)
{
    const QList<RichTextFilter::Block> blocks =
        RichTextFilter::blocks(u"<p>before <img src=\"/media/1/fig_7.png\"> after</p>"_s, options());
    // The image cuts the paragraph in two: the text before it, the image itself and the text after
    // it.
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks.at(0).kind, RichTextFilter::Block::Kind::Text);
    EXPECT_TRUE(blocks.at(0).html.contains(u"before"_s));
    EXPECT_EQ(blocks.at(1).kind, RichTextFilter::Block::Kind::Image);
    EXPECT_EQ(blocks.at(1).source, QUrl(u"image://media/1/fig_7.png"_s));
    EXPECT_TRUE(blocks.at(2).html.contains(u"after"_s));
    // Once the script is gone only blanks are left, and these give no block at all instead of an
    // empty one.
    EXPECT_TRUE(RichTextFilter::blocks(u"<script>x</script>  "_s, options()).isEmpty());
}
} // namespace
