/*
 * Drives the real QML root with simulated keys and clicks and compares two views of the result:
 * what the navigator and the dialog host report, and what the item tree shows. The C++ side often
 * changes at once while the items follow on later turns of the event loop, so the tests wait for
 * an item, a focus or a popup before they act on it. Items are found by name, which ties these
 * tests to the names used in the QML. Most tests end by checking that no QML warning was
 * collected.
 */
#include "core/auth/auth_service.h"
#include "core/my_app.h"
#include "core/state/theme_palette.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/storage/secure_store.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtWebEngineQuick/qquickwebengineprofile.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/fake_secure_store.h"
#include "support/qml_rig.h"
#include "support/wait_for.h"

namespace {
// The real root in an offscreen window, over an application root whose session could not be prepared.
class RootQmlTest : public ::testing::Test {
protected:
    // The order matters: start() has to run before the application pointer is taken, and the root
    // is loaded after that. If the root does not load, the fatal assertion keeps gtest from
    // running the test body.
    void SetUp() override
    {
        rig.start();
        app = rig.app.get();
        ASSERT_TRUE(rig.loadRoot());
    }

    QList<QObject *> visiblePopups() const { return rig.visiblePopups(); }
    QQuickItem *findItem(const QString &name) const { return rig.findItem(name); }
    void clickItem(QQuickItem *item) { rig.click(item); }
    void switchToDark() { rig.switchToDark(); }

