#include "core/ui/component_preview.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

void previewComponent(QQmlEngine &engine, const QString &name, const QUrl &url, const QVariantMap &properties,
                      QQuickItem *parent, QSizeF size, QStringList *failures)
{
    QQmlComponent component(&engine, url, QQmlComponent::PreferSynchronous);
    // Qt 6.4 crashes when a component that did not compile is created with initial properties.
    if (!component.isReady()) {
        failures->append(name + u": " + component.errorString());
        return;
    }
    QObject *created = component.createWithInitialProperties(properties);
    auto *item = qobject_cast<QQuickItem *>(created);
    if (!item) {
        failures->append(name + u": " + component.errorString());
        delete created;
        return;
    }
    item->setParentItem(parent);
    item->setWidth(size.width());
    if (size.height() > 0)
        item->setHeight(size.height());
    delete item;
}
