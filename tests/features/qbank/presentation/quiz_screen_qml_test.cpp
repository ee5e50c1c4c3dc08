/*
 * Loads the quiz widgets offscreen on top of a live quiz state and reads back the properties of
 * the items they create. The fixture fills the bank, waits until question 11 is showing and only
 * then loads the question column with the state as its "quiz" property. The tests act on the state
 * rather than clicking, let pending events run so that the items catch up, and look the items up
 * by object name. A QML warning fails the test.
 */
#include "features/qbank/presentation/quiz_state_rig.h"

#include "support/qml_rig.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QUrl widget(const QString &file)
{
    return QUrl(u"qrc:/Torvane/features/qbank/widgets/"_s + file);
}

// The question column and the navigator drawn offscreen over a quiz state whose repository is a fake: the tiles,
// the result section and the cells show what the state decided.
class QuizScreenQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.start();
        // Each part of this question serves a test: plain text, an empty option, an image, a
        // fourth option to cross out, a hint, and no explanation. The right answer is option 2,
        // the empty one.
        QuizQuestion q = makeQuestion(11, {u"Alpha"_s, u""_s, u"<img src=\"opt_11_c.png\">"_s, u"Delta"_s});
        q.hint = u"<p>Think of the kidney.</p>"_s;
        q.explanation.clear();
        quiz.repository.bank.insert(11, q);
        quiz.repository.bank.insert(12, makeQuestion(12));
        quiz.make(QuizStateRig::args({11, 12}));
        ASSERT_TRUE(quiz.shows(11));
        column = rig.load(widget(u"QuizQuestionColumn.qml"_s),
                          {{u"quiz"_s, QVariant::fromValue<QObject *>(quiz.state.get())}});
        ASSERT_TRUE(column) << rig.warningText().toStdString();
    }

    // Collects depth first and parents before children, so the tiles come in the order of their
    // siblings and index 0 is option 1.
    QList<QQuickItem *> named(const QString &name) const
    {
        QList<QQuickItem *> out;
        collect(column, name, out);
        return out;
    }
    // Walks the visual children rather than the QObject children, because items made by a repeater
    // or a loader are found reliably only through the visual tree.
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
    {
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == name)
                out.append(child);
            collect(child, name, out);
        }
    }
    QQuickItem *one(const QString &name) const { return rig.findIn(column, name); }

    // The state outlives the items that show it.
    QuizStateRig quiz;
    QmlRig rig{QSize(600, 1400)};
    QQuickItem *column = nullptr;
};

