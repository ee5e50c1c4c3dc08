/*
 * Opens the lab values sheet and the save-media sheet in a real QML window and works them by keys
 * and clicks. A test calls show(), waits in openedSheet() until the popup is fully open, then
 * looks up controls by object name inside it. Keys go to whatever has the focus, so typing starts
 * only once the expected field has it. The save sheet hands back a task whose result is read after
 * a button or key has ended it, and closed() confirms that the host holds no dialog.
 */
#include "core/ui/dialog_host.h"
#include "features/qbank/widgets/quiz_sheets.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "support/qml_rig.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// A picture with a stripe on its left and one on its right, so a crop to a square shows only its middle.
QByteArray widePicture()
{
    // A centred square of this 300 by 150 picture spans x 75 to 224, clear of the stripes at 0 to
    // 59 and 240 to 299. The circle, with a radius of 45, lies inside that square.
    QImage image(QSize(300, 150), QImage::Format_RGB32);
    image.fill(QColor(0x2a, 0x7a, 0x74));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 60, 150), Qt::black);
    painter.fillRect(QRect(240, 0, 60, 150), Qt::black);
    painter.setBrush(QColor(0xff, 0xd0, 0x40));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(150, 75), 45, 45);
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class QuizSheetsQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.start();
        // The root has to be loaded before show() has a place to put a sheet; a failed load skips
        // the test body.
        ASSERT_TRUE(rig.loadRoot());
    }

    DialogHost *dialogs() { return rig.app->dialogs(); }

    // The sheet's content once its popup is open.
    QQuickItem *openedSheet(const QString &objectName)
    {
        // The item can exist before its popup has finished opening, so the wait also asks for
        // "opened", which Qt sets only after the enter transition. Exactly one popup may be
        // visible, so an earlier sheet on its way out keeps the wait going. A timeout is recorded
        // and the pointer may then be null, which is why callers assert it.
        QQuickItem *sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            sheet = rig.findItem(objectName);
            const QList<QObject *> popups = rig.visiblePopups();
            return sheet && popups.size() == 1 && popups.first()->property("opened").toBool();
        }));
        return sheet;
    }

    // Searches within the given sheet, so an item of the same name elsewhere in the window is not
    // picked up.
    QQuickItem *in(QQuickItem *sheet, const char *name) { return QmlRig::findIn(sheet, QString::fromLatin1(name)); }

    // Sends one key click per character. toLatin1() gives 0 for a character outside Latin-1, so
    // the text must stay within that set.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(&rig.window, c.toLatin1());
    }
    void press(Qt::Key key) { QTest::keyClick(&rig.window, key); }

    // The dialog may leave the host some time after the key or click, hence the wait. It also has
    // to pass before a test opens its next sheet, because openedSheet() accepts a single popup.
    bool closed()
    {
        return waitUntil([&] { return dialogs()->count() == 0; });
    }

    // Writes the window to <folder>/<name>.png when TORVANE_SHEET_SHOTS names a folder (scripts/screenshots).
    void shot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TORVANE_SHEET_SHOTS");
        if (folder.isEmpty())
            return;
        // The sheet over the plain background: the root's own screen says only that it has no session.
        if (QQuickItem *stack = rig.findItem(u"appStack"_s))
            stack->setVisible(false);
        waitUntil([] { return false; }, 300ms); // the popup's transition and the images
        QDir().mkpath(folder);
        EXPECT_TRUE(rig.window.grabWindow().save(QDir(folder).filePath(name + u".png"_s)));
    }

    QmlRig rig{QSize(760, 900)};
};

