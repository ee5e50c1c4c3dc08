/*
 * Loads small question bodies into a real web view and checks how the page's own script treats
 * selections, highlight marks, tables, clicks and media. Tests push JavaScript in through run()
 * and see the effect two ways: as the string the script returns, or as a JSON event the page posts
 * on the channel. Posted events collect in one queue that next() drains from the front, so the
 * order of clicks and next() calls matters. load() has to succeed before a script can find the
 * page's elements and its window functions.
 */
#include "core/ui/web/web_surface.h"
#include "features/qbank/models/quiz_zone_html.h"

#include <QQuickItem>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/qml_rig.h"
#include "support/wait_for.h"

namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The page script in the document the app builds, in a web view of an offscreen window: what it posts on the
// channel, and what it does to the page.
class QuizPageScriptTest : public ::testing::Test {
protected:
    // The channel is registered and the listener connected before a test loads its page, so an
    // event posted while the page starts up is queued too. A failed ASSERT here keeps the test
    // body from running with a null surface.
    void SetUp() override
    {
        rig.start();
        QQuickItem *view = rig.load(QUrl(u"qrc:/Torvane/core/ui/web/AppWebView.qml"_s));
        ASSERT_TRUE(view);
        surface = qobject_cast<WebSurface *>(view->property("surface").value<QObject *>());
        ASSERT_TRUE(surface);
        ASSERT_TRUE(surface->addChannel(u"FluxkitChannel"_s));
        QObject::connect(surface, &WebSurface::messageReceived, [this](const QString &, const QString &text) {
            // Parsing without exceptions turns malformed text into a discarded value, which is no
            // object, so both checks below skip it. Height and wheel messages stay out of the
            // queue because they would upset the tests that expect it to be empty.
            const Json message = Json::parse(text.toStdString(), nullptr, false);
            if (message.is_object() && message.value("type", "") != "height" && message.value("type", "") != "wheel")
                events.push_back(message);
            if (message.is_object() && message.value("type", "") == "height")
                ++heights;
        });
    }

    bool load(const QString &body, const QList<PageHighlight> &highlights = {})
    {
        // The spy must exist before loadHtml(), or a page that finishes quickly would go unnoticed
        // and the wait would run its full 30 seconds.
        QSignalSpy finished(surface, &WebSurface::pageFinished);
        const QString doc =
            QuizZonePage::_buildDocument(body, highlights, false, 3, 1.0, 400, kBase, QuizZonePage::pageScript());
        // The base address gives the page an origin, so a click on /media/3/figure1.png can report
        // a full address although the HTML came from a string.
        surface->loadHtml(doc, QUrl(kBase + u'/'));
        return waitUntil([&] { return finished.count() > 0; }, 30s);
    }

    QString run(const QString &script)
    {
        // A script error or a missing result fails the test but does not stop it; with no result
        // the caller gets an empty string. Scripts run just for their effect end in '' so that
        // they return a plain string.
        const std::optional<WebScriptResult> r = waitFor(surface->runScript(script), 20s);
        EXPECT_TRUE(r && r->ok) << qPrintable(r ? r->error : u"no result"_s);
        return r ? r->value.toString() : QString();
    }

    // Waits for the next event of this type and takes it (with the events before it).
    std::optional<Json> next(const char *type)
    {
        std::optional<Json> found;
        waitUntil(
            [&] {
                // The oldest match is taken. With hlClick, openImage and openUrl queued,
                // next("openImage") leaves just openUrl, so a check of the queue right after
                // next() speaks of later events.
                for (size_t i = 0; i < events.size(); ++i) {
                    if (events[i].value("type", "") == type) {
                        found = events[i];
                        events.erase(events.begin(), events.begin() + qsizetype(i) + 1);
                        return true;
                    }
                }
                return false;
            },
            10s);
        // Empty after 10 seconds without a match; the queue then keeps what it had.
        return found;
    }

    const QString kBase = u"https://study.example.com"_s;
    QmlRig rig{QSize(480, 720)};
    WebSurface *surface = nullptr;
    std::vector<Json> events;
    int heights = 0;
};

