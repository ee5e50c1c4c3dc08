/*
 * Checks first the pure rules for types, durations, the slider, addresses and file names, then the
 * quiz's media layer with its sources replaced by fakes. `started()` puts a question on screen and
 * hands the fakes to the media layer. The fakes log the names and addresses they were asked for,
 * so a test sees both what was delivered and which sources were left alone. Results are read from
 * dialogs, snackbars, the `imagesRequested` signal and files in a temporary folder.
 */
#include "features/qbank/presentation/quiz_state_rig.h"

#include "core/api/env.h"
#include "features/qbank/presentation/media_playback.h"
#include "features/qbank/presentation/quiz_media.h"

#include "support/case_table.h"
#include "support/fake_offline_media_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QString base()
{
    return Env::instance().activeProdBaseUrl();
}

// A file that cannot be opened reads as empty bytes, so comparing with non-empty content also
// fails when the file is missing.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. True means that all the bytes were accepted; the file is
// flushed and closed when `file` goes out of scope.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// ---- pure rules

struct MimeCase {
    const char *name;
    const char *url;
    const char *mime;
};
// The query has to be cut before the extension is taken: `d.svg?v=2` would otherwise end in
// `svg?v=2`, match nothing and fall back to image/jpeg. Letter case does not count, as `A.GIF`
// shows.
const MimeCase kMimeCases[] = {
    {"Png", "/media/1/a.png", "image/png"},
    {"UpperCaseGif", "/media/1/A.GIF", "image/gif"},
    {"SvgWithQuery", "/media/1/d.svg?v=2", "image/svg+xml"},
    {"Webp", "/media/1/x.webp", "image/webp"},
    {"Bmp", "/media/1/x.bmp", "image/bmp"},
    {"Jpeg", "/media/1/x.jpeg", "image/jpeg"},
    {"UnknownIsJpeg", "/media/1/x.tiff", "image/jpeg"},
    {"NoExtensionIsJpeg", "/media/1/figure", "image/jpeg"},
};

TEST(QuizMediaRules, TheImageTypeFollowsTheExtensionBeforeTheQuery)
{
    forEachCase(kMimeCases, [](const MimeCase &c) {
        EXPECT_EQ(QuizMedia::_mimeForUrl(QString::fromUtf8(c.url)), QString::fromUtf8(c.mime));
    });
}

