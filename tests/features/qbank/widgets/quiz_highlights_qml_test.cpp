// The colour pill, the highlights panel and the header badge drawn offscreen over a quiz state whose repository and
// pages are fakes.
#include "features/qbank/presentation/quiz_state_rig.h"

#include "support/fake_mark_target.h"
#include "support/qml_rig.h"

#include "core/ui/component_preview.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "features/qbank/qbank_screens.h"

#include <QDir>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {
// Widgets are loaded from the resources under the QML module's path, so a test names only the
// file.
QUrl widget(const QString &file)
{
    return QUrl(u"qrc:/Torvane/features/qbank/widgets/"_s + file);
}

// The order matters for tests built on this fixture: fill fetched, call open(), then load the QML
// item, because the stored highlights are asked for during open() and the items need the state it
// makes.
class QuizHighlightsQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.start();
        quiz.repository.bank = {{1, makeQuestion(1)}, {2, makeQuestion(2)}};
        // The lambda reads fetched when it is called, so a test may still fill the list after
        // SetUp, as long as it does so before open().
        quiz.repository.getHighlightsResult = [this] { return ApiResult<std::vector<Json>>::success(fetched); };
        // Every add is answered with the same id, which is enough while a test saves no more than
        // one highlight.
        quiz.repository.addHighlightResult = [] { return ApiResult<QString>::success(u"901"_s); };
        quiz.repository.deleteHighlightResult = [] { return ApiResult<bool>::success(true); };
    }

    void TearDown() override
    {
        // A test that never calls open() has no state and nothing to wait for. Otherwise running
        // work must end first, so that no answer arrives while the fakes are being destroyed.
        if (quiz.state) {
            EXPECT_TRUE(waitUntil([&] { return hl().running() == 0; }));
        }
    }

    // Makes a quiz of questions 1 and 2 with the first one shown, and returns only when its stored
    // highlights have arrived.
    QuizHighlights &open()
    {
        quiz.make(QuizStateRig::args({1, 2}));
        EXPECT_TRUE(quiz.shows(1));
        hl().attachZone(u"question"_s, &page);
        // Both conditions are needed: the first says that question 1 was fetched, the second that
        // no highlight work is still under way when the test goes on.
        EXPECT_TRUE(waitUntil([&] { return hl()._hlFetched().contains(1) && hl().running() == 0; }));
        return hl();
    }

    // Dereferences the state, so it may be called only after open() has made it.
    QuizHighlights &hl() { return *quiz.state->highlights(); }

    // Places the pill in a plain host item, against whose size its position can be measured. Needs
    // open() first, since the host is given the highlights object at creation.
    QQuickItem *loadPill()
    {
        QQuickItem *host = rig.loadQml("import QtQuick\nimport Torvane\n"
                                       "Item {\n"
                                       "    id: host\n"
                                       "    property QuizHighlights highlights\n"
                                       "    QuizHighlightPill { highlights: host.highlights }\n"
                                       "}\n",
                                       {{u"highlights"_s, QVariant::fromValue<QObject *>(&hl())}});
        EXPECT_TRUE(host) << rig.warningText().toStdString();
        return host;
    }

    QQuickItem *item(QQuickItem *root, const char *name) { return rig.findIn(root, QString::fromLatin1(name)); }
    // Null counts as not shown, so a button that was never created and one that is hidden give the
    // same answer.
    static bool shown(QQuickItem *item) { return item && item->isVisible(); }

    // What the repository returns as stored highlights; empty unless a test fills it.
    std::vector<Json> fetched;
    QuizStateRig quiz;
    FakeMarkTarget page;
    // Declared last and so destroyed first: the window and its QML items go before the quiz state
    // and the fake page they refer to.
    QmlRig rig{QSize(600, 900)};
};