    // Must stay above the references below. Members are set up in the order of their declaration,
    // and those references bind to parts of the rig.
    QmlRig rig;
    // Owned by the rig and null until SetUp() has run.
    MyApp *app = nullptr;
    FakeSecureStore &backend = rig.backend;
    ThemeProvider &theme = rig.theme;
    QQuickWindow &window = rig.window;
    QStringList &warnings = rig.warnings;
};

TEST_F(RootQmlTest, WithoutASessionManagerTheRootShowsTheBlockingErrorScreen)
{
    // The test does not navigate anywhere: the root has to arrive at this screen by itself.
    ASSERT_TRUE(waitUntil([&] { return findItem(QStringLiteral("StartupErrorScreen")) != nullptr; }));
    QQuickItem *screen = findItem(QStringLiteral("StartupErrorScreen"));
    EXPECT_EQ(screen->property("reason").toString(), QStringLiteral("the HTTP client could not be built"));
    // Neither object exists in this fixture, so the login tests further down run without any
    // sign-in behind the form.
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
    // The task is held back until the dialog has been closed by the navigation. Waiting for it
    // here would block, as nothing has answered yet.
    auto wait = app->dialogs()->alert(request);
    // The host counts the dialog as soon as it is asked for, but the popup needs some turns of the
    // event loop to become visible, and the key and click below must meet it on screen.
    ASSERT_TRUE(waitUntil([&] { return visiblePopups().size() == 1; }));

    // Escape and a click outside do not close it.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // That nothing happens cannot be waited for, so a wrongly started close gets 100 ms to show
    // itself before the two counts are read.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(visiblePopups().size(), 1);
    EXPECT_EQ(app->dialogs()->count(), 1);

    // Replacing the routes closes even a dialog that the user may not dismiss, and it also has to
    // release the waiter, here with no answer.
    app->navigator()->replaceAll(QStringLiteral("StartupErrorScreen"),
                                 {{QStringLiteral("reason"), QStringLiteral("x")}});
    // This looks at the popups in the window and not at the host's count, so it also covers the
    // closing on the QML side.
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
    // An index into the buttons above: 1 is "Enable", the one that Return presses below.
    offer.accentButton = 1;
    auto dismissed = app->dialogs()->alert(offer);
    ASSERT_TRUE(waitUntil([&] { return visiblePopups().size() == 1; }));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return app->dialogs()->count() == 0; }));
    const auto none = waitFor(std::move(dismissed));
    ASSERT_TRUE(none);
    // Escape ends the wait without choosing a button, which the caller can tell apart from index
    // 0, "Not now".
    EXPECT_FALSE(none->has_value());

    auto answered = app->dialogs()->alert(offer);
    ASSERT_TRUE(waitUntil([&] { return visiblePopups().size() == 1; }));
    // Return presses the focused (accent) button.
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return app->dialogs()->count() == 0; }));
    const auto index = waitFor(std::move(answered));
    ASSERT_TRUE(index && index->has_value());
    // The first star opens the finished wait, the second the answer in it. The value 1 is the
    // position of "Enable" in the list.
    EXPECT_EQ(**index, 1);
}
TEST_F(RootQmlTest, TheLoginFormIsWalkedByTheKeyboardFromTheEmailOnward)
{
    app->navigator()->replaceAll(QStringLiteral("LoginScreen"), {{QStringLiteral("autoStart"), false}});
    ASSERT_TRUE(waitUntil([&] { return findItem(QStringLiteral("emailField")) != nullptr; }));
    // It is not enough that the field exists. Key events go to the item with the focus, so the
    // test waits until the field has it.
    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == QStringLiteral("emailField"); }))
        << qPrintable(rig.focusedName());
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        // The first pass leaves the focus in the password field, so each pass starts by putting it
        // back on the e-mail.
        findItem(QStringLiteral("emailField"))->forceActiveFocus();
        QTest::keyClick(&window, key);
        EXPECT_EQ(rig.focusedName(), QStringLiteral("passwordField"));
        // Return in the e-mail field only moves on; it must not submit the form or leave the
        // screen.
        EXPECT_EQ(app->navigator()->currentScreen(), QStringLiteral("LoginScreen"));
    }
    // Without a session manager there is no sign-in: Return in the password does nothing, and the disabled button
    // is passed over, on to the two links and back to the e-mail.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(app->navigator()->currentScreen(), QStringLiteral("LoginScreen"));
    EXPECT_EQ(rig.focusedName(), QStringLiteral("passwordField"));
    QQuickItem *button = findItem(QStringLiteral("loginButton"));
    ASSERT_TRUE(button);
    // Qt Quick leaves disabled items out of the Tab chain, so the expected order below depends on
    // this button being disabled.
    EXPECT_FALSE(button->isEnabled());
    // Starting from the password field, three Tabs visit the two links and wrap round to the first
    // field.
    for (const char *next : {"changePasswordButton", "getAccessButton", "emailField"}) {
        QTest::keyClick(&window, Qt::Key_Tab);
        EXPECT_EQ(rig.focusedName(), QLatin1String(next));
    }
    // Return on "Change Password" opens it, by the keyboard alone.
    findItem(QStringLiteral("changePasswordButton"))->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return app->navigator()->currentScreen() == QStringLiteral("ChangePasswordScreen"); }));
    // Escape is sent only after the new screen has taken the focus, so that the key arrives there
    // and not at the login form beneath.
    ASSERT_TRUE(waitUntil([&] { return rig.focusedName() == QStringLiteral("changeEmailField"); }))
        << qPrintable(rig.focusedName());
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return app->navigator()->currentScreen() == QStringLiteral("LoginScreen"); }));
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

