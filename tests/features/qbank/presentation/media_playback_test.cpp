#include "features/qbank/presentation/media_playback.h"

#include "support/wait_for.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// A mono 16-bit PCM WAV of a tone.
QByteArray toneWav(int milliseconds, int rate = 22050)
{
    const int samples = rate * milliseconds / 1000;
    QByteArray data(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(9000 * std::sin(2 * 3.14159265358979 * 440 * i / rate)), data.data() + 2 * i);
    QByteArray out("RIFF");
    const auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    u32(quint32(36 + data.size()));
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(rate));
    u32(quint32(rate * 2));
    u16(2);
    u16(16);
    out += "data";
    u32(quint32(data.size()));
    return out + data;
}

TEST(MediaPlaybackTest, AToneFileReachesPlayingWithItsLengthAndPausesOnToggle)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"1_tone.wav"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(toneWav(3000));
    file.close();

    MediaPlayback playback(path);
    EXPECT_EQ(playback.fileName(), u"1_tone.wav"_s);
    playback.play();
    ASSERT_TRUE(waitUntil([&] { return playback.status() == u"playing" && playback.positionMs() > 0; }, 20s))
        << playback.status().toStdString() << " " << playback.errorText().toStdString();
    EXPECT_TRUE(playback.playing());
    EXPECT_TRUE(playback.sliderEnabled());
    EXPECT_EQ(playback.durationText(), u"00:03"_s);
    EXPECT_GT(playback.sliderValue(), 0.0);

    playback.togglePlay();
    ASSERT_TRUE(waitUntil([&] { return playback.status() == u"paused"; }));
    playback.seekTo(0.5);
    EXPECT_TRUE(waitUntil([&] { return std::abs(playback.positionMs() - 1500) < 200; }));
}

TEST(MediaPlaybackTest, AFileThatIsNoMediumEndsInAnErrorWithTheSliderDisabled)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"1_broken.mp3"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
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
