/*
 * Checks the logic behind the save-media sheet without any QML: holding a note to a length in
 * UTF-16 units, trimming it for saving, and turning picture bytes into a thumbnail address.
 * limitEdit() is run over a table of edits; the other tests feed a state object through its
 * setters and edit(), then read it back. Decoding ends after the setter has returned, so a
 * thumbnail is looked at only once previewLoading() has dropped.
 */
#include "features/qbank/widgets/save_media_sheet_state.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include "support/case_table.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;

namespace {
const QString kFace = u"\U0001F600"_s; // one character, two UTF-16 units

struct EditCase {
    const char *name;
    QString before;
    QString after;
    // For an insertion this is the position just past the new text, which settles where that text
    // begins.
    qsizetype cursorAfter;
    qsizetype max;
    QString kept;
    qsizetype cursor;
    // True when part of the new text was left out.
    bool cut;
};

// The paste from ab to a123b ends at 4, so 123 is new; limit 4 leaves room for two units, giving
// a12b with the cursor at 3. Pasting b, the face and c after a with limit 3 also leaves two: b
// takes one, the pair needs two, so ab remains. In the last row the cursor at 1 says that the
// first a is the new one, so it goes back to 0.
const EditCase kEdits[] = {
    {"TypingWithinTheLimit", u"ab"_s, u"abc"_s, 3, 3, u"abc"_s, 3, false},
    {"TypingBeyondTheLimitIsRefused", u"abc"_s, u"abcd"_s, 4, 3, u"abc"_s, 3, true},
    {"TypingInTheMiddleBeyondTheLimit", u"abc"_s, u"aXbc"_s, 2, 3, u"abc"_s, 1, true},
    {"APasteKeepsWhatFits", u"ab"_s, u"a123b"_s, 4, 4, u"a12b"_s, 3, true},
    {"APairThatDoesNotFitWholeIsLeftOut", u"ab"_s, u"ab"_s + kFace, 4, 3, u"ab"_s, 2, true},
    {"APairThatFitsIsKept", u"a"_s, u"a"_s + kFace, 3, 3, u"a"_s + kFace, 3, false},
    {"APasteIsCutBeforeAPair", u"a"_s, u"ab"_s + kFace + u"c"_s, 5, 3, u"ab"_s, 2, true},
    {"DeletingIsAlwaysKept", u"abcd"_s, u"abd"_s, 2, 3, u"abd"_s, 2, false},
    {"ReplacingBySomethingShorter", u"abcd"_s, u"aZ"_s, 2, 3, u"aZ"_s, 2, false},
    {"ARepeatedLetterGoesWhereTheCursorSays", u"aa"_s, u"aaa"_s, 1, 2, u"aa"_s, 0, true},
};

TEST(SaveMediaSheetStateTest, AnEditIsHeldToTheLimitWithoutSplittingAPair)
{
    forEachCase(kEdits, [](const EditCase &c) {
        const SaveMediaSheetState::Edit edit = SaveMediaSheetState::limitEdit(c.before, c.after, c.cursorAfter, c.max);
        EXPECT_EQ(edit.text, c.kept);
        EXPECT_EQ(edit.cursor, c.cursor);
        EXPECT_EQ(edit.cut, c.cut);
    });
}

TEST(SaveMediaSheetStateTest, TheThreeHundredAndFirstUnitIsRefusedAndTheCounterShowsTheLimit)
{
    SaveMediaSheetState state;
    const QString full(300, u'x');
    EXPECT_TRUE(state.edit(full, 300));
    EXPECT_EQ(state.counter(), u"300/300"_s);
    // edit() returns false when something was cut.
    EXPECT_FALSE(state.edit(full + u'y', 301));
    EXPECT_EQ(state.text(), full);
    EXPECT_EQ(state.counter(), u"300/300"_s);
    // One unit short of the limit, a character of two units does not fit either.
    EXPECT_TRUE(state.edit(QString(299, u'x'), 299));
    EXPECT_FALSE(state.edit(QString(299, u'x') + kFace, 301));
    // 299 and not 300: the pair is dropped whole instead of leaving its first half behind.
    EXPECT_EQ(state.length(), 299);
}

TEST(SaveMediaSheetStateTest, TheStoredNoteFillsTheFieldAndSaveTrimsIt)
{
    SaveMediaSheetState state;
    state.setInitialNote(u"  renal cysts \n"_s);
    EXPECT_EQ(state.text(), u"  renal cysts \n"_s);
    EXPECT_EQ(state.trimmedNote(), u"renal cysts"_s);
    EXPECT_TRUE(state.edit(u"   \t "_s, 5));
    EXPECT_EQ(state.trimmedNote(), QString());
    // A stored note beyond the limit is shown whole and can only get shorter.
    SaveMediaSheetState longNote;
    longNote.setInitialNote(QString(320, u'n'));
    EXPECT_TRUE(longNote.overLimit());
    EXPECT_FALSE(longNote.edit(QString(321, u'n'), 321));
    // 319 is still above the limit of 300 but shorter than the 320 held before, so it is taken
    // whole.
    EXPECT_TRUE(longNote.edit(QString(319, u'n'), 319));
}

// Encodes a one-coloured picture in memory, so a test picks just the size and needs no image file.
QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(SaveMediaSheetStateTest, OnlyAnImageShowsItsBytesAsACroppedThumbnail)
{
    SaveMediaSheetState image;
    image.setMediaType(u"image"_s);
    // The type decides whether the bytes are decoded at all, so it is set first.
    image.setPreviewBytes(png(QSize(400, 100)));
    // Decoded off the UI thread.
    EXPECT_TRUE(image.previewLoading());
    ASSERT_TRUE(waitUntil([&] { return !image.previewLoading(); }));
    ASSERT_TRUE(image.hasThumbnail());
    EXPECT_EQ(image.icon(), u"image_outline"_s);
    const QString address = image.thumbnail().toString();
    ASSERT_TRUE(address.startsWith(u"data:image/png;base64,"_s));
    // The prefix checked above is 22 characters long; what follows it is the encoded picture.
    const QImage thumbnail = QImage::fromData(QByteArray::fromBase64(address.mid(22).toLatin1()), "PNG");
    EXPECT_EQ(thumbnail.size(), QSize(104, 104));

    for (const QString &type : {u"audio"_s, u"video"_s}) {
        SaveMediaSheetState other;
        other.setMediaType(type);
        other.setPreviewBytes(png(QSize(40, 40)));
        // There is no wait here: audio and video must not start a decode, so the flag is down at
        // once.
        EXPECT_FALSE(other.previewLoading()) << qPrintable(type);
        EXPECT_FALSE(other.hasThumbnail()) << qPrintable(type);
        EXPECT_EQ(other.icon(), type == u"audio"_s ? u"audio_track"_s : u"play_circle_outline"_s);
    }
    // Bytes that are no image give the icon.
    SaveMediaSheetState broken;
    broken.setMediaType(u"image"_s);
    broken.setPreviewBytes("not a picture");
    ASSERT_TRUE(waitUntil([&] { return !broken.previewLoading(); }));
    EXPECT_FALSE(broken.hasThumbnail());
    // Bytes replaced while the first ones decode: only the last ones count.
    SaveMediaSheetState replaced;
    replaced.setMediaType(u"image"_s);
    replaced.setPreviewBytes(png(QSize(40, 40)));
    replaced.setPreviewBytes("not a picture either");
    ASSERT_TRUE(waitUntil([&] { return !replaced.previewLoading(); }));
    // The first bytes are a valid picture, so a late result from them would show up here as a
    // thumbnail.
    EXPECT_FALSE(replaced.hasThumbnail());
}
} // namespace