TEST_F(RootQmlTest, GetAccessOpensTheSignUpPageInTheApplicationsOwnBrowserPage)
{
    app->navigator()->replaceAll(QStringLiteral("LoginScreen"), {{QStringLiteral("autoStart"), false}});
    ASSERT_TRUE(waitUntil([&] { return findItem(QStringLiteral("getAccessButton")) != nullptr; }));
    // Read from the application's services, so the test follows whatever address is configured.
    const QUrl signup = app->services().signupUrl;

    // The same trip is made twice, left once by the Escape key and once by the button in the app
    // bar. The second pass also shows that the first one left the login screen usable.
    for (const char *closeBy : {"escape", "button"}) {
        SCOPED_TRACE(closeBy);
        clickItem(findItem(QStringLiteral("getAccessButton")));
        // The route changes during the click itself, so no wait is needed here; the item of the
        // web view comes later and is waited for.
        ASSERT_EQ(app->navigator()->currentScreen(), QStringLiteral("InAppBrowserScreen"));
        EXPECT_EQ(app->navigator()->routes().constLast().properties.value(QStringLiteral("url")).toUrl(), signup);
        ASSERT_TRUE(waitUntil([&] { return findItem(QStringLiteral("browserView")) != nullptr; }));
        QQuickItem *view = findItem(QStringLiteral("browserView"));
        EXPECT_EQ(view->property("url").toUrl(), signup);
        // The page is loaded in the one off-the-record profile of the application, and its title is shown.
        auto *profile = qobject_cast<QQuickWebEngineProfile *>(view->property("profile").value<QObject *>());
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile, app->webProfile());
        EXPECT_TRUE(profile->isOffTheRecord());
        // The title is looked up afresh at each try because it may not exist yet. The search
        // starts at the browser screen, so an app bar of another screen cannot be taken for it.
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem *title =
                QmlRig::findIn(findItem(QStringLiteral("InAppBrowserScreen")), QStringLiteral("appBarTitle"));
            return title && title->property("text").toString() == QStringLiteral("Join Torvane");
        }));
        ASSERT_TRUE(waitUntil([&] { return !findItem(QStringLiteral("browserProgress"))->isVisible(); }));

        // The comparison goes through string_view, since comparing two char pointers would compare
        // addresses and not the text.
        if (std::string_view(closeBy) == "escape") {
            // Escape from within the page, where the keyboard is once it has loaded.
            ASSERT_TRUE(waitUntil([&] { return view->hasActiveFocus(); }));
            QTest::keyClick(&window, Qt::Key_Escape);
        } else
            clickItem(QmlRig::findIn(findItem(QStringLiteral("InAppBrowserScreen")), QStringLiteral("appBarLeading")));
        ASSERT_TRUE(waitUntil([&] { return app->navigator()->currentScreen() == QStringLiteral("LoginScreen"); }));
        // A depth of 1 shows that the browser route was removed and that no second login screen
        // was put on top.
        EXPECT_EQ(app->navigator()->depth(), 1);
        // The navigator is back before the items are gone. Without this wait the next pass could
        // find the old view by its name and test that one.
        ASSERT_TRUE(waitUntil([&] { return findItem(QStringLiteral("browserView")) == nullptr; }));
    }
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

