#pragma once

#include "core/api/api_response.h"
#include "core/api/api_result.h"
#include "features/qbank/presentation/quiz_tap_handler.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

class OfflineMediaReader;
class QuizScreenState;
struct QuizQuestion;

// Where the question screen's media come from. The process's own: the installed media of downloaded banks, the
// reference tables mirrored from the service, the tables that ship with the application and the study service.
struct QuizMediaSources {
    // Installed media of downloaded banks; null: none.
    OfflineMediaReader *installed = nullptr;
    // A mirrored reference table by its file name; null: none.
    std::function<QCoro::Task<std::optional<QString>>(QString name)> cachedTable;
    // The folder of the tables that ship with the application (":/assets/tables/").
    QString assetFolder;
    // A GET of the address with the body as bytes, whatever the status; null: no network.
    std::function<QCoro::Task<ApiResult<ApiResponse>>(QString url)> get;
    // The address downloaded into the file (written only for a 2xx answer); null: no network.
    std::function<QCoro::Task<ApiResult<ApiResponse>>(QString url, QString filePath)> download;
    // The private folder of the players' files; empty: "playback" in the application's private temp folder.
    QString playbackFolder;

    static QuizMediaSources defaults();
};

// The question screen's media: a tapped link or image shows what it names (an image, the question's exhibits, a
// table, audio or video), an image is saved to the user's library. The images show in the screen's ImageViewer
// (imagesRequested); the table, the audio and the video open as the quiz's dialogs (QuizTablePopup.qml,
// QuizAudioDialog.qml, QuizVideoDialog.qml). Audio and video play from a file of their own in the private temp
// folder, named by the bank's step, a hash of the address and the extension, made anew for every playback and
// deleted when the player closes; files that a crash left there are removed when the media layer is made.
//
// Owned by the quiz screen's state, which it reads for the bank, the question shown and the dialogs. Every step
// after a wait checks that it still exists.
class QuizMedia : public QuizTapHandler {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the question screen")

public:
    enum class Family { None, Image, Video, Audio, Html };
    // A media address's bank step and file name (up to the first "?" or "#"; it may hold "/").
    struct Address {
        qint64 step = 0;
        QString name;
    };

    static inline const QString cannotPreview = QStringLiteral("Cannot preview this file type");
    static inline const QString noExhibits = QStringLiteral("No exhibit images available");
    static inline const QString couldNotLoad = QStringLiteral("Could not load content");
    static inline const QString couldNotFetchForSave = QStringLiteral("Couldn't load this file to save it.");
    static inline const QString couldNotSave = QStringLiteral("Couldn't save — check your device storage.");
    static inline const QString noteUpdated = QStringLiteral("Note updated");
    static inline const QString savedToLibrary = QStringLiteral("Saved to your library");

    // ---- pure rules
    // "/media/<digits>/<name>" anywhere in the address.
    static std::optional<Address> mediaAddress(const QString &url);
    // The part before the first "?", its last "."-separated piece, lower-cased.
    static QString extensionOf(const QString &url);
    static Family familyOf(const QString &url);
    // Two or more decimal numbers joined by commas: an exhibit link.
    static bool isExhibitList(const QString &url);
    // The image MIME type by extension, image/jpeg when unknown.
    static QString _mimeForUrl(const QString &url);
    // mm:ss of a duration in milliseconds, hours dropped.
    static QString _fmtDur(qint64 milliseconds);
    // A player file's name: "<step>_<hash of the address>.<extension>" (an extension of letters and digits, else
    // "bin").
    static QString playbackFileName(qint64 step, const QString &url);
    // Removes every file of the folder.
    static void removeLeftovers(const QString &folder);
    // Offline text: UTF-8 when the bytes are valid UTF-8, else one character per byte.
    static QString bytesAsText(const QByteArray &bytes);
    // The table pop-up's element styles (table, th, td) in the light or dark theme.
    static QVariantMap popupStyles(bool dark);
    // The exhibit addresses of a question: its medium, then its other media, bare names under the bank's step.
    static QStringList exhibitAddresses(const QuizQuestion &question, qint64 step, const QString &base);
    // What an image viewer loads for an address: image://media/... for a media address, else the address.
    static QUrl imageSourceFor(const QString &url);

    explicit QuizMedia(QuizScreenState &quiz, QuizMediaSources sources = QuizMediaSources::defaults());
    ~QuizMedia() override;

    const QuizMediaSources &sources() const { return m_sources; }
    // Other sources (tests); the new playback folder's leftovers go.
    void setSources(QuizMediaSources sources);
    QString playbackFolder() const;

    // ---- the tap handler
    QCoro::Task<bool> onTapUrl(QString url) override { return _onTapUrl(std::move(url)); }
    void onSaveMedia(QString url) override;

    // ---- the steps, for the tests
    QCoro::Task<QByteArray> fetchAuthedMediaBytes(QString url);
    QCoro::Task<bool> _onTapUrl(QString url);
    // The pop-up's text by its sources in order; none when a source failed.
    QCoro::Task<std::optional<QString>> _popupText(QString url);
    QCoro::Task<> _showHtmlPopup(QString url);
    QCoro::Task<> _showPlayer(QString url, bool video);
    QCoro::Task<> _promptAndSaveMedia(QString url, QString mediaType, std::optional<QByteArray> preFetchedBytes = {});
    void _pushExhibitCarousel(const QStringList &urls);
    void _showFullscreenImage(const QString &url);

    // ---- QML
    // A link in the question's HTML: handled here, else the quiz's fallback (the system browser for web pages).
    Q_INVOKABLE void tapUrl(const QString &url);
    // An image of the question's HTML clicked (its image://media or https source).
    Q_INVOKABLE void openImage(const QUrl &source);
    // The image viewer's save button.
    Q_INVOKABLE void saveImage(const QString &url);
    Q_INVOKABLE void saveMedia(const QString &url) { onSaveMedia(url); }

Q_SIGNALS:
    // The screen's image viewer shows these, from index; saveUrl non-empty: with a save button for it.
    void imagesRequested(const QList<QUrl> &sources, int index, const QString &saveUrl);

private:
    QString base() const;
    QCoro::Task<> tapRun(QString url);

    QuizScreenState &m_quiz;
    QuizMediaSources m_sources;
};