TEST_F(QuizScreenQmlTest, OptionsShowPlainTextADashForAnEmptyOneAndAnImageThroughTheRichTextLayer)
{
    const QList<QQuickItem *> tiles = named(u"quizOption"_s);
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_EQ(tiles.at(0)->property("plain").toString(), u"Alpha"_s);
    EXPECT_FALSE(tiles.at(0)->property("rich").toBool());
    EXPECT_EQ(tiles.at(1)->property("plain").toString(), u"—"_s);
    EXPECT_TRUE(tiles.at(2)->property("rich").toBool());
    // The search starts at the third tile, so an image anywhere else in the column cannot satisfy
    // it.
    QQuickItem *image = QmlRig::findIn(tiles.at(2), u"richTextImage"_s);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->property("source").toUrl(), QUrl(u"image://media/1/opt_11_c.png"_s));
    EXPECT_EQ(one(u"quizOptionsCaption"_s)->property("text").toString(), u"CHOOSE ONE ANSWER"_s);
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(QuizScreenQmlTest, AWrongTutorAnswerPaintsTheTilesAndShowsTheChipsAndAskAi)
{
    QuizScreenState &s = *quiz.state;
    // Option 4 is crossed out before the answer, since the point is how it looks once the answer
    // is revealed. Option 1 is wrong, so tile 0 shows the miss, tile 1 the right answer, and tile
    // 3 no trace of the crossing out.
    s.crossOutOption(4);
    s.tapOption(1);
    QCoreApplication::processEvents();
    const QList<QQuickItem *> tiles = named(u"quizOption"_s);
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_EQ(tiles.at(0)->property("look").toString(), u"wrongSelected"_s);
    EXPECT_EQ(tiles.at(0)->property("mark").toString(), u"cancel"_s);
    EXPECT_EQ(tiles.at(1)->property("look").toString(), u"correct"_s);
    EXPECT_EQ(tiles.at(1)->property("mark").toString(), u"check_circle"_s);
    // Revealed, the crossed-out option is drawn as any other wrong one.
    EXPECT_EQ(tiles.at(3)->property("look").toString(), u"revealed"_s);
    QQuickItem *outcome = one(u"quizOutcomeTitle"_s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->property("text").toString(), u"Incorrect"_s);
    EXPECT_TRUE(one(u"quizReflectionChips"_s)->isVisible());
    EXPECT_EQ(named(u"quizReflectionChip"_s).size(), 4);
    EXPECT_TRUE(one(u"quizAskAi"_s)->isVisible());
    // The explanation was cleared in SetUp, so the placeholder must stand in for it.
    EXPECT_TRUE(one(u"quizNoExplanation"_s)->isVisible());
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(QuizScreenQmlTest, ACrossedOutOptionIsGreyAndStruckThroughAndTheHintOpens)
{
    QuizScreenState &s = *quiz.state;
    // Crossing out is not answering: the question stays open, which is why option 2 can still be
    // tapped further down.
    s.crossOutOption(1);
    s.toggleHint();
    QCoreApplication::processEvents();
    QQuickItem *text = QmlRig::findIn(named(u"quizOption"_s).at(0), u"quizOptionText"_s);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->property("font").value<QFont>().strikeOut());
    EXPECT_EQ(text->property("color").value<QColor>(), QColor(0x9E, 0x9E, 0x9E));
    EXPECT_EQ(one(u"quizHintButton"_s)->property("text").toString(), u"Hide Hint"_s);
    EXPECT_TRUE(one(u"quizHintBox"_s)->isVisible());
    // A correct answer after all shows neither chips nor Ask AI.
    s.tapOption(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(one(u"quizOutcomeTitle"_s)->property("text").toString(), u"Correct!"_s);
    EXPECT_FALSE(one(u"quizAskAi"_s)->isVisible());
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(QuizScreenQmlTest, TheNavigatorAndEverySheetLoadWithoutWarnings)
{
    // The drawer is declared inside a plain Item, which receives the state as an initial property
    // and passes it on through a binding.
    QQuickItem *drawerHost = rig.loadQml(
        "import QtQuick\nimport Torvane\nItem { id: host; property var quiz; QuizNavigatorDrawer { objectName: "
        "\"drawer\"; quiz: host.quiz } }",
        {{u"quiz"_s, QVariant::fromValue<QObject *>(quiz.state.get())}});
    ASSERT_TRUE(drawerHost) << rig.warningText().toStdString();
    QQuickItem *note = rig.load(widget(u"QuizNoteSheet.qml"_s), {{u"title"_s, u"Note — Q 1"_s}, {u"text"_s, u"n"_s}});
    ASSERT_TRUE(note);
    QQuickItem *dict = rig.load(widget(u"DictionarySheet.qml"_s), {{u"subtitle"_s, u"x"_s}});
    ASSERT_TRUE(dict);
    QQuickItem *size =
        rig.load(widget(u"TextSizeSheet.qml"_s), {{u"controller"_s, QVariant::fromValue<QObject *>(quiz.state.get())}});
    ASSERT_TRUE(size);
    // The scale changes after the sheet is loaded, so the sheet has to follow the preference live.
    // At 2.0, the upper end, the text cannot grow further, while the reset appears because the
    // scale is no longer 1.0.
    ASSERT_TRUE(waitFor(quiz.prefs.setFontScale(2.0)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(QmlRig::findIn(size, u"quizTextLarger"_s)->isEnabled());
    EXPECT_TRUE(QmlRig::findIn(size, u"quizTextSizeReset"_s)->isVisible());
    EXPECT_EQ(QmlRig::findIn(size, u"quizTextSizePercent"_s)->property("text").toString(), u"200%"_s);
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}
} // namespace
