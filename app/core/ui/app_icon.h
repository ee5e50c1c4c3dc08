#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QSvgRenderer;

// An icon drawn for the application, ":/assets/icons/<name>.svg", painted in one colour so that it follows the
// theme (an invalid colour keeps the drawing's own colours). 24 x 24 unless sized otherwise.
//
//     AppIcon { name: "refresh"; color: App.themeX.textSecondary }
class AppIcon : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // False when no drawing of that name exists.
    Q_PROPERTY(bool valid READ valid NOTIFY nameChanged)
    QML_ELEMENT

public:
    explicit AppIcon(QQuickItem *parent = nullptr);
    ~AppIcon() override;

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool valid() const;

    void paint(QPainter *painter) override;

    // The drawing at that many pixels, every drawn pixel in the colour with the drawing's own coverage (an invalid
    // colour keeps the drawing's colours).
    static QImage render(QSvgRenderer &renderer, const QSize &pixels, const QColor &color);

Q_SIGNALS:
    void nameChanged();
    void colorChanged();

private:
    QString m_name;
    QColor m_color;
    std::unique_ptr<QSvgRenderer> m_renderer;
};
