#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The Home tab's accuracy ring: the full track circle, then an arc from twelve o'clock clockwise by the progress
// (clamped to 0..1) with round caps; nothing but the track for a progress of 0 or less. Strokes are 8 px wide on a
// circle of radius (width - 8) / 2 around the centre. It repaints only when a value changes.
class RingPainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY changed)
    Q_PROPERTY(QColor arcColor READ arcColor WRITE setArcColor NOTIFY changed)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed)
    QML_ELEMENT

public:
    static constexpr qreal kStroke = 8.0;

    explicit RingPainter(QQuickItem *parent = nullptr);

    double progress() const { return m_progress; }
    void setProgress(double progress);
    QColor arcColor() const { return m_arc; }
    void setArcColor(const QColor &colour);
    QColor trackColor() const { return m_track; }
    void setTrackColor(const QColor &colour);

    void paint(QPainter *painter) override;
    // Paints into a square of the given side (tests look at the pixels).
    void paintRing(QPainter *painter, qreal side) const;
    // Paint requests since creation.
    int repaints() const { return m_repaints; }

Q_SIGNALS:
    void changed();

private:
    void repaint();

    double m_progress = 0.0;
    QColor m_arc;
    QColor m_track;
    int m_repaints = 0;
};
