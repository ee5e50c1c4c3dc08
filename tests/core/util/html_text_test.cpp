/*
 * Converts HTML fragments to plain and comparable text, and checks the memo table that both
 * conversions share. The table is state of the whole process, so the fixtures clear it before each
 * test and the size checks can count from zero. The conversion cases call each function twice, to
 * cover a fresh answer and a remembered one. The cache tests then cover what makes an entry, the
 * bound of 500, and callers on several threads.
 */
#include "core/util/html_text.h"

#include <QList>
#include <QMutex>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace {

// One input with its two expected texts. They differ where an image occurs: plain text shows it as
// [image], comparable text leaves it out.
struct Conversion {
    const char *name;
    QString html;
    QString plain;
    QString comparable;
};

// GoogleTest finds this overload through the argument's namespace and uses it when it describes a
// parameter; otherwise it would fall back to dumping the object's bytes.
void PrintTo(const Conversion &c, std::ostream *os)
{
    *os << c.name;
}

class HtmlTextConversionTest : public ::testing::TestWithParam<Conversion> {
protected:
    // Without this, an entry left by an earlier case could answer the first calls, and they would
    // no longer test the conversion itself.
    void SetUp() override { HtmlText::clearCacheForTesting(); }
};

TEST_P(HtmlTextConversionTest, GivesPlainAndComparableText)
{
    const Conversion &c = GetParam();
    EXPECT_EQ(HtmlText::toPlain(c.html), c.plain);
    EXPECT_EQ(HtmlText::toComparable(c.html), c.comparable);
    // A memoised answer is the same as a fresh one.
    EXPECT_EQ(HtmlText::toPlain(c.html), c.plain);
    EXPECT_EQ(HtmlText::toComparable(c.html), c.comparable);
}

// For fragments whose plain and comparable texts are equal, which holds as long as no image is
// converted.
Conversion same(const char *name, const char16_t *html, const char16_t *text)
{
    return {name, QString::fromUtf16(html), QString::fromUtf16(text), QString::fromUtf16(text)};
}

// The lambda at the end makes the case name part of the test name, so each name must be unique and
// consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlTextConversionTest,
    ::testing::Values(
        same("Empty", u"", u""), same("ParagraphEndsBecomeSpaces", u"<p>A</p><p>B</p>", u"A B"),
        same("BreakBecomesSpace", u"A<br>B", u"A B"), same("ClosedBreakBecomesSpace", u"A<br/>B", u"A B"),
        same("UpperCaseBreakWithSpace", u"A<BR />B", u"A B"),
        // Only a bare break matches; gumbo still drops the tag itself, so the words join.
        same("BreakWithAttributeIsNotASpace", u"A<br class=x>B", u"AB"),
        same("ClosingTagWithSpaceBeforeBracket", u"<div>A</div >B", u"A B"),
        same("HeadingsAndListItems", u"<h2>Title</h2><ul><li>one</li><li>two</li></ul>", u"Title one two"),
        // Row ends become spaces, cell ends do not.
        same("TableRowsAndCells", u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", u"ab c"),
        Conversion{"ImageUpperCase", QStringLiteral("x<IMG src=a.png>y"), QStringLiteral("x[image]y"),
                   QStringLiteral("xy")},
        Conversion{"ImagesAmongParagraphs", QStringLiteral("<p>See <img src=\"a.png\" alt=\"\"/></p><p><img src=b>"),
                   QStringLiteral("See [image] [image]"), QStringLiteral("See")},
        same("NoBreakSpacesTrimmed", u"&nbsp;&nbsp;Cell&nbsp;", u"Cell"),
        same("LiteralNoBreakSpaceBetweenWords", u"a\u00A0b", u"a b"),
        same("LoneLineBreakInParagraphStays", u"<p>first\nsecond</p>", u"first\nsecond"),
        same("LineBreakWithIndentCollapses", u"<p>first\n    second</p>", u"first second"),
        same("UnicodeSpaceRunCollapses", u"a\u2003\u2003b\u3000\tc", u"a b c"),
        same("EscapedBreakStaysText", u"a&lt;br&gt;b", u"a<br>b"),
        same("EscapedImageStaysText", u"&lt;img src=x&gt;", u"<img src=x>"),
        same("NamedAndNumericReferences", u"Tom &amp; Jerry &eacute;t&eacute; &#8212; &#x2014;",
             u"Tom & Jerry \u00E9t\u00E9 \u2014 \u2014"),
        same("LessThanInText", u"5 < 6 and 7 > 3", u"5 < 6 and 7 > 3"),
        // Script and style contents are text nodes of the fragment, so they are kept.
        same("ScriptTextIsKept", u"a<script>var x = 1;</script>b", u"avar x = 1;b"),
        same("StyleTextIsKept", u"<style>p { color: red }</style>Body", u"p { color: red }Body"),
        same("CommentsDropped", u"a<!-- hidden -->b", u"ab"), same("OnlyTags", u"<p></p><div><br></div>", u""),
        same("NestedInlineMarkup", u"<p><b>Bold</b> and <i>it<u>alic</u></i></p>", u"Bold and italic")),
    [](const ::testing::TestParamInfo<Conversion> &info) { return std::string(info.param.name); });