TEST_F(QuizPageScriptTest, OffersASelectionAcrossTextNodesByItsOffsets)
{
    ASSERT_TRUE(load(u"<p>Hello <b>bold</b> world</p>"_s));
    // From "He|llo " to " wo|rld": 2 .. 6 + 4 + 3.
    run(u"(function(){var p=document.querySelector('#content p');var r=document.createRange();"
        "r.setStart(p.firstChild,2);r.setEnd(p.lastChild,3);var s=getSelection();s.removeAllRanges();s.addRange(r);"
        "document.dispatchEvent(new MouseEvent('mouseup',{bubbles:true}));return '';})()"_s);
    // Setting a range from script is no mouse action, so the mouseup was sent by hand. The end
    // offset is exclusive: 13 - 2 gives the 11 characters of the text, 4 + 4 + 3 from the three
    // text nodes.
    const std::optional<Json> selected = next("selected");
    ASSERT_TRUE(selected);
    EXPECT_EQ((*selected)["text"], "llo bold wo");
    EXPECT_EQ((*selected)["start"], 2);
    EXPECT_EQ((*selected)["end"], 13);

    // The same selection is not offered twice; a cleared one is reported.
    run(u"getSelection().removeAllRanges(); ''"_s);
    // No mouse event is sent this time; losing the selection must be enough for the page to post.
    EXPECT_TRUE(next("selClear"));
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const Json &e) { return e["type"] == "selected"; }));
}

TEST_F(QuizPageScriptTest, MarksAcrossElementsAndRemovesAndRenamesMarks)
{
    ASSERT_TRUE(load(u"<p>Hello <b>bold</b> world</p>"_s));
    // The range touches three text nodes, at 0 to 6, 6 to 10 and 10 to 16, and the result counts
    // one mark for each part.
    EXPECT_EQ(run(u"String(window._applyMark('h1', 2, 13, 'green'))"_s), u"3"_s);
    EXPECT_EQ(
        run(u"Array.from(document.querySelectorAll('mark[data-hl-id=\"h1\"]')).map(m=>m.textContent).join('|')"_s),
        u"llo |bold| wo"_s);
    EXPECT_EQ(run(u"document.querySelector('mark').className"_s), u"hl-green"_s);

    run(u"window._renameHlMark('h1', '99'); ''"_s);
    // The three parts share one id, so a rename has to reach them all; the count would be lower if
    // one had kept h1.
    EXPECT_EQ(run(u"String(document.querySelectorAll('mark[data-hl-id=\"99\"]').length)"_s), u"3"_s);

    run(u"window._deleteHlMark('99'); ''"_s);
    EXPECT_EQ(run(u"String(document.querySelectorAll('mark').length)"_s), u"0"_s);
    // The text nodes are whole again: "Hello ", "bold", " world".
    EXPECT_EQ(run(u"String(document.querySelector('#content p').childNodes.length)"_s), u"3"_s);
    // Marking had split this node into "He" and "llo ". Had the pieces not been joined, the first
    // node would read "He".
    EXPECT_EQ(run(u"document.querySelector('#content p').firstChild.nodeValue"_s), u"Hello "_s);

    // The live selection wins over the requested offsets when it is about as long.
    run(u"(function(){var p=document.querySelector('#content p');var r=document.createRange();"
        "r.setStart(p.firstChild,0);r.setEnd(p.firstChild,5);getSelection().removeAllRanges();"
        "getSelection().addRange(r);return '';})()"_s);
    // The selection runs from 0 to 5 and the request from 1 to 5, so the lengths are 5 and 4. The
    // script returns the offsets it used as text, which _decodeJsMap() turns into a map.
    const std::optional<QVariantMap> used =
        QuizZonePage::_decodeJsMap(run(u"window._applyMarkPreferSelection('t', 1, 5, 'pink')"_s));
    ASSERT_TRUE(used);
    EXPECT_EQ(used->value(u"start"_s).toInt(), 0);
    EXPECT_EQ(used->value(u"end"_s).toInt(), 5);
}

