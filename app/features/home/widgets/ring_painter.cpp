/*
 * Paints a progress ring as a full track circle with an arc over it. The setters pass real changes
 * to repaint(), which counts them, schedules a paint and emits the change signal.
 */
#include "features/home/widgets/ring_painter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

RingPainter::RingPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RingPainter::setProgress(double progress)
{
    // NaN never equals itself, so without the second test a repeated NaN would repaint each time.
    if (progress == m_progress || (std::isnan(progress) && std::isnan(m_progress)))
        return;
    m_progress = progress;
    repaint();
}

void RingPainter::setArcColor(const QColor &colour)
{
    if (colour == m_arc)
        return;
    m_arc = colour;
    repaint();
}

void RingPainter::setTrackColor(const QColor &colour)
{
    if (colour == m_track)
        return;
    m_track = colour;
    repaint();
}

void RingPainter::repaint()
{
    ++m_repaints;
    update();
    Q_EMIT changed();
}

void RingPainter::paint(QPainter *painter)
{
    paintRing(painter, width());
}

void RingPainter::paintRing(QPainter *painter, qreal side) const
{
    // Half the stroke lies outside the radius: a side of 100 gives 46, and the stroke's outer edge
    // reaches 50. A side of 8 or less draws nothing.
    const qreal radius = (side - kStroke) / 2.0;
    if (radius <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(side / 2.0, side / 2.0);
    const QRectF square(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

    QPen track(m_track, kStroke);
    painter->setPen(track);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(centre, radius, radius);

    // Written as a negation so that NaN also stops here.
    if (!(m_progress > 0.0))
        return;
    // A progress of 0.25 becomes -1440 sixteenths, a quarter turn ending at three o'clock.
    const double sweep = std::clamp(m_progress, 0.0, 1.0);
    QPen arc(m_arc, kStroke);
    arc.setCapStyle(Qt::RoundCap);
    painter->setPen(arc);
    // Qt's angles are sixteenths of a degree counter-clockwise from three o'clock: twelve o'clock is 90 degrees and
    // a clockwise sweep is negative.
    painter->drawArc(square, 90 * 16, -int(std::lround(sweep * 360.0 * 16.0)));
}