struct DurationCase {
    const char *name;
    qint64 ms;
    const char *text;
};
// Milliseconds are cut, not rounded: 999 ms is still 00:00. 754,000 ms is 754 s, or 12 minutes and
// 34 seconds. 3,665,000 ms is 61 minutes and 5 seconds, and with the full hour dropped it reads
// 01:05.
const DurationCase kDurationCases[] = {
    {"Zero", 0, "00:00"},
    {"UnderASecond", 999, "00:00"},
    {"Seconds", 7'400, "00:07"},
    {"Minutes", 754'000, "12:34"},
    {"HoursDropped", 3'600'000 + 65'000, "01:05"},
    {"Negative", -5'000, "00:00"},
};

TEST(QuizMediaRules, DurationsReadAsMinutesAndSecondsWithoutHours)
{
    forEachCase(kDurationCases,
                [](const DurationCase &c) { EXPECT_EQ(QuizMedia::_fmtDur(c.ms), QString::fromUtf8(c.text)); });
}

struct SliderCase {
    const char *name;
    qint64 position;
    qint64 duration;
    double value;
    bool enabled;
};
// The value stays within 0 to 1: 1500 of 1000 would be 1.5 and becomes 1.0. A duration below 1 ms,
// including the negative one, gives 0.0 and a disabled slider, so there is never a division by
// zero.
const SliderCase kSliderCases[] = {
    {"Half", 500, 1000, 0.5, true},
    {"PastTheEndClamps", 1500, 1000, 1.0, true},
    {"BeforeTheStartClamps", -20, 1000, 0.0, true},
    {"UnderOneMillisecond", 0, 0, 0.0, false},
    {"UnknownDuration", 300, -1, 0.0, false},
    {"OneMillisecond", 1, 1, 1.0, true},
};

TEST(QuizMediaRules, TheSliderIsThePositionOverTheDurationAndDisabledUnderOneMillisecond)
{
    forEachCase(kSliderCases, [](const SliderCase &c) {
        EXPECT_DOUBLE_EQ(MediaPlayback::sliderValueFor(c.position, c.duration), c.value);
        EXPECT_EQ(MediaPlayback::sliderEnabledFor(c.duration), c.enabled);
    });
}

TEST(QuizMediaRules, MediaAddressesNameTheStepAndTheFileUpToTheQueryOrFragment)
{
    // The number after `/media/` is the step, and all that follows up to `?` or `#` is the name,
    // so a subfolder and a space stay in it. A step that is no number, or a path without
    // `/media/`, gives no address.
    const auto a = QuizMedia::mediaAddress(u"https://h/media/3/dir/fig 1.png?x=1#top"_s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->step, 3);
    EXPECT_EQ(a->name, u"dir/fig 1.png"_s);
    EXPECT_FALSE(QuizMedia::mediaAddress(u"https://h/media/x/fig.png"_s));
    EXPECT_FALSE(QuizMedia::mediaAddress(u"https://h/img/3/fig.png"_s));
}

TEST(QuizMediaRules, PlayerFilesAreNamedByStepAndAddressWithAPlainExtension)
{
    const QString a = QuizMedia::playbackFileName(1, u"https://h/media/1/heart.mp3"_s);
    EXPECT_TRUE(a.startsWith(u"1_"_s));
    EXPECT_TRUE(a.endsWith(u".mp3"_s));
    // The same last segment in another bank, or under another address, is another file.
    EXPECT_NE(a, QuizMedia::playbackFileName(2, u"https://h/media/2/heart.mp3"_s));
    EXPECT_NE(a, QuizMedia::playbackFileName(1, u"https://h/media/1/x/heart.mp3"_s));
    // Equal input must give an equal name, because the player tests below work out the file's path
    // in advance.
    EXPECT_EQ(a, QuizMedia::playbackFileName(1, u"https://h/media/1/heart.mp3"_s));
    // Nothing of the address reaches the path but letters and digits.
    const QString odd = QuizMedia::playbackFileName(1, u"https://h/media/1/../../x.m/../p"_s);
    // The last segment is `p` and has no extension; the dot in `x.m` belongs to a folder. The name
    // therefore gets the fallback `.bin`.
    EXPECT_TRUE(odd.endsWith(u".bin"_s));
    EXPECT_FALSE(odd.contains(u'/'));
}

TEST(QuizMediaRules, OfflineTextIsUtf8WhenValidElseOneCharacterPerByte)
{
    // C2 B5 is the UTF-8 form of µ. A lone B5 is not valid UTF-8, so in the second case each byte
    // becomes the character with the same code, and B5 is again µ.
    EXPECT_EQ(QuizMedia::bytesAsText(QByteArray("<td>\xc2\xb5g</td>")), u"<td>µg</td>"_s);
    EXPECT_EQ(QuizMedia::bytesAsText(QByteArray("<td>\xb5g</td>")), u"<td>µg</td>"_s);
}

// ---- the quiz screen's media layer over fakes

class QuizMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QuizQuestion q = makeQuestion(11);
        q.mediaName = u"fig_11.png"_s;
        // Covers the special entries of a media list: a full web address, a name that comes twice,
        // and one entry that yields no picture. The exhibit test below fixes what becomes of each.
        q.otherMedias = {u"exhibit_11a.png"_s, u""_s, u"https://cdn.example.org/x.png"_s, u"exhibit_11a.png"_s};
        rig.repository.bank.insert(11, q);
        rig.repository.bank.insert(12, makeQuestion(12));
    }

    // Shows one question of the bank with the given step and then swaps in the fake sources. The
    // returned reference belongs to the quiz state held by `rig`.
    QuizMedia &started(qint64 qid = 11, qint64 step = 1)
    {
        QuizScreenArgs a = QuizStateRig::args({qid});
        a.bank.step = step;
        QuizScreenState &s = rig.make(a);
        EXPECT_TRUE(rig.shows(qid));
        QuizMediaSources sources;
        sources.installed = &installed;
        // The fakes log the call first and then give up one event-loop turn, so the media layer
        // has to cope with answers that come later. Parameters are taken by value because a
        // reference could dangle once the coroutine is suspended.
        sources.cachedTable = [this](QString name) -> QCoro::Task<std::optional<QString>> {
            tablesAsked.append(name);
            co_await fake::nextTurn();
            if (cached.contains(name))
                co_return cached.value(name);
            co_return std::nullopt;
        };
        // The closing slash is needed, because file names are appended to this folder by plain
        // concatenation.
        sources.assetFolder = folder.filePath(u"assets"_s) + u'/';
        QDir().mkpath(sources.assetFolder);
        sources.get = [this](QString url) -> QCoro::Task<ApiResult<ApiResponse>> {
            fetched.append(url);
            co_await fake::nextTurn();
            // No connection is a failed result, unlike a request that succeeds with an empty body;
            // the pop-up treats the two differently.
            if (!network)
                co_return ApiResult<ApiResponse>::failure(
                    ApiError{0, u"No internet connection."_s, u"network"_s, std::nullopt});
            ApiResponse response;
            response.status = 200;
            response.body = networkBody;
            co_return ApiResult<ApiResponse>::success(response);
        };
        sources.download = [this](QString url, QString path) -> QCoro::Task<ApiResult<ApiResponse>> {
            downloaded.append({url, path});
            co_await fake::nextTurn();
            ApiResponse response;
            // Without a body the fake answers 404 and writes no file. This is still a successful
            // `ApiResult`, because an answer did arrive, so the media layer has to look at the
            // status.
            response.status = downloadBody.isEmpty() ? 404 : 200;
            if (!downloadBody.isEmpty())
                writeFile(path, downloadBody);
            co_return ApiResult<ApiResponse>::success(response);
        };
        sources.playbackFolder = folder.filePath(u"playback"_s);
        s.media()->setSources(std::move(sources));
        return *s.media();
    }

    // Gives the newest open dialog, or null when none is open. The pointer leads to one static
    // copy that the next call overwrites, so it shows the dialog as it was at the time of the
    // call.
    const DialogRequest *lastOpen() const
    {
        const QList<DialogRequest> open = rig.dialogs.openRequests();
        static DialogRequest none;
        if (open.isEmpty())
            return nullptr;
        none = open.constLast();
        return &none;
    }

    QuizStateRig rig;
    FakeOfflineMediaReader installed;
    QTemporaryDir folder;
    QMap<QString, QString> cached;
    QStringList tablesAsked;
    QStringList fetched;
    bool network = true;
    QByteArray networkBody;
    // Pairs of the address asked for and the path the bytes should be written to.
    QList<QPair<QString, QString>> downloaded;
    QByteArray downloadBody;
};

TEST_F(QuizMediaTest, AnExhibitListOpensTheQuestionsMediaNotTheNumbers)
{
    QuizMedia &media = started();
    QSignalSpy shown(&media, &QuizMedia::imagesRequested);
    // The outer optional comes from `waitFor` and is empty on a timeout, so this expects both that
    // the tap finished and that it was handled.
    EXPECT_EQ(waitFor(media._onTapUrl(u"12,34"_s)), std::optional<bool>(true));
    ASSERT_EQ(shown.size(), 1);
    const QList<QUrl> sources = shown.at(0).at(0).value<QList<QUrl>>();
    const QList<QUrl> expected{QUrl(u"image://media/1/fig_11.png"_s), QUrl(u"image://media/1/exhibit_11a.png"_s),
                               QUrl(u"https://cdn.example.org/x.png"_s), QUrl(u"image://media/1/exhibit_11a.png"_s)};
    EXPECT_EQ(sources, expected);
    // The carousel has no save button.
    EXPECT_TRUE(shown.at(0).at(2).toString().isEmpty());
}

TEST_F(QuizMediaTest, AnExhibitListOfAQuestionWithoutMediaSaysSo)
{
    QuizMedia &media = started(12);
    QSignalSpy shown(&media, &QuizMedia::imagesRequested);
    EXPECT_EQ(waitFor(media._onTapUrl(u"12,34"_s)), std::optional<bool>(true));
    EXPECT_EQ(shown.size(), 0);
    EXPECT_EQ(rig.snackbars.text(), QuizMedia::noExhibits);
}

struct TapCase {
    const char *name;
    QString url; // "{base}" is the active base address
    // False means that the media layer leaves the tap alone: no viewer opens and no message shows.
    bool handled;
    const char *opens; // "image", "video", "audio", "table", "message" or ""
};
const TapCase kTapCases[] = {
    {"OneNumberIsNoExhibitList", u"5"_s, false, ""},
    {"RelativeImage", u"/media/1/fig_11.png"_s, true, "image"},
    {"UpperCaseVideoWithQuery", u"{base}/media/1/echo_11.MP4?x"_s, true, "video"},
    {"Audio", u"{base}/media/1/heart_11.mp3"_s, true, "audio"},
    {"Table", u"/media/1/ref_11.html?v=2"_s, true, "table"},
    // The fragment is not cut before the extension is taken.
    {"FragmentAfterTheExtension", u"/media/1/ref_11.html#top"_s, true, "message"},
    {"UnknownType", u"/media/1/notes.pdf"_s, true, "message"},
    {"WebPageIsNotMedia", u"https://example.org/page.png"_s, false, ""},
};

TEST_F(QuizMediaTest, TappedAddressesOpenTheirViewerByExtension)
{
    QuizMedia &media = started();
    forEachCase(kTapCases, [&](const TapCase &c) {
        // All cases share one media layer, so messages, dialogs and logs of the case before are
        // cleared first; the counts below would otherwise include them.
        rig.snackbars.hide();
        rig.dialogs.closeAll();
        downloaded.clear();
        fetched.clear();
        QSignalSpy images(&media, &QuizMedia::imagesRequested);
        QString url = c.url;
        url.replace(u"{base}"_s, base());
        EXPECT_EQ(waitFor(media._onTapUrl(url)), std::optional<bool>(c.handled));
        const QString opens = QString::fromUtf8(c.opens);
        EXPECT_EQ(images.size(), opens == u"image" ? 1 : 0);
        if (opens == u"image") {
            EXPECT_EQ(images.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl(u"image://media/1/fig_11.png"_s)});
            EXPECT_EQ(images.at(0).at(2).toString(), base() + u"/media/1/fig_11.png"_s);
        }
        if (opens == u"video" || opens == u"audio") {
            // The medium is not installed and the service has none: the loading card came and went.
            ASSERT_TRUE(waitUntil([&] { return downloaded.size() == 1 && rig.dialogs.count() == 0; }));
            // The address goes out exactly as tapped, so the video case keeps its upper-case
            // extension and its query.
            EXPECT_EQ(downloaded.at(0).first, url);
        }
        if (opens == u"table") {
            // No source holds this table and the fake network answers with an empty body, which
            // still opens a pop-up.
            EXPECT_TRUE(waitUntil([&] { return rig.dialogs.count() == 1; }));
        }
        EXPECT_EQ(rig.snackbars.isShown(), opens == u"message");
        if (opens == u"message") {
            EXPECT_EQ(rig.snackbars.text(), QuizMedia::cannotPreview);
        }
    });
}

// ---- the table pop-up's sources

TEST_F(QuizMediaTest, ThePopUpTakesInstalledBytesFirstThenTheCachedTableThenTheAssetThenTheNetwork)
{
    QuizMedia &media = started();
    const QString url = base() + u"/media/1/ref_11.html?v=1"_s;
    // The lower sources are all filled at the start and then taken away one by one, so each step
    // proves that the next in line wins although those after it could answer too.
    writeFile(media.sources().assetFolder + u"ref_11.html"_s, "<p>asset</p>");
    cached.insert(u"ref_11.html"_s, u"<p>cached</p>"_s);
    networkBody = "<p>network</p>";

    // Installed bytes that are no UTF-8 are read one character per byte.
    installed.add(1, u"ref_11.html"_s, QByteArray("<td>\xb5g</td>"));
    // Here the outer optional says that the wait ended in time and the inner one whether there is
    // a text to show. An inner nullopt stands for a failed request.
    EXPECT_EQ(waitFor(media._popupText(url)), std::optional<std::optional<QString>>(u"<td>µg</td>"_s));
    EXPECT_TRUE(tablesAsked.isEmpty());
    EXPECT_TRUE(fetched.isEmpty());

    // An empty installed copy goes on to the cached table.
    installed.add(1, u"ref_11.html"_s, QByteArray());
    EXPECT_EQ(waitFor(media._popupText(url)), std::optional<std::optional<QString>>(u"<p>cached</p>"_s));
    // Tables are looked up by file name alone: the `?v=1` of the address is gone.
    EXPECT_EQ(tablesAsked, QStringList{u"ref_11.html"_s});

    cached.clear();
    EXPECT_EQ(waitFor(media._popupText(url)), std::optional<std::optional<QString>>(u"<p>asset</p>"_s));
    EXPECT_TRUE(fetched.isEmpty());

    QFile::remove(media.sources().assetFolder + u"ref_11.html"_s);
    EXPECT_EQ(waitFor(media._popupText(url)), std::optional<std::optional<QString>>(u"<p>network</p>"_s));
    // One entry in all shows that none of the earlier steps touched the network. Unlike the table
    // name, the address keeps its query.
    EXPECT_EQ(fetched, QStringList{url});

    // Nothing anywhere opens an empty pop-up; a failed request none.
    networkBody.clear();
    // The request worked but brought nothing, so the result is an empty text that still counts as
    // a value. With the network off, the next check expects no value at all.
    EXPECT_EQ(waitFor(media._popupText(url)), std::optional<std::optional<QString>>(QString()));
    network = false;
    EXPECT_EQ(waitFor(media._popupText(url)), std::optional<std::optional<QString>>(std::optional<QString>()));
    EXPECT_TRUE(waitFor(media._showHtmlPopup(url)));
    EXPECT_EQ(rig.dialogs.count(), 0);
    EXPECT_EQ(rig.snackbars.text(), QuizMedia::couldNotLoad);
}

TEST_F(QuizMediaTest, ThePopUpNeverReadsAFileOutsideTheTables)
{
    QuizMedia &media = started();
    writeFile(folder.filePath(u"secret.html"_s), "<p>secret</p>");
    networkBody = "<p>network</p>";
    // Decoded, the name is `../secret.html`, which seen from the assets folder is exactly the file
    // written above. The network's text in the result shows that this file was not used.
    const QString url = base() + u"/media/1/..%2Fsecret.html"_s;
    EXPECT_EQ(waitFor(media._popupText(url)), std::optional<std::optional<QString>>(u"<p>network</p>"_s));
}

// ---- audio and video files

TEST_F(QuizMediaTest, PlayerFilesArePrivateNewForEveryPlaybackAndDeletedWhenThePlayerCloses)
{
    // A file a crash left behind is gone once the quiz's media layer is made.
    QDir().mkpath(folder.filePath(u"playback"_s));
    // This file has to exist before `started()` runs, because that is where the media layer is
    // given the folder and clears it.
    writeFile(folder.filePath(u"playback/left_over.mp3"_s), "old");
    QuizMedia &media = started();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(u"playback/left_over.mp3"_s)));

    const QString url = base() + u"/media/1/heart_11.mp3"_s;
    const QString path = media.playbackFolder() + u'/' + QuizMedia::playbackFileName(1, url);
    // A file of the same name is never played again: the installed copy replaces it.
    writeFile(path, "stale bytes of another playback");
    installed.add(1, u"heart_11.mp3"_s, QByteArray("fresh audio bytes"));

    // The task stays unfinished for as long as the player is open, so it is kept here and awaited
    // only after the dialog has been closed.
    QCoro::Task<> playing = media._showPlayer(url, false);
    ASSERT_TRUE(waitUntil([&] {
        const DialogRequest *open = lastOpen();
        return open && open->kind == DialogRequest::Kind::Dialog;
    }));
    const DialogRequest *open = lastOpen();
    EXPECT_TRUE(open->content.toString().endsWith(u"QuizAudioDialog.qml"_s));
    auto *player = qobject_cast<MediaPlayback *>(open->properties.value(u"player"_s).value<QObject *>());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->filePath(), path);
    EXPECT_EQ(fileBytes(path), QByteArray("fresh audio bytes"));
    // Masking with the two read flags leaves nothing when neither the group nor other users may
    // read the folder.
    EXPECT_EQ(QFileInfo(media.playbackFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFileDevice::Permissions());
    EXPECT_TRUE(downloaded.isEmpty());

    rig.dialogs.closeAll();
    EXPECT_TRUE(waitFor(std::move(playing)));
    // Checked only after the task has ended, since the file is removed as the last part of closing
    // the player.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(media.playbackFolder()).isEmpty());
}