TEST_F(QuizPageScriptTest, RestoresLongestFirstNestedAtTheFirstOccurrence)
{
    // The short text comes first in the list, so the nesting checked below cannot come from list
    // order. The second entry has a doubled blank and other letter case than the page, and must
    // still be found.
    const QList<PageHighlight> saved{{u"s"_s, u"artery"_s, u"blue"_s},
                                     {u"l"_s, u"renal  ARTERY stenosis"_s, u"yellow"_s},
                                     {u"n"_s, u"nowhere in the page"_s, u"green"_s}};
    ASSERT_TRUE(load(u"<p>The renal artery stenosis causes hypertension.</p><p>Another artery.</p>"_s, saved));
    // The longer one first; the shorter inside it, at its first occurrence; a text found nowhere makes nothing.
    EXPECT_EQ(run(u"document.querySelector('mark[data-hl-id=\"l\"]').textContent"_s), u"renal artery stenosis"_s);
    // The parent check also rules out the "artery" of the second paragraph, which lies outside
    // mark l.
    EXPECT_EQ(run(u"document.querySelector('mark[data-hl-id=\"s\"]').parentElement.dataset.hlId"_s), u"l"_s);
    EXPECT_EQ(run(u"String(document.querySelectorAll('mark').length)"_s), u"2"_s);

    // Restoring again adds nothing that is there.
    run(u"window._restoreHighlights([{id:'l',text:'renal artery stenosis',color:'yellow'},"
        "{id:'h',text:'hypertension',color:'pink'}]); ''"_s);
    // l has its mark already, h is new, and s stays although this list omits it: three in all.
    EXPECT_EQ(run(u"String(document.querySelectorAll('mark').length)"_s), u"3"_s);
    EXPECT_EQ(run(u"document.querySelector('mark[data-hl-id=\"h\"]').className"_s), u"hl-pink"_s);
}

TEST_F(QuizPageScriptTest, WrapsTablesAndMarksTheWideOnes)
{
    // The first table fits the 480 pixel wide window, the second is forced to 1400 pixels, and the
    // third carries the FIGURE class that exempts it from wrapping.
    ASSERT_TRUE(load(u"<table id='narrow'><tr><th>A</th><td>1</td></tr></table>"
                     "<table id='wide'><tr><td><div style='width:1400px'>wide</div></td></tr></table>"
                     "<table class='FIGURE' id='figure'><tr><td class='FIGURE-COL1'>f</td></tr></table>"_s));
    EXPECT_EQ(run(u"document.getElementById('narrow').parentElement.className"_s), u"table-scroll"_s);
    EXPECT_EQ(run(u"document.getElementById('wide').parentElement.className"_s), u"table-scroll is-wide"_s);
    EXPECT_EQ(run(u"document.getElementById('figure').parentElement.id"_s), u"content"_s);
    // Wrapping again changes nothing.
    run(u"window._wrapTables(); ''"_s);
    // One wrapper each for narrow and wide; a second pass that wrapped them again would raise the
    // count.
    EXPECT_EQ(run(u"String(document.querySelectorAll('.table-scroll').length)"_s), u"2"_s);
}

