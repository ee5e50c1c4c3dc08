#include "support/qml_rig.h"

#include "core/platform/platform_services.h"
#include "core/state/theme_palette.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/wait_for.h"

QmlRig::QmlRig(QSize size, MediaImageSources images)
    : platform(installFakePlatform(PlatformServices::instance()))
    , network(QmlNetworkAccessFactory::defaultOptions())
    , m_size(size)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    MediaImageProvider::install(engine, std::move(images));
    engine.setNetworkAccessManagerFactory(&network);
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [this](const QList<QQmlError> &list) {
        for (const QQmlError &w : list)
            warnings.append(w.toString());
    });
    window.resize(size);
}

QmlRig::~QmlRig()
{
    m_items.clear();
    MyApp::setInstance(nullptr);
}

MyApp::Deps QmlRig::baseDeps()
{
    MyApp::Deps deps;
    deps.themeProvider = &theme;
    deps.quizPrefs = &quizPrefs;
    deps.userPrefs = &userPrefs;
    deps.store = &store;
    deps.urlLauncher = platform.urlLauncher;
    // A page from text in place of the sign-up page: tests never reach the internet, and the application's web
    // views show no local file.
    deps.signupUrl = QUrl(QStringLiteral(
        "data:text/html,<!doctype html><html><head><title>Join Torvane</title></head><body>Join</body></html>"));
    return deps;
}

MyApp::Deps QmlRig::withoutSession()
{
    MyApp::Deps deps = baseDeps();
    deps.initializeSession = []() -> SessionManager & {
        throw std::runtime_error("the HTTP client could not be built");
    };
    return deps;
}

void QmlRig::start(MyApp::Deps deps)
{
    app = std::make_unique<MyApp>(std::move(deps));
    MyApp::setInstance(app.get());
    app->start();
}

QQuickItem *QmlRig::place(QObject *created, const QString &error)
{
    auto *item = qobject_cast<QQuickItem *>(created);
    if (!item) {
        ADD_FAILURE() << "nothing to show: " << qPrintable(error);
        delete created;
        return nullptr;
    }
    m_items.emplace_back(item);
    return item;
}

QQuickItem *QmlRig::loadRoot()
{
    return load(QUrl(QStringLiteral("qrc:/Torvane/core/ui/Root.qml")));
}

QQuickItem *QmlRig::load(const QUrl &url, const QVariantMap &properties)
{
    QQmlComponent component(&engine, url, QQmlComponent::PreferSynchronous);
    if (component.isLoading())
        waitUntil([&] { return !component.isLoading(); });
    if (component.isError()) {
        ADD_FAILURE() << qPrintable(component.errorString());
        return nullptr;
    }
    // Parented before its bindings complete: popups need the window from the start.
    QObject *created = component.beginCreate(engine.rootContext());
    if (!created) {
        ADD_FAILURE() << qPrintable(component.errorString());
        return nullptr;
    }
    if (!properties.isEmpty())
        component.setInitialProperties(created, properties);
    if (auto *item = qobject_cast<QQuickItem *>(created)) {
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(m_size));
    }
    component.completeCreate();
    QQuickItem *item = place(created, component.errorString());
    if (item && !window.isVisible()) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    return item;
}

QQuickItem *QmlRig::loadQml(const QByteArray &qml, const QVariantMap &properties)
{
    const QString path = m_dir.filePath(QStringLiteral("Probe%1.qml").arg(++m_probes));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write " << qPrintable(path);
        return nullptr;
    }
    file.write(qml);
    file.close();
    return load(QUrl::fromLocalFile(path), properties);
}

QQuickItem *QmlRig::findIn(QQuickItem *item, const QString &objectName)
{
    if (!item)
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findIn(child, objectName))
            return found;
    }
    return nullptr;
}

QQuickItem *QmlRig::findItem(const QString &objectName) const
{
    return findIn(window.contentItem(), objectName);
}

QString QmlRig::focusedName() const
{
    QQuickItem *item = window.activeFocusItem();
    while (item && item->objectName().isEmpty())
        item = item->parentItem();
    return item ? item->objectName() : QString();
}

QList<QObject *> QmlRig::visiblePopups() const
{
    QList<QObject *> found;
    const auto collect = [&found](const QList<QObject *> &objects) {
        for (QObject *o : objects) {
            if (o->inherits("QQuickPopup") && o->property("visible").toBool() && !found.contains(o))
                found.append(o);
        }
    };
    collect(window.findChildren<QObject *>());
    for (const auto &item : m_items)
        collect(item->findChildren<QObject *>());
    return found;
}

void QmlRig::click(QQuickItem *item)
{
    ASSERT_NE(item, nullptr);
    if (QQuickItem *stack = findItem(QStringLiteral("appStack"))) {
        ASSERT_TRUE(waitUntil([&] { return !stack->property("busy").toBool(); }));
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void QmlRig::switchToDark()
{
    ASSERT_TRUE(waitFor(theme.toggle()));
    ASSERT_TRUE(waitUntil([&] { return !app->themeX()->animating(); }));
    ASSERT_TRUE(app->themeX()->isDark());
}
