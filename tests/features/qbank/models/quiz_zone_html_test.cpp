#include "features/qbank/models/quiz_zone_html.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/case_table.h"

namespace {
using namespace Qt::StringLiterals;

const QString kBase = u"https://study.example.com"_s;

struct BodyCase {
    const char *name;
    QString html;
    QString expected;
};

const BodyCase kBodyCases[] = {
    {"InnerBodyOnly", u"<html><head><title>t</title></head><body class=\"x\"><p>Stem</p></body></html>"_s,
     u"<p>Stem</p>"_s},
    {"FragmentLosesItsHeadBlock", u"<head><script>x()</script></head><p>Stem</p>"_s, u"<p>Stem</p>"_s},
    {"StyleBlocksGo", u"<style>p{color:red}</style><p>a</p>"_s, u"<p>a</p>"_s},
    {"BareMediaName", u"<a href=\"figure1.png\">f</a>"_s,
     u"<a href=\"https://study.example.com/media/3/figure1.png\">f</a>"_s},
    {"MediaPath", u"<a href='/media/9/x.png'>x</a>"_s, u"<a href='https://study.example.com/media/9/x.png'>x</a>"_s},
    {"RootRelative", u"<a href=\"/pages/lab\">l</a>"_s, u"<a href=\"https://study.example.com/pages/lab\">l</a>"_s},
    {"ProtocolRelativeStays", u"<a href=\"//cdn.example.org/x\">c</a>"_s, u"<a href=\"//cdn.example.org/x\">c</a>"_s},
    {"OtherRelativeStays", u"<a href=\"sub/page.html\">s</a>"_s, u"<a href=\"sub/page.html\">s</a>"_s},
    {"ExhibitListStays", u"<a href=\"12,34\">Exhibit</a>"_s, u"<a href=\"12,34\">Exhibit</a>"_s},
    {"SingleNumberIsAMediaName", u"<a href=\"5\">5</a>"_s, u"<a href=\"https://study.example.com/media/3/5\">5</a>"_s},
    {"AbsoluteDataMailTelAnchorStay",
     u"<a href=\"https://x.org/a\">a</a><a href=\"mailto:a@b.c\">m</a><a href=\"tel:123\">t</a><a href=\"#n\">n</a>"
     "<img src=\"data:image/png;base64,AA\">"_s,
     u"<a href=\"https://x.org/a\">a</a><a href=\"mailto:a@b.c\">m</a><a href=\"tel:123\">t</a><a href=\"#n\">n</a>"
     "<img src=\"data:image/png;base64,AA\">"_s},
    {"SpacedAttributeIsNotRewritten", u"<a href = \"x.png\">x</a>"_s, u"<a href = \"x.png\">x</a>"_s},
    {"ColourOnlyStyleGoes", u"<span style=\"color: red\">r</span>"_s, u"<span >r</span>"_s},
    {"ColourAndWeightKeepsWeight", u"<b style=\"color:#f00; font-weight: 700\">b</b>"_s,
     u"<b style=\"font-weight: 700\">b</b>"_s},
    {"BackgroundColourStays", u"<td style=\"background-color:#eee;color:red\">c</td>"_s,
     u"<td style=\"background-color:#eee\">c</td>"_s},
    {"TextFillAndShadowGo", u"<p style='-webkit-text-fill-color:red;text-shadow:1px 1px red;margin:0'>p</p>"_s,
     u"<p style='margin:0'>p</p>"_s},
    {"ColourAttributesGo", u"<font color=\"#ff0000\" size=2>f</font><font color=red>g</font>"_s,
     u"<font size=2>f</font><font>g</font>"_s},
    {"TextAboutColourStays", u"<p>the color = red</p>"_s, u"<p>the color = red</p>"_s},
};

std::ostream &operator<<(std::ostream &out, const BodyCase &c)
{
    return out << c.name;
}

class BodyPreparationTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyPreparationTest, RewritesTheZoneIntoThePageBody)
{
    EXPECT_EQ(QuizZonePage::_prepareBodyHtml(GetParam().html, 3, kBase), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BodyPreparationTest, ::testing::ValuesIn(kBodyCases), caseName);

TEST(QuizZonePageTest, TurnsMediaImagesIntoPlaceholdersWithTheirAddress)
{
    const QString body =
        QuizZonePage::_prepareBodyHtml(u"<img width=\"300\" src=\"figure1.png\" height=200 alt=\"f\">"_s, 3, kBase);
    EXPECT_EQ(body, u"<img data-media-src=\"https://study.example.com/media/3/figure1.png\" src=\""_s +
                        QuizZonePage::kPlaceholderGif + u"\" alt=\"f\">"_s);

    // Not media, a data address, an empty source: the image loads by itself.
    for (const QString &tag : {u"<img src=\"https://x.org/a.png\" width=\"3\">"_s,
                               u"<img src=\"data:image/png;base64,AA\">"_s, u"<img src=\" \">"_s, u"<img alt=x>"_s})
        EXPECT_EQ(QuizZonePage::_tagMediaImages(tag), tag);
    // An address already kept is not written twice; data-src is no source.
    EXPECT_EQ(QuizZonePage::_tagMediaImages(u"<img data-media-src='u' src='https://h/media/1/a.png'>"_s),
              u"<img data-media-src='u' src='"_s + QuizZonePage::kPlaceholderGif + u"'>"_s);
    EXPECT_EQ(QuizZonePage::_tagMediaImages(u"<img data-src=\"/media/1/a.png\">"_s),
              u"<img data-src=\"/media/1/a.png\">"_s);
}

TEST(QuizZonePageTest, ScalesFontSizesWithinTheirBounds)
{
    EXPECT_EQ(QuizZonePage::fontSizes(1.0), (QuizZonePage::FontSizes{15, 14, 13}));
    EXPECT_EQ(QuizZonePage::fontSizes(0.8), (QuizZonePage::FontSizes{12, 11, 11}));
    EXPECT_EQ(QuizZonePage::fontSizes(2.5), (QuizZonePage::FontSizes{36, 34, 32}));
    // Halves round away from zero: 15 x 1.1 = 16.5.
    EXPECT_EQ(QuizZonePage::fontSizes(1.1).body, 17);
}

TEST(QuizZonePageTest, BuildsTheDocumentForThemeScaleAndHighlights)
{
    const QList<PageHighlight> hl{{u"7"_s, u"</script><b>x"_s, u"green"_s}};
    const QString light =
        QuizZonePage::_buildDocument(u"<p>Stem</p>"_s, hl, false, 3, 1.0, 412.6, kBase, u"var _HL = /*@HL@*/[];"_s);
    EXPECT_TRUE(light.startsWith(u"<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"UTF-8\">"_s));
    EXPECT_TRUE(light.contains(u"<div id=\"content\"><p>Stem</p></div><script>"_s));
    EXPECT_TRUE(light.contains(u"font-size:15px"_s));
    EXPECT_TRUE(light.contains(u"max-height:413px"_s));
    EXPECT_TRUE(light.contains(u"background:#ffffff"_s));
    // No text of a highlight can end the script element.
    EXPECT_TRUE(
        light.contains(u"var _HL = [{\"id\":\"7\",\"text\":\"\\u003c/script>\\u003cb>x\",\"color\":\"green\"}];"_s));
    EXPECT_EQ(light.count(u"</script>"_s), 1);

    const QString dark = QuizZonePage::_buildDocument(u"<p>Stem</p>"_s, {}, true, 3, 2.5, 400, kBase, QString());
    EXPECT_TRUE(dark.contains(u"<html lang=\"en\" class=\"dark\">"_s));
    EXPECT_TRUE(dark.contains(u"background:#1C2B2A"_s));
    EXPECT_TRUE(dark.contains(u"font-size:36px"_s));
    EXPECT_TRUE(dark.contains(u"td{font-size:34px"_s));
}

TEST(QuizZonePageTest, ThePageScriptIsAResourceWithTheHighlightSlot)
{
    const QString script = QuizZonePage::pageScript();
    EXPECT_TRUE(script.contains(u"var _HL = /*@HL@*/[];"_s));
    EXPECT_TRUE(script.contains(u"window._swapContent"_s));
}

TEST(QuizZonePageTest, EstimatesTheFirstHeight)
{
    EXPECT_DOUBLE_EQ(QuizZonePage::estimateHeight(QString(), 1.0), 58.5);
    EXPECT_DOUBLE_EQ(QuizZonePage::estimateHeight(u"<IMG src=x>"_s, 1.0), 178.5);
    EXPECT_DOUBLE_EQ(QuizZonePage::estimateHeight(QString(5000, u'a'), 1.0), 520);
    // Styles and scripts do not count; tags count as one space: 47 characters are two lines.
    EXPECT_DOUBLE_EQ(QuizZonePage::estimateHeight(u"<style>p{}</style><script>x</script>"_s + QString(47, u'a'), 1.0),
                     58.5);
    EXPECT_DOUBLE_EQ(QuizZonePage::estimateHeight(QString(93, u'a'), 1.0), 15 * 1.55 * 3 + 12);
    EXPECT_DOUBLE_EQ(QuizZonePage::estimateHeight(QString(), 0.1), 40);
}

TEST(QuizZonePageTest, ListsOnlyUsableHighlightsForThePage)
{
    const QVariantList saved{
        QVariantMap{{u"id"_s, 12}, {u"selected_text"_s, u"renal artery"_s}, {u"color"_s, u"BLUE"_s}},
        QVariantMap{{u"id"_s, u""_s}, {u"selected_text"_s, u"no id"_s}},
        QVariantMap{{u"id"_s, u"3"_s}, {u"selected_text"_s, u" a "_s}},
        QVariantMap{{u"id"_s, u"4"_s}, {u"selected_text"_s, u"aorta"_s}},
    };
    EXPECT_EQ(QuizZonePage::pageHighlights(saved),
              (QList<PageHighlight>{{u"12"_s, u"renal artery"_s, u"blue"_s}, {u"4"_s, u"aorta"_s, u"yellow"_s}}));
}

TEST(QuizZonePageTest, ComparesHighlightsByIdAndColourInOrder)
{
    const QVariantMap a{{u"id"_s, 1}, {u"color"_s, u"yellow"_s}, {u"selected_text"_s, u"x"_s}};
    const QVariantMap aText{{u"id"_s, u"1"_s}, {u"color"_s, u"yellow"_s}, {u"selected_text"_s, u"other"_s}};
    const QVariantMap b{{u"id"_s, 2}};
    const QVariantMap bEmpty{{u"id"_s, 2}, {u"color"_s, u""_s}};
    EXPECT_TRUE(QuizZonePage::_sameHighlights({a, b}, {aText, bEmpty}));
    EXPECT_FALSE(QuizZonePage::_sameHighlights({a, b}, {b, a}));
    EXPECT_FALSE(QuizZonePage::_sameHighlights({a}, {a, b}));
    EXPECT_FALSE(QuizZonePage::_sameHighlights({a}, {QVariantMap{{u"id"_s, 1}, {u"color"_s, u"green"_s}}}));
}

TEST(QuizZonePageTest, DecodesMapsThePageGaveBack)
{
    const QVariantMap map{{u"start"_s, 3}, {u"end"_s, 9}};
    EXPECT_EQ(QuizZonePage::_decodeJsMap(map), map);
    const std::optional<QVariantMap> once = QuizZonePage::_decodeJsMap(u"{\"start\":3,\"end\":9}"_s);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->value(u"end"_s).toInt(), 9);
    EXPECT_TRUE(QuizZonePage::_decodeJsMap(u"\"{\\\"start\\\":1,\\\"end\\\":2}\""_s));
    EXPECT_FALSE(QuizZonePage::_decodeJsMap(u"  "_s));
    EXPECT_FALSE(QuizZonePage::_decodeJsMap(u"{not json"_s));
    EXPECT_FALSE(QuizZonePage::_decodeJsMap(u"[1,2]"_s));
    EXPECT_FALSE(QuizZonePage::_decodeJsMap(42));
    EXPECT_FALSE(QuizZonePage::_decodeJsMap(QVariant()));
}

