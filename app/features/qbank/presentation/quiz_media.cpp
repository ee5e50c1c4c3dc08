/*
 * Answers taps on a question's links and images by showing the medium they name, and saves media
 * with a note. A tap enters at tapUrl and _onTapUrl sorts it by file extension: images leave
 * through the imagesRequested signal, while tables, audio and video open as pop-ups of the quiz
 * screen. Bytes come from the installed media first and then from the service, both reached
 * through QuizMediaSources. Taps and saves run as detached coroutines that can outlive the object,
 * so they take a QPointer to it before the first wait and test it before touching members again.
 * Audio and video play from temporary files in one folder, which is emptied when the object is
 * built or its sources are replaced.
 */
#include "features/qbank/presentation/quiz_media.h"

#include "core/api/api_client.h"
#include "core/api/env.h"
#include "core/app_services.h"
#include "core/offline/media/encrypted_media_manager.h"
#include "core/offline/offline_db.h"
#include "core/offline/sync/tables_sync_service.h"
#include "core/saved_media/saved_media_service.h"
#include "core/storage/app_paths.h"
#include "core/ui/dialog_host.h"
#include "core/ui/images/media_image_provider.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "core/util/log.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/models/qbank_model.h"
#include "features/qbank/models/quiz_question_model.h"
#include "features/qbank/presentation/media_playback.h"
#include "features/qbank/presentation/quiz_screen_state.h"
#include "features/qbank/widgets/quiz_sheets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
const char kTag[] = "MEDIA";

// Matches anywhere in an address, absolute or relative. The name runs up to a "?" or "#" and may
// hold slashes: "/media/3/a/b.png?v=1" gives step 3 and name "a/b.png".
const QRegularExpression &mediaPattern()
{
    static const QRegularExpression pattern(u"/media/(\\d+)/([^?#]+)"_s);
    return pattern;
}

QUrl dialogFile(const QString &file)
{
    return Navigator::moduleUrl(u"features/qbank/widgets/"_s + file);
}

// False can leave a partly written file behind; the caller has to remove it.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Narrowed to the owner before the first byte is written, not after, so the content does not
    // sit in the file under wider permissions.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.write(bytes) == bytes.size() && file.flush();
}
} // namespace

// ---- sources

QuizMediaSources QuizMediaSources::defaults()
{
    QuizMediaSources sources;
    sources.installed = &EncryptedMediaManager::instance();
    sources.cachedTable = [](QString name) { return TablesSyncService::instance().readCachedTable(std::move(name)); };
    sources.assetFolder = u":/assets/tables/"_s;
    sources.get = [](QString url) -> QCoro::Task<ApiResult<ApiResponse>> {
        RequestOptions options;
        options.responseType = RequestOptions::ResponseType::Bytes;
        // An error status is to come back as an answer too, so that the callers see its status and
        // body.
        options.acceptStatus = [](int) { return true; };
        QCoro::Task<ApiResult<ApiResponse>> asked = ApiClient::instance().get(std::move(url), std::move(options));
        co_return co_await std::move(asked);
    };
    sources.download = [](QString url, QString filePath) -> QCoro::Task<ApiResult<ApiResponse>> {
        QCoro::Task<ApiResult<ApiResponse>> asked = ApiClient::instance().download(std::move(url), std::move(filePath));
        co_return co_await std::move(asked);
    };
    return sources;
}

// ---- pure rules

std::optional<QuizMedia::Address> QuizMedia::mediaAddress(const QString &url)
{
    // Yields nothing when the pattern is absent, and also when the step has more digits than 64
    // bits can hold, which toLongLong reports through ok.
    const QRegularExpressionMatch match = mediaPattern().match(url);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 step = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return Address{step, match.captured(2)};
}

// The query is cut first so that a dot inside it does not count: "/a/b.PNG?v=1.2" gives "png".
// Without any dot the whole remaining address comes back, so callers compare the result with known
// extensions or check its form.
QString QuizMedia::extensionOf(const QString &url)
{
    return url.section(u'?', 0, 0).section(u'.', -1).toLower();
}