TEST_F(QuizHighlightsQmlTest, ThePillOffersFourColoursAsTabStopsPressedWithSpace)
{
    QuizHighlights &h = open();
    QQuickItem *host = loadPill();
    ASSERT_TRUE(host);
    QQuickItem *pill = item(host, "quizHighlightPill");
    ASSERT_TRUE(pill);
    EXPECT_FALSE(pill->isVisible());

    // The offsets count characters and the end is exclusive: "Stem of 1" has nine, hence 0 to 9.
    h.textSelected(1, u"question"_s, u"Stem of 1"_s, 0, 9);
    ASSERT_TRUE(waitUntil([&] { return pill->isVisible(); }));
    for (const char *name : {"quizHighlightColour_yellow", "quizHighlightColour_green", "quizHighlightColour_blue",
                             "quizHighlightColour_pink", "quizHighlightClose"})
        EXPECT_TRUE(shown(item(pill, name))) << name;
    // Nothing is stored in this test, so the selection touches no highlight and the pill has
    // nothing to remove or manage.
    EXPECT_FALSE(shown(item(pill, "quizHighlightRemove")));
    EXPECT_FALSE(shown(item(pill, "quizHighlightManage")));
    EXPECT_FALSE(shown(item(pill, "quizHighlightRemoveOne")));
    // Centred above the bottom edge.
    EXPECT_NEAR(pill->x() + pill->width() / 2, host->width() / 2, 1);
    // The lower edge of the pill lies 20 above that of the host; the tolerance of 1 leaves room
    // for rounding.
    EXPECT_NEAR(pill->y() + pill->height(), host->height() - 20, 1);

    // Focus starts on yellow by hand, so a single Tab has to land on green.
    item(pill, "quizHighlightColour_yellow")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&rig.window, Qt::Key_Tab);
    EXPECT_EQ(rig.focusedName(), u"quizHighlightColour_green"_s);
    QTest::keyClick(&rig.window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !pill->isVisible(); }));
    // The recorded calls are read only after the saving has ended and the page has been told to
    // rename its mark once.
    ASSERT_TRUE(waitUntil([&] { return hl().running() == 0 && page.count("renameMark") == 1; }));
    // The fourth argument of applyMark carries the colour, which shows that Space pressed the
    // focused button and not the first one.
    EXPECT_EQ(page.callsOf("applyMark")[0].arguments[3], u"green"_s);
    // Checked last, so that a QML warning from any step above fails the test.
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(QuizHighlightsQmlTest, TheRemoveBarAndEscape)
{
    fetched = {Json{{"id", 7}, {"zone", "question"}, {"selected_text", "Stem of"}, {"color", "pink"}}};
    QuizHighlights &h = open();
    QQuickItem *host = loadPill();
    ASSERT_TRUE(host);
    QQuickItem *pill = item(host, "quizHighlightPill");

    // Colours beside a saved highlight also offer its removal and the panel.
    h.textSelected(1, u"question"_s, u"of 1"_s, 5, 9);
    ASSERT_TRUE(waitUntil([&] { return pill->isVisible(); }));
    EXPECT_TRUE(shown(item(pill, "quizHighlightRemoveOne")));
    EXPECT_TRUE(shown(item(pill, "quizHighlightManage")));
    QTest::keyClick(&rig.window, Qt::Key_Escape);
    // The pill has to be gone before the tap below, or the next wait would be met by the old pill.
    ASSERT_TRUE(waitUntil([&] { return !pill->isVisible(); }));

    // The id arrives from the page as text, although the stored highlight has the number 7.
    h.markTapped(1, u"7"_s);
    ASSERT_TRUE(waitUntil([&] { return pill->isVisible(); }));
    EXPECT_TRUE(shown(item(pill, "quizHighlightRemove")));
    // A tapped mark turns the pill into a remove bar: the colours give way to the button that
    // deletes this highlight.
    EXPECT_FALSE(shown(item(pill, "quizHighlightColour_yellow")));
    EXPECT_EQ(item(pill, "quizHighlightClose")->property("tip").toString(), u"Close"_s);
    EXPECT_EQ(item(pill, "quizHighlightManage")->property("tip").toString(), u"Manage"_s);
    rig.click(item(pill, "quizHighlightRemove"));
    // Waits for the repository call as well as for the pill, since hiding the pill alone would not
    // prove that the highlight was deleted.
    ASSERT_TRUE(waitUntil([&] { return !pill->isVisible() && quiz.repository.count("deleteHighlight") == 1; }));
    EXPECT_EQ(quiz.state->highlightCount(), 0);
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(QuizHighlightsQmlTest, ThePanelListsPlainTextByZone)
{
    // The tags in the first text would vanish if it were drawn as rich text. One id is a number
    // and the other a string, so both forms have to be accepted.
    fetched = {Json{{"id", 7}, {"zone", "question"}, {"selected_text", "<b>renal</b> artery"}, {"color", "green"}},
               Json{{"id", "8"}, {"zone", "question"}, {"selected_text", "Stem of"}, {"color", "blue"}}};
    QuizHighlights &h = open();
    // The panel's question is set before the sheet is loaded, because the title and both lists
    // depend on it.
    h.showPanel(1);
    QQuickItem *sheet =
        rig.load(widget(u"QuizHighlightsSheet.qml"_s), {{u"highlights"_s, QVariant::fromValue<QObject *>(&h)}});
    ASSERT_TRUE(sheet) << rig.warningText().toStdString();
    EXPECT_EQ(sheet->property("title").toString(), u"2 highlights on this question"_s);
    EXPECT_DOUBLE_EQ(sheet->property("maximumHeight").toDouble(), sheet->property("windowHeight").toDouble() * 0.6);

    QQuickItem *question = item(sheet, "quizHighlightsQuestion");
    QQuickItem *explanation = item(sheet, "quizHighlightsExplanation");
    // The two sections are looked up first because names such as quizHighlightsNone are searched
    // for in each of them.
    ASSERT_TRUE(question && explanation);
    EXPECT_FALSE(shown(item(question, "quizHighlightsNone")));
    // Both stored highlights belong to the question, so only the explanation shows its line for an
    // empty list.
    EXPECT_TRUE(shown(item(explanation, "quizHighlightsNone")));
    QQuickItem *first = item(question, "quizHighlightRow");
    ASSERT_TRUE(first);
    // The text as written, never as markup.
    QQuickItem *firstText = first->childItems().value(0);
    ASSERT_TRUE(firstText);
    EXPECT_EQ(firstText->property("text").toString(), u"<b>renal</b> artery"_s);
    EXPECT_EQ(firstText->property("textFormat").toInt(), int(Qt::PlainText));

    // The signal is found by its signature in text, since it comes from the QML object and has no
    // C++ member to point at.
    QSignalSpy finished(sheet, SIGNAL(finished(QVariant)));
    rig.click(item(question, "quizHighlightRowRemove"));
    ASSERT_EQ(finished.size(), 1);
    // The sheet answers with the id of the row, here that of the first highlight, and leaves the
    // removal to whoever opened it.
    EXPECT_EQ(finished[0][0].toString(), u"7"_s);

    QSignalSpy dismissed(sheet, SIGNAL(dismissRequested()));
    // Key events go to the item with focus, so the sheet takes it before Escape is sent.
    sheet->forceActiveFocus();
    QTest::keyClick(&rig.window, Qt::Key_Escape);
    EXPECT_EQ(dismissed.size(), 1);
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(QuizHighlightsQmlTest, TheBadgeKeepsItsPlaceAndTakesNoClickAtZero)
{
    QuizHighlights &h = open();
    QQuickItem *column =
        rig.load(widget(u"QuizQuestionColumn.qml"_s), {{u"quiz"_s, QVariant::fromValue<QObject *>(quiz.state.get())}});
    ASSERT_TRUE(column) << rig.warningText().toStdString();
    // The column's own page attached itself; the marks here go to the fake page, so no web page has to load.
    h.attachZone(u"question"_s, &page);
    QQuickItem *badge = item(column, "quizHighlightBadge");
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->isVisible());
    // At zero the badge is transparent rather than invisible: it keeps its width, so its
    // neighbours do not move when the first highlight appears, and being disabled it takes no
    // click.
    EXPECT_EQ(badge->opacity(), 0);
    EXPECT_FALSE(badge->isEnabled());
    EXPECT_GT(badge->width(), 0);

    h.textSelected(1, u"question"_s, u"Stem of 1"_s, 0, 9);
    // Saves through the state without the pill, which this test does not load.
    h.commitColour(u"yellow"_s);
    ASSERT_TRUE(waitUntil([&] { return h.running() == 0 && quiz.state->highlightCount() == 1; }));
    // The click below needs a badge that is enabled and fully drawn, so its opacity is waited for
    // and not read once.
    ASSERT_TRUE(waitUntil([&] { return badge->opacity() == 1; }));
    EXPECT_TRUE(badge->isEnabled());
    EXPECT_EQ(item(badge, "quizHighlightCount")->property("text").toString(), u"1"_s);
    rig.click(badge);
    // The request lands in the quiz rig's own dialogs, so the sheet is only named here and not
    // created.
    ASSERT_TRUE(waitUntil([&] { return quiz.dialogs.openRequests().size() == 1; }));
    EXPECT_TRUE(quiz.topDialog().content.toString().endsWith(u"QuizHighlightsSheet.qml"_s));
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}
TEST_F(QuizHighlightsQmlTest, APageOffersItsMarkTargetLater)
{
    QuizHighlights &h = open();
    // Stands for a page whose mark target does not exist yet when the page is attached.
    QQuickItem *view = rig.loadQml("import QtQuick\nItem { property QtObject markTarget: null }\n");
    ASSERT_TRUE(view);
    FakeMarkTarget later;
    h.attachZone(u"explanation"_s, view);
    EXPECT_EQ(h._webForZone(u"explanation"_s), nullptr);
    view->setProperty("markTarget", QVariant::fromValue<QObject *>(&later));
    // No second attachZone() is needed: the new value of the property is found through the view.
    EXPECT_EQ(h._webForZone(u"explanation"_s), &later);
    // The question's page is still the one attached before.
    EXPECT_EQ(h._webForZone(u"question"_s), &page);
    // Null detaches this one zone. It also matters for the local target, which ends with the test
    // while the highlights live on in the fixture.
    h.attachZone(u"explanation"_s, nullptr);
    EXPECT_EQ(h._webForZone(u"explanation"_s), nullptr);
}

TEST_F(QuizHighlightsQmlTest, TheSelfTestCreatesThePillAndThePanel)
{
    // Works without open(), since the previews bring their own properties; the quiz state stays
    // null and TearDown skips its wait.
    DialogHost dialogs;
    Navigator navigator(&dialogs);
    registerQbankScreens(navigator);
    QStringList created;
    QStringList failures;
    for (const auto &[url, properties] : navigator.previews()) {
        // Other screens are registered too; only files whose names start with QuizHighlight are
        // created here.
        if (!url.fileName().startsWith(u"QuizHighlight"_s))
            continue;
        created.append(url.fileName());
        previewComponent(rig.engine, url.fileName(), url, properties, rig.window.contentItem(), QSizeF(480, 700),
                         &failures);
    }
    // The comparison is exact and ordered, so a further preview with this prefix has to be added
    // to the list.
    EXPECT_EQ(created, (QStringList{u"QuizHighlightPill.qml"_s, u"QuizHighlightsSheet.qml"_s}));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

// The pictures of the README (scripts/screenshots sets TORVANE_HIGHLIGHT_SHOTS): a stem with the colour pill, the
// remove bar in the dark theme, and the panel as the sheet it opens in.
class QuizHighlightsPicturesTest : public QuizHighlightsQmlTest {
protected:
    void shot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TORVANE_HIGHLIGHT_SHOTS");
        // Without the variable no picture is written, and the tests of this fixture still run as
        // ordinary checks.
        if (folder.isEmpty())
            return;
        // The condition is never true, so this always lasts the full 300 ms while events go on
        // being handled. Its result is ignored on purpose.
        waitUntil([] { return false; }, 300ms); // the popup's transition and the blend of a theme change
        QDir().mkpath(folder);
        EXPECT_TRUE(rig.window.grabWindow().save(QDir(folder).filePath(name + u".png"_s)));
    }

    // The column and the pill share one quiz state, and the theme's background fills the window,
    // so that a dark picture is dark behind the text too. Needs open() first.
    QQuickItem *loadStem()
    {
        QQuickItem *host = rig.loadQml("import QtQuick\nimport Torvane\n"
                                       "Rectangle {\n"
                                       "    id: host\n"
                                       "    property QuizScreenState quiz\n"
                                       "    color: App.themeX.bgColor\n"
                                       "    QuizQuestionColumn { width: host.width; quiz: host.quiz }\n"
                                       "    QuizHighlightPill { highlights: host.quiz.highlights }\n"
                                       "}\n",
                                       {{u"quiz"_s, QVariant::fromValue<QObject *>(quiz.state.get())}});
        EXPECT_TRUE(host) << rig.warningText().toStdString();
        return host;
    }
};

TEST_F(QuizHighlightsPicturesTest, AStemWithThePillAndTheRemoveBar)
{
    fetched = {Json{{"id", 7}, {"zone", "question"}, {"selected_text", "renal artery"}, {"color", "green"}},
               Json{{"id", 8}, {"zone", "explanation"}, {"selected_text", "Because"}, {"color", "pink"}}};
    QuizHighlights &h = open();
    ASSERT_TRUE(loadStem());
    h.textSelected(1, u"question"_s, u"Stem of 1"_s, 0, 9);
    ASSERT_TRUE(waitUntil([&] { return rig.findItem(u"quizHighlightPill"_s)->isVisible(); }));
    shot(u"85-highlight-pill"_s);
    rig.switchToDark();
    h.markTapped(1, u"7"_s);
    // Needs no wait: the remove mode is set by the time markTapped() returns, and shot() then
    // gives the window time to redraw.
    ASSERT_TRUE(h.pillRemoveMode());
    shot(u"86-highlight-remove-bar-dark"_s);
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(QuizHighlightsPicturesTest, ThePanelInItsSheet)
{
    fetched = {
        Json{{"id", 7}, {"zone", "question"}, {"selected_text", "renal artery stenosis"}, {"color", "green"}},
        Json{{"id", 8}, {"zone", "question"}, {"selected_text", "ACE inhibitors"}, {"color", "yellow"}},
        Json{{"id", 9}, {"zone", "question"}, {"selected_text", "a \"bruit\" over the flank"}, {"color", "blue"}}};
    QuizHighlights &h = open();
    ASSERT_TRUE(rig.loadRoot());
    // Hides the application's own screens, so that the picture shows the sheet alone.
    if (QQuickItem *stack = rig.findItem(u"appStack"_s))
        stack->setVisible(false);
    h.showPanel(1);
    // showPanel() leaves its request with the rig's dialogs, which draw nothing. The request is
    // taken from there, given the highlights object and opened in the application's dialogs.
    DialogRequest request = quiz.topDialog();
    request.properties.insert(u"highlights"_s, QVariant::fromValue<QObject *>(&h));
    rig.app->dialogs()->open(std::move(request));
    QQuickItem *sheet = nullptr;
    // The sheet is ready when it is the only visible popup and its opening has finished; measuring
    // it earlier could catch it in the middle of the transition.
    ASSERT_TRUE(waitUntil([&] {
        sheet = rig.findItem(u"quizHighlightsSheet"_s);
        const QList<QObject *> popups = rig.visiblePopups();
        return sheet && popups.size() == 1 && popups.first()->property("opened").toBool();
    }));
    EXPECT_EQ(sheet->property("title").toString(), u"3 highlights on this question"_s);
    // At most 60% of the window, plus 1 for rounding: a window 900 high allows 541.
    EXPECT_LE(sheet->height(), rig.window.height() * 0.6 + 1);
    shot(u"87-highlights-panel"_s);
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}
} // namespace