TEST(QuizZonePageTest, NamesTheImageTypeByExtension)
{
    EXPECT_EQ(QuizZonePage::_mimeForUrl(u"https://h/media/1/A.PNG?x=1"_s), u"image/png"_s);
    EXPECT_EQ(QuizZonePage::_mimeForUrl(u"https://h/media/1/a.gif"_s), u"image/gif"_s);
    EXPECT_EQ(QuizZonePage::_mimeForUrl(u"https://h/media/1/a.webp"_s), u"image/webp"_s);
    EXPECT_EQ(QuizZonePage::_mimeForUrl(u"https://h/media/1/a.svg"_s), u"image/svg+xml"_s);
    EXPECT_EQ(QuizZonePage::_mimeForUrl(u"https://h/media/1/a.jpeg"_s), u"image/jpeg"_s);
    EXPECT_EQ(QuizZonePage::_mimeForUrl(u"https://h/media/1/a.png.bin"_s), u"image/jpeg"_s);
}

struct NavCase {
    const char *name;
    const char *url;
    bool mainFrame;
    bool ownLoad;
    NavigationVerdict expected;
};

const NavCase kNavCases[] = {
    {"OwnLoad", "data:text/html,x", true, true, NavigationVerdict::Allow},
    {"BaseOriginPageAfterTheLoad", "https://study.example.com/api/x", true, false, NavigationVerdict::RefuseAndOffer},
    {"ForeignPage", "https://other.example.org/x", true, false, NavigationVerdict::RefuseAndOffer},
    {"LookAlikeHost", "https://study.example.com.other.net/x", true, false, NavigationVerdict::RefuseAndOffer},
    {"MailIsRefused", "mailto:help@example.com", true, false, NavigationVerdict::Refuse},
    {"TelephoneIsRefused", "tel:+15550100", true, false, NavigationVerdict::Refuse},
    {"DataPageIsRefused", "data:text/html,x", true, false, NavigationVerdict::Refuse},
    {"ServiceFrame", "https://study.example.com/media/1/table.html", false, false, NavigationVerdict::Allow},
    {"BlankFrame", "about:blank", false, false, NavigationVerdict::Allow},
    {"ForeignFrameSilently", "https://other.example.org/ad", false, false, NavigationVerdict::Refuse},
    {"MailFrameSilently", "mailto:a@b.c", false, false, NavigationVerdict::Refuse},
};

std::ostream &operator<<(std::ostream &out, const NavCase &c)
{
    return out << c.name;
}

class ZoneNavigationTest : public ::testing::TestWithParam<NavCase> {};

TEST_P(ZoneNavigationTest, RefusesEverythingButItsOwnLoadAndServiceFrames)
{
    const NavCase &c = GetParam();
    EXPECT_EQ(decideNavigation(QuizZonePage::navigationRule(), QUrl(QString::fromLatin1(c.url)), c.mainFrame, c.ownLoad,
                               QUrl(kBase)),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZoneNavigationTest, ::testing::ValuesIn(kNavCases), caseName);
} // namespace
