#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class MediaBackend;

// One audio or video file played for the question screen's players (QuizAudioDialog.qml, QuizVideoDialog.qml),
// with the controls' state worked out here: the slider's value and whether it may move, the times as mm:ss and
// the play/pause state. The file is the player's only; whoever made the playback deletes it after it.
class MediaPlayback : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    // What the player names: the medium's own name (the playback file's name when none was given).
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    // "loading", "ready", "playing", "paused", "ended" or "error".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(bool sliderEnabled READ sliderEnabled NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    // Width over height of the video (16:9 while the file names none).
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY changed)
    QML_ELEMENT
    QML_UNCREATABLE("made by the question screen")

public:
    explicit MediaPlayback(QString filePath, QObject *parent = nullptr);
    ~MediaPlayback() override;

    // The slider's value for a position and a duration in milliseconds: clamp(position, 0, d) / d, 0 when d < 1.
    static double sliderValueFor(qint64 positionMs, qint64 durationMs);
    static bool sliderEnabledFor(qint64 durationMs) { return durationMs >= 1; }

    QString filePath() const { return m_filePath; }
    QString fileName() const;
    QString title() const { return m_title.isEmpty() ? fileName() : m_title; }
    // Set before the player is shown.
    void setTitle(QString title) { m_title = std::move(title); }
    bool playing() const;
    QString status() const;
    QString errorText() const { return m_errorText; }
    qint64 positionMs() const;
    qint64 durationMs() const;
    double sliderValue() const { return sliderValueFor(positionMs(), durationMs()); }
    bool sliderEnabled() const { return sliderEnabledFor(durationMs()); }
    QString positionText() const;
    QString durationText() const;
    double aspectRatio() const;

    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void togglePlay();
    // The slider moved: seeks to round(value x duration) milliseconds.
    Q_INVOKABLE void seekTo(double value);
    // The arrow keys: a step forward or back, within the file.
    Q_INVOKABLE void skip(int milliseconds);
    // The VideoOutput (or video sink) the frames go to.
    Q_INVOKABLE void setVideoOutput(QObject *output);

Q_SIGNALS:
    void changed();

private:
    QString m_filePath;
    QString m_title;
    // None when the media library could not be loaded: then the file is in error from the start.
    std::unique_ptr<MediaBackend> m_player;
    QString m_errorText;
    bool m_ended = false;
};