QuizMedia::Family QuizMedia::familyOf(const QString &url)
{
    static const QStringList images{u"jpg"_s, u"jpeg"_s, u"png"_s, u"gif"_s, u"webp"_s, u"bmp"_s, u"svg"_s};
    static const QStringList videos{u"mp4"_s, u"webm"_s, u"mov"_s, u"m4v"_s};
    static const QStringList audios{u"mp3"_s, u"wav"_s, u"ogg"_s, u"m4a"_s, u"aac"_s, u"flac"_s, u"opus"_s};
    static const QStringList pages{u"html"_s, u"htm"_s};
    const QString ext = extensionOf(url);
    if (images.contains(ext))
        return Family::Image;
    if (videos.contains(ext))
        return Family::Video;
    if (audios.contains(ext))
        return Family::Audio;
    if (pages.contains(ext))
        return Family::Html;
    return Family::None;
}

// Needs at least two numbers: "12,34" matches, "12" and "12," do not. The numbers only mark the
// link as an exhibit link; the tap then shows the exhibits of the current question.
bool QuizMedia::isExhibitList(const QString &url)
{
    static const QRegularExpression pattern(u"^\\d+(,\\d+)+$"_s);
    return pattern.match(url).hasMatch();
}

QString QuizMedia::_mimeForUrl(const QString &url)
{
    const QString ext = extensionOf(url);
    if (ext == u"png")
        return u"image/png"_s;
    if (ext == u"gif")
        return u"image/gif"_s;
    if (ext == u"webp")
        return u"image/webp"_s;
    if (ext == u"bmp")
        return u"image/bmp"_s;
    if (ext == u"svg")
        return u"image/svg+xml"_s;
    // Also the answer for "jpg", "jpeg" and any extension not tested above.
    return u"image/jpeg"_s;
}

QString QuizMedia::_fmtDur(qint64 milliseconds)
{
    // Negative durations count as zero and fractions of a second are cut off: 65900 ms is 65 s and
    // gives "01:05".
    const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    return two((seconds / 60) % 60) + u':' + two(seconds % 60);
}

QString QuizMedia::playbackFileName(qint64 step, const QString &url)
{
    // The extension becomes part of a file path, so only short plain ones pass. For
    // "/media/5/clip" extensionOf returns the whole address with its slashes, and "bin" takes its
    // place.
    static const QRegularExpression plain(u"^[a-z0-9]{1,8}$"_s);
    QString ext = extensionOf(url);
    if (!plain.match(ext).hasMatch())
        ext = u"bin"_s;
    // Hashes the whole address, query included, so media with the same file name under different
    // addresses get different playback files, and no character of the address other than a checked
    // extension reaches the path.
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QString::number(step) + u'_' + QString::fromLatin1(hash) + u'.' + ext;
}