TEST_F(RootQmlTest, TheEyeShowsACrossedOutEyeWhileHiddenAndAnOpenEyeWhileShown)
{
    app->navigator()->replaceAll(QStringLiteral("LoginScreen"), {{QStringLiteral("autoStart"), false}});
    ASSERT_TRUE(waitUntil([&] { return findItem(QStringLiteral("eyeIcon")) != nullptr; }));
    QQuickItem *icon = findItem(QStringLiteral("eyeIcon"));
    QQuickItem *password = findItem(QStringLiteral("passwordField"));
    const int ready = 1; // Image.Ready
    EXPECT_TRUE(icon->property("source").toUrl().path().endsWith(u"/eye_off.svg"));
    EXPECT_EQ(password->property("echoMode").toInt(), 2); // TextInput.Password
    // The status tells that the picture was really loaded. A correct address alone would also pass
    // for a file that cannot be read.
    ASSERT_TRUE(waitUntil([&] { return icon->property("status").toInt() == ready; }));

    clickItem(findItem(QStringLiteral("eyeButton")));
    // The source and the echo mode follow the click at once through their bindings; only the
    // loading of the new picture has to be waited for.
    EXPECT_TRUE(icon->property("source").toUrl().path().endsWith(u"/eye.svg"));
    EXPECT_EQ(password->property("echoMode").toInt(), 0); // TextInput.Normal
    ASSERT_TRUE(waitUntil([&] { return icon->property("status").toInt() == ready; }));
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

TEST_F(RootQmlTest, TheChangePasswordFieldsTakeTheDarkFieldStyleWhileTheLoginStaysWhite)
{
    // The theme is dark before either screen opens, so both are built with it, and the white login
    // field is not a leftover from the light theme.
    switchToDark();
    app->navigator()->replaceAll(QStringLiteral("LoginScreen"), {{QStringLiteral("autoStart"), false}});
    ASSERT_TRUE(waitUntil([&] { return findItem(QStringLiteral("emailField")) != nullptr; }));
    // The background is a QML property of the control, so it is read through the meta-object and
    // comes back as an item, or as null if there is none.
    auto backgroundOf = [](QQuickItem *field) { return field->property("background").value<QQuickItem *>(); };
    EXPECT_EQ(backgroundOf(findItem(QStringLiteral("emailField")))->property("color").value<QColor>(),
              QColor(Qt::white));

    app->navigator()->push(QStringLiteral("ChangePasswordScreen"), {{QStringLiteral("autoStart"), false}});
    ASSERT_TRUE(waitUntil([&] { return findItem(QStringLiteral("currentPasswordField")) != nullptr; }));
    for (const char *name : {"changeEmailField", "currentPasswordField", "newPasswordField", "confirmPasswordField"}) {
        SCOPED_TRACE(name);
        QQuickItem *field = findItem(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr);
        QQuickItem *background = backgroundOf(field);
        ASSERT_NE(background, nullptr);
        // name() writes "#rrggbb" and leaves out the alpha, which is why the opacity of the hint
        // text is checked on its own further down.
        EXPECT_EQ(background->property("color").value<QColor>().name(), QStringLiteral("#243332"));
        EXPECT_EQ(background->property("radius").toReal(), 10.0);
        // The border is a grouped property, so its width and colour are read from an object of its
        // own.
        const QObject *border = background->property("border").value<QObject *>();
        ASSERT_NE(border, nullptr);
        // The field with the focus is left out, as these values describe the border of a field at
        // rest.
        if (!field->hasActiveFocus()) {
            EXPECT_EQ(border->property("width").toReal(), 1.0);
            EXPECT_EQ(border->property("color").value<QColor>().name(), QStringLiteral("#2a3b3a"));
        }
        const QColor hint = field->property("placeholderTextColor").value<QColor>();
        EXPECT_EQ(hint.name(), QStringLiteral("#8aafad"));
        // QColor stores the alpha as an integer, so 0.7 comes back only nearly and needs a
        // tolerance.
        EXPECT_NEAR(hint.alphaF(), 0.7, 0.01);
    }
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

TEST_F(RootQmlTest, TheUnlockScreenReadsTheStoredEmailAsItOpensWithoutWaitingForAFrame)
{
    // Has to be stored before the screen opens, because the screen reads it at that moment.
    backend.values().insert(AuthService::userEmailKey, QStringLiteral("abcde@x.org"));
    // No frame is drawn while the window is hidden: what the screen shows then was done on opening.
    window.hide();
    app->navigator()->replaceAll(QStringLiteral("BiometricUnlockScreen"));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *subtitle = findItem(QStringLiteral("unlockSubtitle"));
        return subtitle && subtitle->property("text").toString() == QStringLiteral("a\u2022\u2022\u2022e@x.org");
    }));
    QQuickItem *fingerprint = findItem(QStringLiteral("unlockFingerprint"));
    ASSERT_NE(fingerprint, nullptr);
    // The picture too has to be ready while the window is still hidden, so its loading may not
    // depend on a drawn frame.
    ASSERT_TRUE(waitUntil([&] { return fingerprint->property("status").toInt() == 1; })); // Image.Ready
    QQuickItem *button = findItem(QStringLiteral("unlockButton"));
    ASSERT_NE(button, nullptr);
    // "icon.source" is a grouped property. QObject::property() does not follow the dot, so
    // QQmlProperty resolves it.
    EXPECT_TRUE(
        QQmlProperty(button, QStringLiteral("icon.source")).read().toUrl().path().endsWith(u"/fingerprint.svg"));
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}
} // namespace