TEST_F(QuizSheetsQmlTest, TheLabValuesSheetSearchesAsTypedAndEscapeClosesIt)
{
    // The id decides both title and rows: nbme_step1 gives 114 rows, while STEP2 further down
    // gives 119 under another title.
    LabValuesSheet::show(dialogs(), u"nbme_step1"_s);
    QQuickItem *sheet = openedSheet(u"labValuesSheet"_s);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(in(sheet, "labValuesTitle")->property("text").toString(), u"NBME Lab Values"_s);
    QQuickItem *list = in(sheet, "labValuesList");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->property("count").toInt(), 114);
    // The search field has the keyboard at once.
    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == u"labValuesSearch"_s; })) << qPrintable(rig.focusedName());
    shot(u"40-lab-values"_s);

    type(u"qqq"_s);
    // No row matches qqq, so the list empties and the placeholder takes its place.
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 0; }));
    EXPECT_TRUE(in(sheet, "labValuesEmpty")->isVisible());

    // Clearing the search brings every row back; Escape closes the sheet.
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Backspace);
    // Three backspaces undo the three letters, and the count must return to the full 114, not just
    // rise above zero.
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 114; }));
    EXPECT_FALSE(in(sheet, "labValuesEmpty")->isVisible());
    press(Qt::Key_Escape);
    EXPECT_TRUE(closed());

    // Opened again, the search starts empty; the close button closes it.
    LabValuesSheet::show(dialogs(), u"STEP2"_s);
    // Looked up afresh, since the pointer from the first opening belongs to a sheet that has been
    // closed.
    sheet = openedSheet(u"labValuesSheet"_s);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(in(sheet, "labValuesTitle")->property("text").toString(), u"Normal Lab Values"_s);
    EXPECT_EQ(in(sheet, "labValuesSearch")->property("text").toString(), QString());
    EXPECT_EQ(in(sheet, "labValuesList")->property("count").toInt(), 119);
    rig.click(in(sheet, "labValuesClose"));
    EXPECT_TRUE(closed());
    // Checked last, so a QML warning raised while a sheet closes counts as well.
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

TEST_F(QuizSheetsQmlTest, TheDarkLabValuesSheetShowsOnlyTheMatchingRows)
{
    rig.switchToDark();
    LabValuesSheet::show(dialogs(), u"step1"_s);
    QQuickItem *sheet = openedSheet(u"labValuesSheet"_s);
    ASSERT_TRUE(sheet);
    QQuickItem *list = in(sheet, "labValuesList");
    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == u"labValuesSearch"_s; }));
    type(u"female"_s);
    // Both bounds are needed: above zero rules out an empty result, below 30 a list that has not
    // been narrowed yet.
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() > 0 && list->property("count").toInt() < 30; }));
    shot(u"41-lab-values-search-dark"_s);
    // Tab reaches the close button, Enter works it.
    press(Qt::Key_Tab);
    // A Return sent before the focus has moved would go to the search field instead.
    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == u"labValuesClose"_s; })) << qPrintable(rig.focusedName());
    press(Qt::Key_Return);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

TEST_F(QuizSheetsQmlTest, TheNoteTakesThreeHundredUnitsAndSaveFromTheKeyboardHandsItBackTrimmed)
{
    rig.switchToDark();
    // left(297) applies to the repeated sentence alone, so the note is 2 blanks plus 297 units,
    // 299 in all and one short of the limit.
    const QString stored =
        u"  "_s +
        u"Clear cell renal carcinoma: golden-yellow cut surface with haemorrhage, necrosis and cysts. "_s.repeated(4)
            .left(297);
    // A QCoro task starts running when it is created, so the sheet opens before its result is
    // awaited. The variable keeps the task until waitFor() takes it over by move.
    QCoro::Task<std::optional<QString>> shown = SaveMediaSheet::show(dialogs(), widePicture(), stored, u"image"_s);
    QQuickItem *sheet = openedSheet(u"saveMediaSheet"_s);
    ASSERT_TRUE(sheet);
    QQuickItem *note = in(sheet, "saveMediaNote");
    EXPECT_EQ(note->property("text").toString(), stored);
    QQuickItem *picture = in(sheet, "saveMediaPicture");
    ASSERT_TRUE(waitUntil([&] { return picture->property("status").toInt() == 1; })); // Image.Ready
    EXPECT_TRUE(picture->isVisible());
    EXPECT_FALSE(in(sheet, "saveMediaIcon")->isVisible());

    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == u"saveMediaNote"_s; })) << qPrintable(rig.focusedName());
    type(u"xyz"_s);
    // The x takes the 300th place; y and z find no room.
    ASSERT_TRUE(waitUntil([&] { return note->property("length").toInt() == 300; }));
    // The length reaches 300 with the x already, so this pause, whose condition never holds, gives
    // a late y or z time to show up before the text is compared.
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(note->property("text").toString(), stored + u"x"_s);
    EXPECT_EQ(in(sheet, "saveMediaCounter")->property("text").toString(), u"300/300"_s);
    shot(u"42-save-media-dark"_s);

    // Tab to Cancel, Tab to Save, Space presses it.
    press(Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == u"saveMediaCancel"_s; })) << qPrintable(rig.focusedName());
    press(Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == u"saveMediaSave"_s; })) << qPrintable(rig.focusedName());
    press(Qt::Key_Space);
    // Two layers of optional: the outer one is empty when the wait yields no result, the inner one
    // when the sheet was left without saving.
    const std::optional<std::optional<QString>> saved = waitFor(std::move(shown));
    ASSERT_TRUE(saved && *saved);
    // The two leading blanks count in the field but are trimmed here, so 298 of the 300 units come
    // back.
    EXPECT_EQ(**saved, QString(stored + u"x"_s).trimmed());
    EXPECT_TRUE(closed());
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}