// Takes the files directly in the folder, hidden ones included; subfolders stay. A missing folder
// is no error, as _showPlayer creates it when it is first needed.
void QuizMedia::removeLeftovers(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

QString QuizMedia::bytesAsText(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Must be a QString and not auto: the decoder's call returns a lazy object, and the conversion
    // that sets hasError runs only when it is turned into a string.
    const QString text = decoder(bytes);
    if (!decoder.hasError())
        return text;
    // Latin-1 gives every byte a character, so this cannot fail. A lone byte 0xE9, for example, is
    // invalid UTF-8 and becomes "é" here.
    return QString::fromLatin1(bytes);
}

// Inline CSS keyed by tag name. _showHtmlPopup hands over the light and the dark map together, so
// the pop-up can pick between them without asking again.
QVariantMap QuizMedia::popupStyles(bool dark)
{
    QVariantMap styles;
    styles.insert(u"table"_s, u"border-collapse:collapse;width:100%"_s);
    styles.insert(u"th"_s, dark ? u"background-color:#2A7A74;color:#ffffff;padding:8px;border:1px solid #14403c"_s
                                : u"background-color:#2A7A74;color:#ffffff;padding:8px;border:1px solid #1a5c57"_s);
    styles.insert(u"td"_s, dark ? u"padding:7px 8px;border:1px solid #2A3B3A;color:#D8EDEB;background-color:#172321"_s
                                : u"padding:7px 8px;border:1px solid #e0e0e0;color:#1A2A2A;background-color:#ffffff"_s);
    return styles;
}

// The question's main medium comes first, then the others in their own order; empty names are
// skipped. With step 3, the name "a.png" becomes base + "/media/3/a.png", while a name that starts
// with "http" stays as it is.
QStringList QuizMedia::exhibitAddresses(const QuizQuestion &question, qint64 step, const QString &base)
{
    QStringList names;
    if (question.mediaName && !question.mediaName->isEmpty())
        names.append(*question.mediaName);
    for (const QString &other : question.otherMedias) {
        if (!other.isEmpty())
            names.append(other);
    }
    QStringList out;
    for (const QString &name : names)
        out.append(name.startsWith(u"http"_s) ? name : base + u"/media/"_s + QString::number(step) + u'/' + name);
    return out;
}

// A media address is reduced to step and name for the image provider, which drops its host and
// query. Other addresses are loaded as they stand.
QUrl QuizMedia::imageSourceFor(const QString &url)
{
    if (const std::optional<Address> address = mediaAddress(url))
        return MediaImageProvider::mediaSource(address->step, address->name);
    return QUrl(url);
}

// ---- the object

QuizMedia::QuizMedia(QuizScreenState &quiz, QuizMediaSources sources)
    : QuizTapHandler(&quiz)
    , m_quiz(quiz)
    , m_sources(std::move(sources))
{
    // Only one question screen plays at a time: what lies in the folder now was left by a crash.
    removeLeftovers(playbackFolder());
}

QuizMedia::~QuizMedia() = default;

void QuizMedia::setSources(QuizMediaSources sources)
{
    // The new sources go in first, because playbackFolder() reads the folder from them and that
    // folder is the one to empty.
    m_sources = std::move(sources);
    removeLeftovers(playbackFolder());
}

QString QuizMedia::playbackFolder() const
{
    if (!m_sources.playbackFolder.isEmpty())
        return m_sources.playbackFolder;
    return AppPaths::temp() + u"/playback"_s;
}

QString QuizMedia::base() const
{
    return Env::instance().activeProdBaseUrl();
}

QCoro::Task<QByteArray> QuizMedia::fetchAuthedMediaBytes(QString url)
{
    QPointer<QuizMedia> self(this);
    OfflineMediaReader *installed = m_sources.installed;
    // Copied before the first wait. After it the object may be gone, and the rest of this function
    // uses only its own locals and no member.
    const auto get = m_sources.get;
    if (const std::optional<Address> address = mediaAddress(url); address && installed) {
        QCoro::Task<std::optional<QByteArray>> reading = installed->getOfflineMedia(int(address->step), address->name);
        const std::optional<QByteArray> stored = co_await std::move(reading);
        if (stored)
            co_return *stored;
    }
    if (!get) {
        logLine(kTag, u"Failed to fetch "_s + url + u": no network"_s);
        co_return QByteArray();
    }
    QCoro::Task<ApiResult<ApiResponse>> asking = get(url);
    const ApiResult<ApiResponse> answer = co_await std::move(asking);
    // A failed request, an answer without data and an empty body all end as an empty array after a
    // log line. _promptAndSaveMedia turns that into its snackbar.
    if (!answer.ok()) {
        logLine(kTag, u"Failed to fetch "_s + url + u": "_s + answer.error->message);
        co_return QByteArray();
    }
    const int status = answer.data ? answer.data->status : 0;
    if (!answer.data || answer.data->body.isEmpty()) {
        logLine(kTag, u"Empty response for "_s + url + u" (status "_s + QString::number(status) + u')');
        co_return QByteArray();
    }
    co_return answer.data->body;
}

void QuizMedia::tapUrl(const QString &url)
{
    spawnDetached(tapRun(url), u"quiz media tap"_s);
}

QCoro::Task<> QuizMedia::tapRun(QString url)
{
    QPointer<QuizMedia> self(this);
    QCoro::Task<bool> tapping = _onTapUrl(url);
    const bool handled = co_await std::move(tapping);
    // The object is tested before m_quiz is touched. The address opened outside is the one that
    // was tapped, since _onTapUrl puts the base in front of its own copy only.
    if (!self || handled)
        co_return;
    self->m_quiz.openExternally(url);
}

QCoro::Task<bool> QuizMedia::_onTapUrl(QString url)
{
    // Tested before the base is added, because a list such as "12,34" has no "http" and would be
    // turned into an address. It counts as handled even when there is no current question, so the
    // list never goes to the browser.
    if (isExhibitList(url)) {
        if (const QuizQuestion *question = m_quiz._currentQ())
            _pushExhibitCarousel(exhibitAddresses(*question, m_quiz.args().bank.step, base()));
        co_return true;
    }
    if (!url.startsWith(u"http"_s))
        url = base() + url;
    // False makes tapRun open the link externally; every path below returns true.
    if (!url.contains(u"/media/"_s))
        co_return false;
    switch (familyOf(url)) {
    case Family::Image:
        _showFullscreenImage(url);
        break;
    case Family::Video:
        // Detached, because the player's coroutine lasts until its dialog is closed and the tap's
        // answer must not wait for that.
        spawnDetached(_showPlayer(url, true), u"quiz video"_s);
        break;
    case Family::Audio:
        spawnDetached(_showPlayer(url, false), u"quiz audio"_s);
        break;
    case Family::Html:
        spawnDetached(_showHtmlPopup(url), u"quiz table"_s);
        break;
    case Family::None:
        if (SnackbarHost *snackbars = m_quiz.services().snackbars)
            snackbars->show(cannotPreview);
        break;
    }
    co_return true;
}

void QuizMedia::_pushExhibitCarousel(const QStringList &urls)
{
    if (urls.isEmpty()) {
        if (SnackbarHost *snackbars = m_quiz.services().snackbars)
            snackbars->show(noExhibits);
        return;
    }
    QList<QUrl> sources;
    for (const QString &url : urls)
        sources.append(imageSourceFor(url));
    Q_EMIT imagesRequested(sources, 0, QString());
}

void QuizMedia::_showFullscreenImage(const QString &url)
{
    // Sends the address along with the source, since the provider's source no longer holds the
    // host and the query.
    Q_EMIT imagesRequested({imageSourceFor(url)}, 0, url);
}

void QuizMedia::openImage(const QUrl &source)
{
    if (source.scheme() == u"image" && source.host() == u"media") {
        // Reverses imageSourceFor. The path carries step and name, so a path "/3/a%20b.png" is
        // decoded and becomes base + "/media/3/a b.png", which mediaAddress can read again.
        const QString path = source.path(QUrl::FullyDecoded);
        _showFullscreenImage(base() + u"/media"_s + path);
        return;
    }
    if (source.isValid())
        Q_EMIT imagesRequested({source}, 0, QString());
}

void QuizMedia::saveImage(const QString &url)
{
    spawnDetached(_promptAndSaveMedia(url, u"image"_s), u"quiz save media"_s);
}

// Takes relative addresses too, by putting the base in front. Anything that is not an image under
// "/media/" is ignored without a message.
void QuizMedia::onSaveMedia(QString url)
{
    if (!url.startsWith(u"http"_s))
        url = base() + url;
    if (!url.contains(u"/media/"_s) || familyOf(url) != Family::Image)
        return;
    spawnDetached(_promptAndSaveMedia(url, u"image"_s), u"quiz save media"_s);
}

// ---- the table pop-up

QCoro::Task<std::optional<QString>> QuizMedia::_popupText(QString url)
{
    QPointer<QuizMedia> self(this);
    QString text;
    OfflineMediaReader *installed = m_sources.installed;
    if (const std::optional<Address> address = mediaAddress(url); address && installed) {
        QCoro::Task<std::optional<QByteArray>> reading = installed->getOfflineMedia(int(address->step), address->name);
        const std::optional<QByteArray> stored = co_await std::move(reading);
        if (!self)
            co_return std::nullopt;
        if (stored)
            text = bytesAsText(*stored);
    }
    // Keeps only the last path segment: "/media/3/t/Iron.html?v=2#top" gives "Iron.html".
    const QString name = url.section(u'?', 0, 0).section(u'#', 0, 0).section(u'/', -1);
    const QString lower = name.toLower();
    // Guards the two lookups below, which go by the bare name without the step. The ending is
    // compared in lower case, but the name itself keeps its case for the lookup.
    const bool tableName =
        (lower.endsWith(u".html"_s) || lower.endsWith(u".htm"_s)) && TablesSyncService::isPlainName(name);
    if (text.isEmpty() && tableName && m_sources.cachedTable) {
        QCoro::Task<std::optional<QString>> reading = m_sources.cachedTable(name);
        const std::optional<QString> cached = co_await std::move(reading);
        if (!self)
            co_return std::nullopt;
        if (cached && !cached->isEmpty())
            text = *cached;
    }
    if (text.isEmpty() && tableName && !m_sources.assetFolder.isEmpty()) {
        QFile asset(m_sources.assetFolder + name);
        // A table that is not bundled fails to open, the text stays empty and the service is asked
        // next.
        if (asset.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(asset.readAll());
    }
    if (text.isEmpty()) {
        if (!m_sources.get)
            co_return std::nullopt;
        QCoro::Task<ApiResult<ApiResponse>> asking = m_sources.get(url);
        const ApiResult<ApiResponse> answer = co_await std::move(asking);
        if (!self)
            co_return std::nullopt;
        if (!answer.ok()) {
            logLine(kTag, u"Failed to fetch "_s + url + u": "_s + answer.error->message);
            co_return std::nullopt;
        }
        if (answer.data)
            text = QString::fromUtf8(answer.data->body);
    }
    co_return text;
}

QCoro::Task<> QuizMedia::_showHtmlPopup(QString url)
{
    QPointer<QuizMedia> self(this);
    QCoro::Task<std::optional<QString>> reading = _popupText(url);
    const std::optional<QString> text = co_await std::move(reading);
    // Comes before the test of the text, because _popupText also returns no value when the object
    // is gone, and the snackbar is reached through m_quiz.
    if (!self)
        co_return;
    if (!text) {
        if (SnackbarHost *snackbars = m_quiz.services().snackbars)
            snackbars->show(couldNotLoad);
        co_return;
    }
    DialogRequest request;
    request.kind = DialogRequest::Kind::Dialog;
    request.content = dialogFile(u"QuizTablePopup.qml"_s);
    request.properties.insert(u"html"_s, *text);
    request.properties.insert(u"mediaStep"_s, int(m_quiz.args().bank.step));
    request.properties.insert(u"media"_s, QVariant::fromValue<QObject *>(this));
    request.properties.insert(u"lightStyles"_s, popupStyles(false));
    request.properties.insert(u"darkStyles"_s, popupStyles(true));
    QPointer<NavResult> shown = m_quiz.openPopup(std::move(request));
    const std::optional<QVariant> closed = co_await NavResult::wait(shown);
    Q_UNUSED(closed);
}

// ---- audio and video

QCoro::Task<> QuizMedia::_showPlayer(QString url, bool video)
{
    QPointer<QuizMedia> self(this);
    QPointer<DialogHost> dialogs = m_quiz.services().dialogs;
    DialogRequest card;
    card.kind = DialogRequest::Kind::Progress;
    card.text = video ? u"Loading video…"_s : u"Loading audio…"_s;
    card.dismissible = false;
    m_quiz.openPopup(std::move(card));
    // Read directly after the card is opened, with no wait in between, so that no other dialog can
    // take its place as the last one. Without a dialog host the id is -1 and closeCard does
    // nothing.
    const int cardId = dialogs ? dialogs->lastId() : -1;
    // Captures locals only and not this, so the card can still be closed after a wait during which
    // the object went away.
    const auto closeCard = [&dialogs, cardId] {
        if (dialogs && cardId >= 0)
            dialogs->close(cardId);
    };

    const QString folder = playbackFolder();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::optional<Address> address = mediaAddress(url);
    // An address that mediaAddress cannot read takes the bank's step, which here only serves the
    // file name.
    const qint64 step = address ? address->step : m_quiz.args().bank.step;
    const QString path = folder + u'/' + playbackFileName(step, url);
    // Never a file of an earlier playback: it may be of another medium or cut short.
    QFile::remove(path);

    OfflineMediaReader *installed = m_sources.installed;
    if (address && installed) {
        QCoro::Task<std::optional<QByteArray>> reading = installed->getOfflineMedia(int(address->step), address->name);
        const std::optional<QByteArray> stored = co_await std::move(reading);
        if (!self) {
            closeCard();
            co_return;
        }
        // A copy cut short, for instance by a full disk, is removed so that the size test below
        // sends the medium to the download instead of playing a fragment.
        if (stored && !stored->isEmpty() && !writeWhole(path, *stored))
            QFile::remove(path);
    }
    // The size is 0 for a missing file as well as for an empty one, so this one test covers no
    // installed copy, an empty copy and a failed write.
    if (QFileInfo(path).size() <= 0) {
        const auto download = m_sources.download;
        bool written = false;
        if (download) {
            QCoro::Task<ApiResult<ApiResponse>> fetching = download(url, path);
            const ApiResult<ApiResponse> answer = co_await std::move(fetching);
            // The integer division keeps the hundreds: 206 gives 2 and passes, 404 gives 4 and
            // does not. The body of an error answer that landed in the file is thus never played.
            written = answer.ok() && answer.data && answer.data->status / 100 == 2 && QFileInfo(path).size() > 0;
            if (!answer.ok())
                logLine(kTag, u"Failed to fetch "_s + url + u": "_s + answer.error->message);
        }
        // The path and the card id are locals, so this clean-up also works when the object is
        // gone.
        if (!self || !written) {
            QFile::remove(path);
            closeCard();
            co_return;
        }
    }
    closeCard();

    // Owned by this coroutine. The dialog receives a plain pointer, which stays valid because the
    // coroutine waits for the dialog to close before it lets the player go.
    auto playback = std::make_unique<MediaPlayback>(path);
    // The player names the medium, not its playback file (step, address hash).
    playback->setTitle(address ? address->name : QString());
    // Audio starts before its dialog opens; a video is not started here.
    if (!video)
        playback->play();
    DialogRequest request;
    request.kind = DialogRequest::Kind::Dialog;
    request.content = dialogFile(video ? u"QuizVideoDialog.qml"_s : u"QuizAudioDialog.qml"_s);
    request.properties.insert(u"player"_s, QVariant::fromValue<QObject *>(playback.get()));
    QPointer<NavResult> shown = m_quiz.openPopup(std::move(request));
    const std::optional<QVariant> closed = co_await NavResult::wait(shown);
    const bool save = closed && closed->toString() == u"save";
    QByteArray bytes;
    // Read now because the file is deleted below, and saving then needs no second fetch. If the
    // file cannot be opened the bytes stay empty, and _promptAndSaveMedia reports that instead of
    // saving.
    if (save) {
        playback->pause();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    // The player goes before its file: Windows, for one, can refuse to delete a file that is still
    // open. Both steps come before the test of self, so the file is removed even when the quiz
    // screen has closed.
    playback.reset();
    QFile::remove(path);
    if (!self || !save)
        co_return;
    QCoro::Task<> saving = _promptAndSaveMedia(url, video ? u"video"_s : u"audio"_s, bytes);
    co_await std::move(saving);
}

// ---- saving

QCoro::Task<> QuizMedia::_promptAndSaveMedia(QString url, QString mediaType, std::optional<QByteArray> preFetchedBytes)
{
    QPointer<QuizMedia> self(this);
    const QuizQuestion *question = m_quiz._currentQ();
    if (!question)
        co_return;
    // The id, and the bank below, are copied before the first wait. The user may move to another
    // question while the fetch or the sheet is pending, and the medium must still be saved under
    // the question it was opened from.
    const qint64 questionId = question->id;
    const std::optional<Address> address = mediaAddress(url);
    if (!address)
        co_return;
    const QString filename = address->name;
    const QBankModel bank = m_quiz.args().bank;
    QPointer<DialogHost> dialogs = m_quiz.services().dialogs;

    bool existed = false;
    std::optional<QString> note;
    if (OfflineDb *db = m_quiz.services().offlineDb.get()) {
        QCoro::Task<DbResult<std::optional<DbRow>>> finding = db->findSavedMedia(bank.key, questionId, filename);
        const DbResult<std::optional<DbRow>> found = co_await std::move(finding);
        if (!self)
            co_return;
        // A failed lookup is treated like no earlier save: the sheet then opens without a note.
        if (found.ok() && found.value()) {
            existed = true;
            const DbRow &row = *found.value();
            // A missing note or one stored as null leaves the sheet's note unset; reading it as a
            // string without this test would throw.
            if (row.contains("note") && row["note"].is_string())
                note = QString::fromStdString(row["note"].get<std::string>());
        }
    }

    QByteArray bytes;
    // Given bytes are used even when empty, which leads to the snackbar below and not to a fetch.
    if (preFetchedBytes) {
        bytes = *preFetchedBytes;
    } else {
        DialogRequest ring;
        ring.kind = DialogRequest::Kind::Progress;
        ring.dismissible = false;
        if (dialogs)
            dialogs->open(std::move(ring));
        const int ringId = dialogs ? dialogs->lastId() : -1;
        QCoro::Task<QByteArray> fetching = fetchAuthedMediaBytes(url);
        bytes = co_await std::move(fetching);
        // The ring is closed before self is tested, otherwise it would stay on the screen, not
        // dismissible, after the object is gone.
        if (dialogs && ringId >= 0)
            dialogs->close(ringId);
        if (!self)
            co_return;
    }
    SnackbarHost *snackbars = m_quiz.services().snackbars;
    if (bytes.isEmpty()) {
        if (snackbars)
            snackbars->show(couldNotFetchForSave);
        co_return;
    }

    // Only images have a preview; for audio and video the sheet gets empty bytes.
    const QByteArray preview = mediaType == u"image" ? bytes : QByteArray();
    QCoro::Task<std::optional<QString>> asking = SaveMediaSheet::show(dialogs, preview, note, mediaType);
    const std::optional<QString> given = co_await std::move(asking);
    // No value ends here without saving. An empty text is different: it goes on and saves the
    // medium without a note.
    if (!self || !given)
        co_return;

    SavedMediaService::SaveRequest request;
    request.bankName = bank.name;
    request.bytes = bytes;
    request.filename = filename;
    request.mediaType = mediaType;
    request.note = given->isEmpty() ? std::nullopt : std::optional<QString>(*given);
    request.questionId = questionId;
    request.stepInt = bank.step;
    request.stepKey = bank.key;
    std::optional<QString> saved;
    // Without a service nothing is saved, and the result stays empty, which the message below
    // reports as a failure.
    if (SavedMediaService *service = m_quiz.services().savedMedia.get()) {
        QCoro::Task<std::optional<QString>> saving = service->save(std::move(request));
        saved = co_await std::move(saving);
        if (!self)
            co_return;
    }
    // The host is asked for again, as the sheet and the save may have taken long since the first
    // pointer was read. Failure is tested first, so a failed save of a medium that was already in
    // the library does not claim an updated note.
    if (SnackbarHost *shown = m_quiz.services().snackbars)
        shown->show(!saved ? couldNotSave : existed ? noteUpdated : savedToLibrary);
}
