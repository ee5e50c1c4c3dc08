/*
 * Opens the table pop-up and the audio dialog through the app's dialog host in a test window and
 * drives them with key presses and clicks. The fixture starts the rig and loads the root before
 * each test, and the tests then find QML items by object name. Popups, theme changes and playback
 * settle over several event-loop turns, so state is polled before it is checked. Both tests end by
 * requiring that QML logged no warnings.
 */
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "features/qbank/presentation/media_playback.h"
#include "features/qbank/presentation/quiz_media.h"

#include "support/tone_wav.h"
#include "support/qml_rig.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
QUrl widget(const QString &file)
{
    return Navigator::moduleUrl(u"features/qbank/widgets/"_s + file);
}

const QString kWideTable = u"<p>Serial values</p><table><tr><th>Day</th><th>Na</th><th>K</th><th>Creatinine</th></tr>"
                           u"<tr><td>1</td><td>138</td><td>4.0</td><td>1.0</td></tr>"
                           u"<tr><td>2</td><td>129</td><td>6.1</td><td>2.4</td></tr></table>"_s;

class QuizMediaQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.start();
        ASSERT_TRUE(rig.loadRoot());
    }

    DialogHost *dialogs() { return rig.app->dialogs(); }

    // Waits until the item exists and the newest visible popup reports `opened`, which a Qt popup
    // does only after its enter transition, so keys sent next reach a finished dialog. On a
    // timeout the result can be null, so callers assert it.
    QQuickItem *opened(const QString &objectName)
    {
        QQuickItem *item = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            item = rig.findItem(objectName);
            const QList<QObject *> popups = rig.visiblePopups();
            return item && !popups.isEmpty() && popups.constLast()->property("opened").toBool();
        }));
        return item;
    }

    // Joins the text of the `richTextBlock` items under the root, depth first, because one table
    // may be spread over several blocks. The walk is a std::function so that the lambda can call
    // itself.
    QString blockText(QQuickItem *root)
    {
        QString all;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == u"richTextBlock")
                all += item->property("text").toString();
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(root);
        return all;
    }

    // Writes the window to <folder>/<name>.png when TORVANE_MEDIA_SHOTS names a folder (scripts/screenshots).
    void shot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TORVANE_MEDIA_SHOTS");
        if (folder.isEmpty())
            return;
        if (QQuickItem *stack = rig.findItem(u"appStack"_s))
            stack->setVisible(false);
        // The condition never holds, so this is a plain 300 ms pause before the window is grabbed.
        waitUntil([] { return false; }, 300ms);
        QDir().mkpath(folder);
        EXPECT_TRUE(rig.window.grabWindow().save(QDir(folder).filePath(name + u".png"_s)));
    }

    QmlRig rig{QSize(900, 700)};
};
} // namespace

TEST_F(QuizMediaQmlTest, TheTablePopUpStylesItsCellsByThemeAndEscapeClosesIt)
{
    DialogRequest request;
    request.kind = DialogRequest::Kind::Dialog;
    request.content = widget(u"QuizTablePopup.qml"_s);
    // Both style sets are handed over at opening, so the later theme switch can restyle the same
    // pop-up without a new request.
    request.properties = {{u"html"_s, kWideTable},
                          {u"lightStyles"_s, QuizMedia::popupStyles(false)},
                          {u"darkStyles"_s, QuizMedia::popupStyles(true)}};
    dialogs()->open(request);
    QQuickItem *popup = opened(u"quizTablePopup"_s);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(blockText(popup).contains(u"bgcolor=\"#ffffff\""_s));
    EXPECT_TRUE(blockText(popup).contains(u"border:1px solid #1a5c57"_s));
    EXPECT_EQ(rig.focusedName(), u"quizTablePopupClose"_s);

    rig.switchToDark();
    ASSERT_TRUE(waitUntil([&] { return blockText(popup).contains(u"bgcolor=\"#172321\""_s); }));
    EXPECT_TRUE(blockText(popup).contains(u"border:1px solid #14403c"_s));
    shot(u"table-popup-dark"_s);

    QTest::keyClick(&rig.window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return dialogs()->count() == 0; }));
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(QuizMediaQmlTest, TheAudioDialogPlaysTakesSpaceAndTheArrowsAndSaveClosesItWithSave)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"1_tone.wav"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The tone lasts 20,000 ms, which the duration label below must show as 00:20, and leaves room
    // for the seek.
    file.write(toneWav(20000));
    file.close();
    // Declared after the folder and so destroyed before it: the player is gone by the time the
    // temporary directory is removed.
    MediaPlayback playback(path);
    playback.play();

    DialogRequest request;
    request.kind = DialogRequest::Kind::Dialog;
    request.content = widget(u"QuizAudioDialog.qml"_s);
    request.properties = {{u"player"_s, QVariant::fromValue<QObject *>(&playback)}};
    QPointer<NavResult> result = dialogs()->open(request);
    QQuickItem *dialog = opened(u"quizAudioDialog"_s);
    ASSERT_TRUE(dialog);
    QQuickItem *play = QmlRig::findIn(dialog, u"quizAudioPlay"_s);
    QQuickItem *slider = QmlRig::findIn(dialog, u"quizAudioSlider"_s);
    ASSERT_TRUE(play && slider);
    ASSERT_TRUE(waitUntil([&] { return playback.status() == u"playing" && playback.positionMs() > 300; }, 20s))
        << playback.status().toStdString() << playback.errorText().toStdString();
    EXPECT_EQ(play->property("playing").toBool(), true);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(QmlRig::findIn(dialog, u"quizAudioDuration"_s)->property("text").toString(), u"00:20"_s);
    EXPECT_EQ(QmlRig::findIn(dialog, u"quizAudioName"_s)->property("text").toString(), u"1_tone.wav"_s);
    shot(u"audio-playing"_s);

    QTest::keyClick(&rig.window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return playback.status() == u"paused"; }));
    EXPECT_FALSE(play->property("playing").toBool());
    // Read while paused, so only the arrow key can move the position: paused at 350 ms, the next
    // check needs at least 4350 ms.
    const qint64 before = playback.positionMs();
    QTest::keyClick(&rig.window, Qt::Key_Right);
    EXPECT_TRUE(waitUntil([&] { return playback.positionMs() >= before + 4000; }));

    rig.click(QmlRig::findIn(dialog, u"quizAudioSave"_s));
    // The outer optional is empty when the wait times out and the inner one when the dialog closed
    // without an answer; both become nullopt and fail the assertion below.
    const std::optional<QVariant> answer = waitFor(NavResult::wait(result)).value_or(std::nullopt);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->toString(), u"save"_s);
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}
