/*
 * Plays real files through MediaPlayback: a generated tone must reach playing, pause and seek, and
 * a file without audio must end in an error. Each test writes its file into a temporary folder
 * that outlives the playback object, then polls the status, since the player changes state while
 * the event loop runs.
 */
#include "features/qbank/presentation/media_playback.h"

#include "support/tone_wav.h"
#include "support/wait_for.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
TEST(MediaPlaybackTest, AToneFileReachesPlayingWithItsLengthAndPausesOnToggle)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"1_tone.wav"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(toneWav(3000));
    // Closing flushes the data, so the player opens a complete file.
    file.close();

    MediaPlayback playback(path);
    EXPECT_EQ(playback.fileName(), u"1_tone.wav"_s);
    EXPECT_EQ(playback.title(), u"1_tone.wav"_s);
    // The title starts as the file name and can be replaced without touching the path that is
    // played.
    playback.setTitle(u"heart_sounds.mp3"_s);
    EXPECT_EQ(playback.title(), u"heart_sounds.mp3"_s);
    playback.play();
    // The position must have moved as well, because the slider check below needs a value above
    // zero.
    ASSERT_TRUE(waitUntil([&] { return playback.status() == u"playing" && playback.positionMs() > 0; }, 20s))
        << playback.status().toStdString() << " " << playback.errorText().toStdString();
    EXPECT_TRUE(playback.playing());
    EXPECT_TRUE(playback.sliderEnabled());
    EXPECT_EQ(playback.durationText(), u"00:03"_s);
    EXPECT_GT(playback.sliderValue(), 0.0);

    playback.togglePlay();
    ASSERT_TRUE(waitUntil([&] { return playback.status() == u"paused"; }));
    playback.seekTo(0.5);
    // Half of the 3000 ms tone is 1500 ms; a margin of 200 ms allows for an inexact seek.
    EXPECT_TRUE(waitUntil([&] { return std::abs(playback.positionMs() - 1500) < 200; }));
}

TEST(MediaPlaybackTest, AFileThatIsNoMediumEndsInAnErrorWithTheSliderDisabled)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"1_broken.mp3"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name ends in .mp3, but the content cannot be decoded, so the failure comes from reading
    // the file.
    file.write("no audio here");
    file.close();

    MediaPlayback playback(path);
    playback.play();
    ASSERT_TRUE(waitUntil([&] { return playback.status() == u"error"; }, 20s)) << playback.status().toStdString();
    EXPECT_FALSE(playback.sliderEnabled());
    EXPECT_EQ(playback.sliderValue(), 0.0);
    EXPECT_EQ(playback.positionText(), u"00:00"_s);
    EXPECT_EQ(playback.durationText(), u"00:00"_s);
}
} // namespace
