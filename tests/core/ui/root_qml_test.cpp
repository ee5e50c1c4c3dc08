#include "core/my_app.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/storage/secure_store.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/fake_secure_store.h"
#include "support/wait_for.h"

namespace {
// The real root in an offscreen window, over an application root whose session could not be prepared.
class RootQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MyApp::Deps deps;
        deps.initializeSession = []() -> SessionManager & {
            throw std::runtime_error("the HTTP client could not be built");
        };
        deps.themeProvider = &theme;
        deps.quizPrefs = &quizPrefs;
        deps.userPrefs = &userPrefs;
        deps.store = &store;
        app = std::make_unique<MyApp>(std::move(deps));
        MyApp::setInstance(app.get());
        app->start();

        engine.addImportPath(QStringLiteral("qrc:/"));
        QObject::connect(&engine, &QQmlEngine::warnings, &engine, [this](const QList<QQmlError> &list) {
            for (const auto &w : list)
                warnings.append(w.toString());
        });
        window.resize(480, 720);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Torvane/core/ui/Root.qml")));
        ASSERT_FALSE(component.isError()) << qPrintable(component.errorString());
        // Parented before its bindings complete, as the runner does: popups need the window from the start.
        QObject *created = component.beginCreate(engine.rootContext());
        root.reset(qobject_cast<QQuickItem *>(created));
        ASSERT_TRUE(root);
        root->setParentItem(window.contentItem());
        component.completeCreate();
        root->setSize(QSizeF(480, 720));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        root.reset();
        MyApp::setInstance(nullptr);
    }

    QList<QObject *> visiblePopups() const
    {
        QList<QObject *> found;
        for (QObject *o : window.findChildren<QObject *>()) {
            if (o->inherits("QQuickPopup") && o->property("visible").toBool())
                found.append(o);
        }
        for (QObject *o : root->findChildren<QObject *>()) {
            if (o->inherits("QQuickPopup") && o->property("visible").toBool() && !found.contains(o))
                found.append(o);
        }
        return found;
    }

    static QQuickItem *findIn(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findIn(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem *findItem(const QString &name) const { return findIn(window.contentItem(), name); }

    FakeSecureStore backend;
    SecureStore store{backend};
    ThemeProvider theme{store};
    QuizPrefs quizPrefs{store};
    UserPrefs userPrefs{store};
    std::unique_ptr<MyApp> app;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QStringList warnings;
};

TEST_F(RootQmlTest, WithoutASessionManagerTheRootShowsTheBlockingErrorScreen)
{
    ASSERT_TRUE(waitUntil([&] { return findItem(QStringLiteral("StartupErrorScreen")) != nullptr; }));
    QQuickItem *screen = findItem(QStringLiteral("StartupErrorScreen"));
    EXPECT_EQ(screen->property("reason").toString(), QStringLiteral("the HTTP client could not be built"));
    EXPECT_EQ(app->sessionManager(), nullptr);
    EXPECT_EQ(app->authController(), nullptr);
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

TEST_F(RootQmlTest, ReplaceAllClosesAnOpenDialogAndResolvesItsWaitWithNoAnswer)
{
    DialogRequest request;
    request.title = QStringLiteral("Session ended");
    request.text = QStringLiteral("Please sign in again to continue.");
    request.buttons = {QStringLiteral("OK")};
    request.dismissible = false;
    auto wait = app->dialogs()->alert(request);
    ASSERT_TRUE(waitUntil([&] { return visiblePopups().size() == 1; }));

    // Escape and a click outside do not close it.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(visiblePopups().size(), 1);
    EXPECT_EQ(app->dialogs()->count(), 1);

    app->navigator()->replaceAll(QStringLiteral("StartupErrorScreen"),
                                 {{QStringLiteral("reason"), QStringLiteral("x")}});
    ASSERT_TRUE(waitUntil([&] { return visiblePopups().isEmpty(); }));
    const auto answer = waitFor(std::move(wait));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

TEST_F(RootQmlTest, ADismissibleDialogClosesOnEscapeAndAButtonAnswersWithItsIndex)
{
    DialogRequest offer;
    offer.title = QStringLiteral("Unlock faster next time?");
    offer.buttons = {QStringLiteral("Not now"), QStringLiteral("Enable")};
    offer.accentButton = 1;
    auto dismissed = app->dialogs()->alert(offer);
    ASSERT_TRUE(waitUntil([&] { return visiblePopups().size() == 1; }));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return app->dialogs()->count() == 0; }));
    const auto none = waitFor(std::move(dismissed));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    auto answered = app->dialogs()->alert(offer);
    ASSERT_TRUE(waitUntil([&] { return visiblePopups().size() == 1; }));
    // Return presses the focused (accent) button.
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return app->dialogs()->count() == 0; }));
    const auto index = waitFor(std::move(answered));
    ASSERT_TRUE(index && index->has_value());
    EXPECT_EQ(**index, 1);
}
TEST_F(RootQmlTest, TheLoginFormStartsOnTheEmailTabsToThePasswordAndReturnInAFieldDoesNothing)
{
    app->navigator()->replaceAll(QStringLiteral("LoginScreen"), {{QStringLiteral("autoStart"), false}});
    ASSERT_TRUE(waitUntil([&] { return findItem(QStringLiteral("emailField")) != nullptr; }));
    auto focused = [&] {
        QQuickItem *item = window.activeFocusItem();
        while (item && item->objectName().isEmpty())
            item = item->parentItem();
        return item ? item->objectName() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return focused() == QStringLiteral("emailField"); })) << qPrintable(focused());
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(app->navigator()->currentScreen(), QStringLiteral("LoginScreen"));
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_EQ(focused(), QStringLiteral("passwordField"));
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(app->navigator()->currentScreen(), QStringLiteral("LoginScreen"));
    // Without a session manager there is no sign-in: the disabled button is passed over, back to the e-mail.
    QQuickItem *button = findItem(QStringLiteral("loginButton"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_EQ(focused(), QStringLiteral("emailField"));
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}
} // namespace
