#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

class SecureStore;

// How the quiz player behaves and how large its text is, and how lecture video is drawn. Every change notifies.
// Operations give false when the store failed; a failed write happens after the field changed.
class QuizPrefs : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool confirmBeforeSubmit READ confirmBeforeSubmit NOTIFY changed)
    Q_PROPERTY(bool videoCompatMode READ videoCompatMode NOTIFY changed)
    Q_PROPERTY(double fontScale READ fontScale NOTIFY changed)
    Q_PROPERTY(QString fontScalePercent READ fontScalePercent NOTIFY changed)
    Q_PROPERTY(bool isDefaultFontScale READ isDefaultFontScale NOTIFY changed)
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application root")

public:
    static constexpr double minScale = 0.8;
    static constexpr double maxScale = 2.0;
    static inline const QString confirmKey = QStringLiteral("confirm_before_submit");
    static inline const QString videoCompatKey = QStringLiteral("video_compat_mode");
    static inline const QString fontScaleKey = QStringLiteral("quiz_font_scale");

    static QuizPrefs &instance();

    explicit QuizPrefs(SecureStore &store, QObject *parent = nullptr);

    bool confirmBeforeSubmit() const { return m_confirmBeforeSubmit; }
    bool videoCompatMode() const { return m_videoCompatMode; }
    double fontScale() const { return m_fontScale; }
    QString fontScalePercent() const;
    bool isDefaultFontScale() const;

    QCoro::Task<bool> load();
    QCoro::Task<bool> toggle();
    QCoro::Task<bool> toggleVideoCompatMode();
    // Clamped to 0.8..2.0; a change under 0.001 does nothing. The pinch gesture passes persist = false while the
    // fingers move and calls persistFontScale() when they lift.
    QCoro::Task<bool> setFontScale(double scale, bool persist = true);
    QCoro::Task<bool> persistFontScale();
    QCoro::Task<bool> enlargeFont();
    QCoro::Task<bool> shrinkFont();
    QCoro::Task<bool> resetFontScale();

    // The stored form: two decimals, C locale.
    static QString formatScale(double scale);
    // A stored scale that is a finite decimal number; anything else does not parse.
    static std::optional<double> parseScale(const QString &text);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> writeFlag(QString key, bool value);

    SecureStore &m_store;
    bool m_confirmBeforeSubmit = false;
    bool m_videoCompatMode = false;
    double m_fontScale = 1.0;
};
