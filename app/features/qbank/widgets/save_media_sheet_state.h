#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// What the save-to-library sheet (SaveMediaSheet.qml) decides: the thumbnail or the type icon, and the note as the
// user may type it, at most 300 UTF-16 units (the units Qt's text fields count), never half of a surrogate pair.
// The sheet only lays out and binds: its field hands every change to edit() and takes back what was kept.
class SaveMediaSheetState : public QObject {
    Q_OBJECT
    // "image", "audio" or "video".
    Q_PROPERTY(QString mediaType READ mediaType WRITE setMediaType NOTIFY previewChanged)
    // The medium's encoded bytes, as the quiz holds them (images only): decoded once, off the UI thread, into the
    // cropped thumbnail.
    Q_PROPERTY(QByteArray previewBytes READ previewBytes WRITE setPreviewBytes NOTIFY previewChanged)
    // The bytes of an image are still being decoded: the sheet shows the tinted square without an icon meanwhile.
    Q_PROPERTY(bool previewLoading READ previewLoading NOTIFY previewChanged)
    // Or an image address for the thumbnail (image://media/..., image://saved/..., any url); wins over the bytes,
    // the step and the name.
    Q_PROPERTY(QUrl previewSource READ previewSource WRITE setPreviewSource NOTIFY previewChanged)
    // An installed medium of a bank (image://media/<step>/<name>); a step below 0 or an empty name: none.
    Q_PROPERTY(int mediaStep READ mediaStep WRITE setMediaStep NOTIFY previewChanged)
    Q_PROPERTY(QString mediaName READ mediaName WRITE setMediaName NOTIFY previewChanged)
    // The image shown as the thumbnail; empty: the type icon instead (always for audio and video).
    Q_PROPERTY(QUrl thumbnail READ thumbnail NOTIFY previewChanged)
    Q_PROPERTY(bool hasThumbnail READ hasThumbnail NOTIFY previewChanged)
    // The type icon's name (AppIcon): a play circle for video, a note for audio, an image outline for anything else.
    Q_PROPERTY(QString icon READ icon NOTIFY previewChanged)
    // The note the field starts with, taken once, before the first edit.
    Q_PROPERTY(QString initialNote READ initialNote WRITE setInitialNote NOTIFY initialNoteChanged)
    // The note as kept, and where the cursor goes after an edit that was cut.
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int cursor READ cursor NOTIFY textChanged)
    Q_PROPERTY(int length READ length NOTIFY textChanged)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
    // "<length>/300".
    Q_PROPERTY(QString counter READ counter NOTIFY textChanged)
    // A note (given, never typed) longer than the limit: it is kept whole and may only get shorter.
    Q_PROPERTY(bool overLimit READ overLimit NOTIFY textChanged)
    QML_ELEMENT

public:
    static constexpr int kMaxLength = 300;

    // What an edit of the field leaves.
    struct Edit {
        QString text;
        qsizetype cursor = 0;
        // Some or all of what the edit put in was not kept.
        bool cut = false;
    };
    // The edit from `before` to `after` (the field's cursor at `cursorAfter`), held to `max` UTF-16 units: an edit
    // that does not lengthen the text is kept; one that does keeps as much of what it put in as fits, cut before a
    // surrogate pair that would not fit whole; when nothing of it fits, the text stays as it was.
    static Edit limitEdit(const QString &before, const QString &after, qsizetype cursorAfter,
                          qsizetype max = kMaxLength);
    // The type icon of a media type.
    static QString iconFor(const QString &mediaType);
    // Encoded image bytes as a square thumbnail of side `side`, cropped to fill it, in a data: address that an Image
    // shows; empty when the bytes are no image.
    static QUrl thumbnailOf(const QByteArray &bytes, int side);

    explicit SaveMediaSheetState(QObject *parent = nullptr);

    QString mediaType() const { return m_mediaType; }
    void setMediaType(const QString &mediaType);
    QByteArray previewBytes() const { return m_previewBytes; }
    void setPreviewBytes(const QByteArray &bytes);
    bool previewLoading() const;
    QUrl previewSource() const { return m_previewSource; }
    void setPreviewSource(const QUrl &source);
    int mediaStep() const { return m_mediaStep; }
    void setMediaStep(int step);
    QString mediaName() const { return m_mediaName; }
    void setMediaName(const QString &name);
    QUrl thumbnail() const;
    bool hasThumbnail() const { return !thumbnail().isEmpty(); }
    QString icon() const { return iconFor(m_mediaType); }
    QString initialNote() const { return m_initialNote; }
    void setInitialNote(const QString &note);

    QString text() const { return m_text; }
    int cursor() const { return int(m_cursor); }
    int length() const { return int(m_text.size()); }
    int maxLength() const { return kMaxLength; }
    QString counter() const;
    bool overLimit() const { return m_text.size() > kMaxLength; }

    // The field's text after a change and its cursor: true when all of it was kept; otherwise the field takes text
    // and cursor back.
    Q_INVOKABLE bool edit(const QString &after, int cursorAfter);
    // What "Save" hands back: the note without white space around it (possibly empty).
    Q_INVOKABLE QString trimmedNote() const;

Q_SIGNALS:
    void previewChanged();
    void initialNoteChanged();
    void textChanged();

private:
    QString m_mediaType;
    // Decodes the bytes of one generation; a later setPreviewBytes makes its result stale.
    static QCoro::Task<> _decodePreview(QPointer<SaveMediaSheetState> self, QByteArray bytes, int generation);
    bool showsIconOnly() const;

    QByteArray m_previewBytes;
    QUrl m_previewFromBytes;
    int m_previewGeneration = 0;
    bool m_decoding = false;
    QUrl m_previewSource;
    int m_mediaStep = -1;
    QString m_mediaName;
    QString m_initialNote;
    QString m_text;
    qsizetype m_cursor = 0;
    bool m_edited = false;
};
