#include "core/ui/app_icon.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

AppIcon::AppIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(24, 24);
    setAntialiasing(true);
}

AppIcon::~AppIcon() = default;

void AppIcon::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    // The renderer is made here, on the UI thread; paint() may run on the render thread while this one waits.
    m_renderer.reset();
    if (!name.isEmpty()) {
        auto renderer =
            std::make_unique<QSvgRenderer>(QStringLiteral(":/assets/icons/") + name + QStringLiteral(".svg"));
        if (renderer->isValid())
            m_renderer = std::move(renderer);
    }
    Q_EMIT nameChanged();
    update();
}

void AppIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

bool AppIcon::valid() const
{
    return m_renderer != nullptr;
}

void AppIcon::paint(QPainter *painter)
{
    if (!m_renderer || width() <= 0 || height() <= 0)
        return;
    const QRectF box = boundingRect();
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawImage(box, render(*m_renderer, (box.size() * dpr).toSize(), m_color));
}

QImage AppIcon::render(QSvgRenderer &renderer, const QSize &pixels, const QColor &color)
{
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), image.size()));
    if (color.isValid()) {
        // Drawn alone first, then every drawn pixel takes the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    return image;
}