TEST_F(QuizPageScriptTest, ReportsMarkImageAndLinkClicks)
{
    ASSERT_TRUE(
        load(u"<p><mark class='hl-yellow' data-hl-id='tmp_1' data-hl-color='yellow'>saving</mark> "
             "<mark class='hl-blue' data-hl-id='42' data-hl-color='blue'>saved</mark></p>"
             "<img id='media' src='/media/3/figure1.png'><img id='inline' src='data:image/gif;base64,R0lGOD'>"
             "<a id='anchor' href='#top'>top</a><a id='out' href='https://other.example.org/x'><b>out</b></a>"_s));
    run(u"document.querySelector('[data-hl-id=tmp_1]').click(); document.querySelector('[data-hl-id=\"42\"]').click();"
        "''"_s);
    // The temporary mark is clicked first: had it posted an hlClick, next() would return that one
    // and the id would be tmp_1.
    const std::optional<Json> mark = next("hlClick");
    ASSERT_TRUE(mark);
    EXPECT_EQ((*mark)["id"], "42");
    EXPECT_EQ((*mark)["color"], "blue");
    EXPECT_TRUE(events.empty()) << "a temporary mark posted something";

    // A media image reports its media address; an inline one nothing; an anchor stays in the page.
    run(u"document.getElementById('inline').click(); document.getElementById('anchor').click();"
        "document.getElementById('media').click(); ''"_s);
    // The inline image was clicked before the media one, so an openImage from it would be found
    // first and its address would not match.
    const std::optional<Json> image = next("openImage");
    ASSERT_TRUE(image);
    EXPECT_EQ((*image)["url"], "https://study.example.com/media/3/figure1.png");
    EXPECT_TRUE(events.empty());

    // The click lands on the b element inside the link, so the page has to find the enclosing a
    // element to get the address.
    run(u"document.querySelector('#out b').click(); ''"_s);
    const std::optional<Json> link = next("openUrl");
    ASSERT_TRUE(link);
    EXPECT_EQ((*link)["url"], "https://other.example.org/x");

    // The right click on an image is its long press.
    run(u"document.getElementById('media').dispatchEvent(new MouseEvent('contextmenu',{bubbles:true,cancelable:true}));"
        "''"_s);
    const std::optional<Json> save = next("saveMedia");
    ASSERT_TRUE(save);
    EXPECT_EQ((*save)["url"], "https://study.example.com/media/3/figure1.png");
    EXPECT_EQ((*save)["mediaType"], "image");
}

TEST_F(QuizPageScriptTest, HandsInMediaAndMarksFailuresAndSwapsContent)
{
    // The body names the pictures relatively; the checks below show that the page knows them under
    // /media/3/, the form both calls use.
    ASSERT_TRUE(load(u"<img id='a' src='figure1.png'><img id='b' src='figure2.png'>"_s));
    // jsString() makes the address a JavaScript literal, quotes included, so it is spliced into
    // the call without quotes. In the first argument %31 is the encoded digit 1, so figure%31.png
    // stands for figure1.png.
    const QString gif = QuizZonePage::kPlaceholderGif;
    run(u"window._setMediaSrc('https://study.example.com/media/3/figure%31.png', "_s + WebSurface::jsString(gif) +
        u"); window._markMediaFailed(['https://study.example.com/media/3/figure1.png', "
        "'https://study.example.com/media/3/figure2.png']); ''"_s);
    // An address matches also URI-decoded; a ready image is never marked failed.
    EXPECT_EQ(run(u"document.getElementById('a').getAttribute('data-media-ready')"_s), u"1"_s);
    // Both addresses were reported as failed, but this image was ready before that. An absent
    // attribute reads as null, which String() turns into text.
    EXPECT_EQ(run(u"String(document.getElementById('a').getAttribute('data-media-failed'))"_s), u"null"_s);
    EXPECT_EQ(run(u"document.getElementById('b').getAttribute('data-media-failed')"_s), u"1"_s);
    EXPECT_EQ(run(u"document.getElementById('b').alt"_s), u"Image unavailable"_s);
    EXPECT_EQ(run(u"document.getElementById('b').getAttribute('data-orig-src')"_s),
              u"https://study.example.com/media/3/figure2.png"_s);

    // One call replaces the body, restores the highlights passed with it and wraps the new table,
    // with no page load in between.
    EXPECT_EQ(
        run(u"String(window._swapContent('<p>Next question about the aorta</p><table><tr><td>x</td></tr></table>',"
            "[{id:'9',text:'aorta',color:'green'}]))"_s),
        u"true"_s);
    EXPECT_EQ(
        run(u"document.querySelector('mark').textContent + '|' + document.querySelectorAll('.table-scroll').length"_s),
        u"aorta|1"_s);
    // The two pictures of the old body must be gone, not merely followed by the new content.
    EXPECT_EQ(run(u"String(document.querySelectorAll('img').length)"_s), u"0"_s);
}
} // namespace
