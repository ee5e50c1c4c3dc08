#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

class QQmlEngine;
class QQuickItem;

// Creates the QML component at url once under parent with the given initial properties, sized to size (a height of
// 0 leaves the height to the item), and destroys it again: the self-test's way to load a screen, sheet or control
// offscreen without starting its work. A component that does not compile or create appends "<name>: <errors>" to
// failures.
void previewComponent(QQmlEngine &engine, const QString &name, const QUrl &url, const QVariantMap &properties,
                      QQuickItem *parent, QSizeF size, QStringList *failures);