TEST_F(QuizSheetsQmlTest, BlanksSaveAsAnEmptyNoteAndCancelOrEscapeGiveNone)
{
    // A note of blanks: "Save" gives "".
    QCoro::Task<std::optional<QString>> blanks = SaveMediaSheet::show(dialogs(), {}, u"   "_s, u"image"_s);
    QQuickItem *sheet = openedSheet(u"saveMediaSheet"_s);
    ASSERT_TRUE(sheet);
    rig.click(in(sheet, "saveMediaSave"));
    const std::optional<std::optional<QString>> empty = waitFor(std::move(blanks));
    // The inner optional is set although the note is empty, which tells a saved blank note from a
    // cancelled sheet.
    ASSERT_TRUE(empty && *empty);
    EXPECT_EQ(**empty, QString());
    ASSERT_TRUE(closed());

    // Audio shows its type icon even with bytes at hand; Enter on the focused "Cancel" gives none.
    QCoro::Task<std::optional<QString>> cancelled =
        SaveMediaSheet::show(dialogs(), widePicture(), std::nullopt, u"audio"_s);
    sheet = openedSheet(u"saveMediaSheet"_s);
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(in(sheet, "saveMediaPicture")->isVisible());
    EXPECT_TRUE(in(sheet, "saveMediaIcon")->isVisible());
    EXPECT_EQ(in(sheet, "saveMediaIcon")->property("name").toString(), u"audio_track"_s);
    // A stored note of nullopt leaves the field empty.
    EXPECT_EQ(in(sheet, "saveMediaNote")->property("text").toString(), QString());
    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == u"saveMediaNote"_s; }));
    press(Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == u"saveMediaCancel"_s; }));
    press(Qt::Key_Return);
    const std::optional<std::optional<QString>> none = waitFor(std::move(cancelled));
    ASSERT_TRUE(none);
    // The outer value shows that the sheet did finish; the empty inner one is the cancel.
    EXPECT_FALSE(*none);
    ASSERT_TRUE(closed());

    // A note is plain text, markup included; Escape from the note field dismisses the sheet.
    QCoro::Task<std::optional<QString>> escaped = SaveMediaSheet::show(dialogs(), {}, u"<b>kept</b>"_s, u"video"_s);
    sheet = openedSheet(u"saveMediaSheet"_s);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(in(sheet, "saveMediaNote")->property("text").toString(), u"<b>kept</b>"_s);
    // The tags count like other characters: 3 + 4 + 4 makes 11.
    EXPECT_EQ(in(sheet, "saveMediaCounter")->property("text").toString(), u"11/300"_s);
    EXPECT_EQ(in(sheet, "saveMediaIcon")->property("name").toString(), u"play_circle_outline"_s);
    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == u"saveMediaNote"_s; }));
    press(Qt::Key_Escape);
    const std::optional<std::optional<QString>> dismissed = waitFor(std::move(escaped));
    ASSERT_TRUE(dismissed);
    // The field still held a note, yet Escape hands none of it back.
    EXPECT_FALSE(*dismissed);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(rig.noWarnings()) << qPrintable(rig.warningText());
}
} // namespace
