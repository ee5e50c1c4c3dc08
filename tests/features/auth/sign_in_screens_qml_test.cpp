#include "core/auth/auth_controller.h"
#include "core/my_app.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include "features/auth/sign_in_rig.h"
#include "support/qml_rig.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// The sign-in screens in the real root, over the session stack against the local study service, driven by the
// keyboard alone.
class SignInScreensQmlTest : public SignInRig {
protected:
    void SetUp() override
    {
        SignInRig::SetUp();
        rig = std::make_unique<QmlRig>();
        MyApp::Deps deps = rig->baseDeps();
        deps.session = manager.get();
        deps.store = &store;
        deps.authService = [this]() -> AuthService & { return *auth; };
        deps.biometrics = biometrics.get();
        deps.connectivity = connectivity.get();
        rig->start(std::move(deps));
        ASSERT_TRUE(rig->loadRoot());
        // The splash finds no stored session and routes to the login form, the keyboard in its e-mail field.
        ASSERT_TRUE(waitUntil([&] { return rig->focusedName() == QStringLiteral("emailField"); }))
            << qPrintable(rig->focusedName());
        ASSERT_EQ(rig->app->navigator()->currentScreen(), QStringLiteral("LoginScreen"));
    }

    void TearDown() override
    {
        rig.reset();
        SignInRig::TearDown();
    }

    // Opens the screen on top without its start-up work and waits until the field has the keyboard.
    void push(const QString &screen, const QString &field)
    {
        rig->app->navigator()->push(screen, {{QStringLiteral("autoStart"), false}});
        ASSERT_TRUE(waitUntil([&] { return rig->focusedName() == field; })) << qPrintable(rig->focusedName());
    }

    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(&rig->window, c.toLatin1());
    }
    void press(Qt::Key key) { QTest::keyClick(&rig->window, key); }

    // Made after the session stack and let go before it.
    std::unique_ptr<QmlRig> rig;
};

TEST_F(SignInScreensQmlTest, ReturnInThePasswordFieldSignsInWithWhatWasTyped)
{
    type(demoEmail);
    press(Qt::Key_Return);
    ASSERT_EQ(rig->focusedName(), QStringLiteral("passwordField"));
    EXPECT_TRUE(requestsOf(QStringLiteral("/auth/login")).isEmpty()) << "Return in the e-mail field sends nothing";
    type(demoPassword);
    press(Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return requestsOf(QStringLiteral("/auth/login")).size() == 1; }));
    const QByteArray body = requestsOf(QStringLiteral("/auth/login")).first().body;
    EXPECT_TRUE(body.contains(demoEmail.toUtf8())) << body.constData();
    EXPECT_TRUE(body.contains(demoPassword.toUtf8()));
    // The offer of biometric unlock comes first; Escape says "Not now".
    ASSERT_TRUE(waitUntil([&] { return rig->app->dialogs()->count() == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        const QList<QObject *> popups = rig->visiblePopups();
        return popups.size() == 1 && popups.first()->property("opened").toBool();
    }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return rig->app->navigator()->currentScreen() == QStringLiteral("MainShell"); }));
    EXPECT_EQ(manager->status(), AuthStatus::signedIn);
    EXPECT_TRUE(rig->noWarnings()) << qPrintable(rig->warningText());
}

TEST_F(SignInScreensQmlTest, ReturnWithAnEmptyPasswordShowsTheMessageAndSendsNothing)
{
    type(demoEmail);
    press(Qt::Key_Tab);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *error = rig->findItem(QStringLiteral("loginError"));
        return error && error->isVisible() &&
               error->property("text").toString() == QStringLiteral("Enter email and password.");
    }));
    EXPECT_TRUE(requestsOf(QStringLiteral("/auth/login")).isEmpty());
    EXPECT_EQ(rig->app->navigator()->currentScreen(), QStringLiteral("LoginScreen"));
}

TEST_F(SignInScreensQmlTest, ReturnGoesThroughTheChangePasswordFieldsAndTheLastOneUpdates)
{
    push(QStringLiteral("ChangePasswordScreen"), QStringLiteral("changeEmailField"));
    type(demoEmail);
    press(Qt::Key_Return);
    ASSERT_EQ(rig->focusedName(), QStringLiteral("currentPasswordField"));
    type(demoPassword);
    press(Qt::Key_Return);
    ASSERT_EQ(rig->focusedName(), QStringLiteral("newPasswordField"));
    type(QStringLiteral("a-new-password"));
    press(Qt::Key_Return);
    ASSERT_EQ(rig->focusedName(), QStringLiteral("confirmPasswordField"));
    EXPECT_TRUE(requestsOf(QStringLiteral("/auth/change-password")).isEmpty());
    type(QStringLiteral("a-new-password"));
    press(Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return requestsOf(QStringLiteral("/auth/change-password")).size() == 1; }))
        << qPrintable(rig->app->authController()->changeError().value_or(u"-"_s)) << " "
        << qPrintable(rig->findItem(u"changeEmailField"_s)->property("text").toString()) << " "
        << qPrintable(rig->findItem(u"currentPasswordField"_s)->property("text").toString()) << " "
        << qPrintable(rig->findItem(u"newPasswordField"_s)->property("text").toString()) << " "
        << qPrintable(rig->findItem(u"confirmPasswordField"_s)->property("text").toString());
    ASSERT_TRUE(waitUntil([&] { return rig->app->authController()->changeSuccess().has_value(); }));
    EXPECT_EQ(backend.password(demoEmail), QStringLiteral("a-new-password"));
    // The password fields are emptied; the e-mail stays.
    ASSERT_TRUE(waitUntil(
        [&] { return rig->findItem(QStringLiteral("confirmPasswordField"))->property("text").toString().isEmpty(); }));
    EXPECT_EQ(rig->findItem(QStringLiteral("changeEmailField"))->property("text").toString(), demoEmail);
    EXPECT_TRUE(rig->noWarnings()) << qPrintable(rig->warningText());
}
} // namespace