class HtmlTextCacheTest : public ::testing::Test {
protected:
    void SetUp() override { HtmlText::clearCacheForTesting(); }
    // Leaves an empty table to whatever test runs next in the same process.
    void TearDown() override { HtmlText::clearCacheForTesting(); }
};

TEST_F(HtmlTextCacheTest, PlainAndComparableOfOneFragmentAreTwoEntries)
{
    const QString html = QStringLiteral("<p>a<img src=x>b</p>");
    EXPECT_EQ(HtmlText::toPlain(html), QStringLiteral("a[image]b"));
    EXPECT_EQ(HtmlText::toComparable(html), QStringLiteral("ab"));
    // The kind of text is part of what identifies an entry; if the fragment alone did, the second
    // call would return "a[image]b" for the comparable text.
    EXPECT_EQ(HtmlText::cacheSizeForTesting(), 2);
    HtmlText::toPlain(html);
    HtmlText::toComparable(html);
    EXPECT_EQ(HtmlText::cacheSizeForTesting(), 2);
}

TEST_F(HtmlTextCacheTest, EmptyFragmentIsNotCached)
{
    EXPECT_EQ(HtmlText::toPlain(QString()), QString());
    EXPECT_EQ(HtmlText::toComparable(QStringLiteral("")), QString());
    // Neither a null nor an empty string takes a slot in the table.
    EXPECT_EQ(HtmlText::cacheSizeForTesting(), 0);
}

TEST_F(HtmlTextCacheTest, TableIsEmptiedWholeWhenItReachesFiveHundred)
{
    // Fills the table exactly to the bound with distinct fragments, items 0 to 499, using one of
    // the two conversions so that each fragment gives one entry.
    for (int i = 0; i < 500; ++i)
        HtmlText::toPlain(QStringLiteral("<p>item %1</p>").arg(i));
    EXPECT_EQ(HtmlText::cacheSizeForTesting(), 500);

    // A repeat is a hit and does not count against the bound.
    EXPECT_EQ(HtmlText::toPlain(QStringLiteral("<p>item 7</p>")), QStringLiteral("item 7"));
    EXPECT_EQ(HtmlText::cacheSizeForTesting(), 500);

    // The 501st distinct fragment finds 500 entries: the table is emptied first and the new text
    // stored after that, which leaves 1 and not 0 or 501.
    EXPECT_EQ(HtmlText::toPlain(QStringLiteral("<p>item 500</p>")), QStringLiteral("item 500"));
    EXPECT_EQ(HtmlText::cacheSizeForTesting(), 1);
    // The one entry left is the newest: converting it again adds nothing.
    HtmlText::toPlain(QStringLiteral("<p>item 500</p>"));
    EXPECT_EQ(HtmlText::cacheSizeForTesting(), 1);
}

TEST_F(HtmlTextCacheTest, ConcurrentCallersGetCorrectTextsAcrossTableResets)
{
    // More distinct fragments than the bound, so the table is emptied while other threads read and write it.
    constexpr int kFragments = 1300;
    // Three rounds of 1300 give 3900 jobs. Each job asks for two texts, so there are 2600 distinct
    // entries against a bound of 500, and the later rounds ask again for fragments that may have
    // been dropped.
    QList<int> jobs;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < kFragments; ++i)
            jobs.append(i);

    QThreadPool pool;
    pool.setMaxThreadCount(8);
    QMutex failuresMutex;
    QStringList failures;
    // The lambda may capture locals by reference because blockingMap returns after the last job
    // has ended.
    QtConcurrent::blockingMap(&pool, jobs, [&](int i) {
        const QString html = QStringLiteral("<p>row&nbsp;%1</p><p><img src=%1.png> &amp;</p>").arg(i);
        const QString plain = HtmlText::toPlain(html);
        const QString comparable = HtmlText::toComparable(html);
        // For i = 5 the paragraph end, the image and the space before the ampersand give "row 5
        // [image] &". Without the image, the two spaces around it collapse into one: "row 5 &".
        const QString wantPlain = QStringLiteral("row %1 [image] &").arg(i);
        const QString wantComparable = QStringLiteral("row %1 &").arg(i);
        if (plain != wantPlain || comparable != wantComparable) {
            // Workers append under the lock, and the test thread reads the list without it once
            // the map has returned.
            const QMutexLocker lock(&failuresMutex);
            failures.append(plain % QStringLiteral(" | ") % comparable);
        }
    });
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    // An emptied table gets the new entry straight away, so at least one remains whatever order
    // the threads ran in.
    EXPECT_GE(HtmlText::cacheSizeForTesting(), 1);
    EXPECT_LE(HtmlText::cacheSizeForTesting(), 500);
}

} // namespace