TEST_F(QuizMediaTest, AMediumNotInstalledIsDownloadedIntoTheBanksOwnFile)
{
    // Step 2 is used both for the bank and in the address, so a file name built with a fixed step
    // 1 would be noticed.
    QuizMedia &media = started(11, 2);
    downloadBody = "video bytes";
    const QString url = base() + u"/media/2/echo_11.mp4"_s;
    QCoro::Task<> playing = media._showPlayer(url, true);
    ASSERT_TRUE(waitUntil([&] {
        const DialogRequest *open = lastOpen();
        // The kind is checked as well, because an open dialog alone could still be the loading
        // card shown during the download.
        return open && open->kind == DialogRequest::Kind::Dialog;
    }));
    ASSERT_EQ(downloaded.size(), 1);
    EXPECT_EQ(downloaded.at(0).second, media.playbackFolder() + u'/' + QuizMedia::playbackFileName(2, url));
    EXPECT_TRUE(QFileInfo(downloaded.at(0).second).fileName().startsWith(u"2_"_s));
    EXPECT_TRUE(lastOpen()->content.toString().endsWith(u"QuizVideoDialog.qml"_s));
    rig.dialogs.closeAll();
    EXPECT_TRUE(waitFor(std::move(playing)));
    EXPECT_FALSE(QFileInfo::exists(downloaded.at(0).second));
}
} // namespace
