#include "features/auth/presentation/biometric_unlock_controller.h"
#include "features/auth/presentation/change_password_controller.h"
#include "features/auth/presentation/login_controller.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "features/auth/sign_in_rig.h"
#include "support/case_table.h"

namespace {
// ---- login

class LoginTest : public SignInRig {
protected:
    // Answers the next popup with the given button (none: a click outside) once it is open.
    void answerOffer(std::optional<int> button)
    {
        ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }));
        if (button)
            dialogs.answer(dialogs.lastId(), *button);
        else
            dialogs.dismiss(dialogs.lastId());
    }

    QStringList loginBodies() const
    {
        QStringList bodies;
        for (const auto &r : requestsOf(QStringLiteral("/auth/login")))
            bodies.append(QString::fromUtf8(r.body));
        return bodies;
    }
};

TEST_F(LoginTest, PrefillsBothFieldsButNeverRevealsTheStoredPassword)
{
    backendStore.values().insert(AuthService::lastEmailKey, demoEmail);
    backendStore.values().insert(AuthService::lastPasswordKey, demoPassword);
    LoginController login(services());
    QSignalSpy fieldResets(&login, &LoginController::passwordFieldReset);
    ASSERT_TRUE(waitFor(login.prefill()));

    EXPECT_EQ(login.email(), demoEmail);
    EXPECT_TRUE(login.passwordPrefilled());
    ASSERT_EQ(fieldResets.size(), 1);
    EXPECT_EQ(fieldResets.at(0).at(0).toString(), LoginController::prefillMask);
    login.toggleObscure();
    EXPECT_FALSE(login.passwordShown());

    // Typing into the mask replaces the stored password with what was typed, which the eye then shows.
    login.passwordEdited(LoginController::prefillMask + u'x');
    EXPECT_FALSE(login.passwordPrefilled());
    EXPECT_EQ(fieldResets.constLast().at(0).toString(), QStringLiteral("x"));
    EXPECT_TRUE(login.passwordShown());
}

TEST_F(LoginTest, APrefilledPasswordSignsInAsStored)
{
    backendStore.values().insert(AuthService::lastEmailKey, demoEmail);
    backendStore.values().insert(AuthService::lastPasswordKey, demoPassword);
    localAuth.enrolled.clear(); // no offer
    LoginController login(services());
    ASSERT_TRUE(waitFor(login.prefill()));
    ASSERT_TRUE(waitFor(login.handleLogin()));

    EXPECT_EQ(screen(), QStringLiteral("MainShell"));
    EXPECT_EQ(manager->status(), AuthStatus::signedIn);
}

TEST_F(LoginTest, AnEmptyPasswordShowsTheControllersTextAndSendsNothing)
{
    LoginController login(services());
    login.setEmail(QStringLiteral("  ") + demoEmail + QStringLiteral(" "));
    ASSERT_TRUE(waitFor(login.handleLogin()));
    EXPECT_EQ(controller->errorText(), QStringLiteral("Enter email and password."));
    EXPECT_TRUE(loginBodies().isEmpty());
    EXPECT_EQ(screen(), QStringLiteral("SplashScreen"));
}

TEST_F(LoginTest, SignsInWithTheTrimmedEmailAndThePasswordAsTyped)
{
    localAuth.enrolled.clear();
    LoginController login(services());
    login.setEmail(QStringLiteral("  ") + demoEmail + QStringLiteral("\t"));
    login.passwordEdited(demoPassword);
    ASSERT_TRUE(waitFor(login.handleLogin()));
    EXPECT_EQ(screen(), QStringLiteral("MainShell"));
    ASSERT_EQ(loginBodies().size(), 1);
    EXPECT_TRUE(loginBodies().first().contains(u'"' + demoEmail + u'"'));
}

// A keyring that cannot give or keep the device id: the login names the keyring, not an exception.
TEST_F(LoginTest, AKeyringFailureShowsTheKeyringText)
{
    backendStore.failWritesOf.insert(QStringLiteral("device_id"));
    LoginController login(services());
    login.setEmail(demoEmail);
    login.passwordEdited(demoPassword);
    ASSERT_TRUE(waitFor(login.handleLogin()));
    EXPECT_EQ(controller->errorText(),
              QStringLiteral("The system keyring is not available. Unlock or create it and try again."));
    EXPECT_TRUE(loginBodies().isEmpty());
    EXPECT_EQ(screen(), QStringLiteral("SplashScreen"));
}

struct OfferCase {
    const char *name;
    bool alreadyOn;
    bool enrolled;
    bool refreshToken;
    bool offered;
    std::optional<int> button; // the answer to the offer (none: click outside)
    bool promptSucceeds;
    bool enabledAfter;
};

class BiometricOfferTest : public LoginTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(BiometricOfferTest, OffersUnlockOnlyWhenEveryConditionHolds)
{
    const OfferCase &c = GetParam();
    if (c.alreadyOn)
        backendStore.values().insert(BiometricService::enabledKey, QStringLiteral("1"));
    if (!c.enrolled)
        localAuth.enrolled.clear();
    if (!c.refreshToken)
        scriptBoth("POST", QStringLiteral("/auth/login"),
                   ScriptedAnswer{200, {}, R"({"ok":true,"email":"demo@torvane.app"})"});
    localAuth.queueOutcome(c.promptSucceeds ? FakeLocalAuthenticator::authenticated()
                                            : FakeLocalAuthenticator::failure(QStringLiteral("UserCancel")));

    LoginController login(services());
    login.setEmail(demoEmail);
    login.passwordEdited(demoPassword);
    auto task = login.handleLogin();
    if (c.offered)
        answerOffer(c.button);
    ASSERT_TRUE(waitFor(std::move(task)));

    EXPECT_EQ(screen(), QStringLiteral("MainShell"));
    EXPECT_EQ(dialogs.count(), 0);
    const bool prompted = !localAuth.prompts().isEmpty();
    EXPECT_EQ(prompted, c.offered && c.button == 1);
    if (prompted) {
        EXPECT_EQ(localAuth.prompts().first().reason, QStringLiteral("Confirm to enable unlock"));
    }
    EXPECT_EQ(backendStore.values().value(BiometricService::enabledKey) == u"1", c.enabledAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, BiometricOfferTest,
    ::testing::Values(OfferCase{"alreadyOn", true, true, true, false, std::nullopt, true, true},
                      OfferCase{"noBiometrics", false, false, true, false, std::nullopt, true, false},
                      OfferCase{"noRefreshToken", false, true, false, false, std::nullopt, true, false},
                      OfferCase{"clickOutside", false, true, true, true, std::nullopt, true, false},
                      OfferCase{"notNow", false, true, true, true, 0, true, false},
                      OfferCase{"enableButPromptCancelled", false, true, true, true, 1, false, false},
                      OfferCase{"enable", false, true, true, true, 1, true, true}),
    caseName);

TEST_F(LoginTest, TheOfferHasItsTextsAndMayBeClosedByAClickOutside)
{
    LoginController login(services());
    login.setEmail(demoEmail);
    login.passwordEdited(demoPassword);
    auto task = login.handleLogin();
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }));
    const DialogRequest offer = dialogs.openRequests().first();
    EXPECT_EQ(offer.title, QStringLiteral("Unlock faster next time?"));
    EXPECT_EQ(offer.text,
              QStringLiteral("Use your fingerprint or face to sign back in, instead of typing your password."));
    EXPECT_EQ(offer.buttons, (QStringList{QStringLiteral("Not now"), QStringLiteral("Enable")}));
    EXPECT_TRUE(offer.dismissible);
    dialogs.dismiss(dialogs.lastId());
    ASSERT_TRUE(waitFor(std::move(task)));
}

TEST_F(LoginTest, ChangePasswordAndGetAccess)
{
    navigator.registerScreen(QStringLiteral("ChangePasswordScreen"), QUrl());
    LoginController login(services());
    login.setEmail(QStringLiteral("   "));
    login.openChangePassword();
    EXPECT_EQ(screen(), QStringLiteral("ChangePasswordScreen"));
    EXPECT_FALSE(screenProperties().contains(QStringLiteral("email")));
    navigator.pop();

    login.setEmail(QStringLiteral(" a@b.org "));
    login.openChangePassword();
    EXPECT_EQ(screenProperties().value(QStringLiteral("email")).toString(), QStringLiteral("a@b.org"));

    // The sign-up page opens in the application's browser page, not through the platform's launcher.
    navigator.registerScreen(QStringLiteral("InAppBrowserScreen"), QUrl());
    login.openGetAccess();
    EXPECT_EQ(screen(), QStringLiteral("InAppBrowserScreen"));
    EXPECT_EQ(screenProperties().value(QStringLiteral("url")).toUrl(),
              QUrl(QStringLiteral("https://signup.example.test/join")));
    EXPECT_TRUE(launcher.urls().isEmpty());
}

// ---- biometric unlock

struct MaskCase {
    const char *name;
    const char *email;
    const char *shown;
};

class MaskedEmailTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedEmailTest, Masks)
{
    EXPECT_EQ(BiometricUnlockController::maskedEmail(QString::fromUtf8(GetParam().email)),
              QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Emails, MaskedEmailTest,
                         ::testing::Values(MaskCase{"noAt", "plainname", "plainname"},
                                           MaskCase{"atFirst", "@x.org", "@x.org"},
                                           MaskCase{"oneCharacter", "a@x.org", "a@x.org"},
                                           MaskCase{"twoCharacters", "ab@x.org", "a\u2022\u2022\u2022@x.org"},
                                           MaskCase{"fiveCharacters", "abcde@x.org", "a\u2022\u2022\u2022e@x.org"},
                                           MaskCase{"secondAtStays", "abc@d@x", "a\u2022\u2022\u2022c@d@x"}),
                         caseName);

class UnlockTest : public SignInRig {
protected:
    std::unique_ptr<BiometricUnlockController> unlockScreen(bool lockOnly)
    {
        auto c = std::make_unique<BiometricUnlockController>(services(), lockOnly);
        c->setPasswordDelay(std::chrono::milliseconds(50));
        return c;
    }
};

TEST_F(UnlockTest, SubtitleIsTheMaskedStoredEmailOrTheFallback)
{
    auto first = unlockScreen(false);
    ASSERT_TRUE(waitFor(first->loadEmail()));
    EXPECT_EQ(first->subtitle(), QStringLiteral("Unlock to continue"));

    storeSignedInEmail();
    auto second = unlockScreen(false);
    ASSERT_TRUE(waitFor(second->loadEmail()));
    EXPECT_EQ(second->subtitle(), BiometricUnlockController::maskedEmail(demoEmail));
}

TEST_F(UnlockTest, OpeningReadsTheEmailAtOnceAndLeavesThePromptToTheFirstFrame)
{
    storeSignedInEmail();
    setUpUnlock();
    auto c = unlockScreen(false);
    c->open();
    ASSERT_TRUE(waitUntil([&] { return c->subtitle() == BiometricUnlockController::maskedEmail(demoEmail); }));
    EXPECT_TRUE(localAuth.prompts().isEmpty());
    EXPECT_FALSE(c->busy());

    // The first frame starts the prompt.
    c->start();
    ASSERT_TRUE(waitUntil([&] { return !localAuth.prompts().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !c->busy(); }));
}

TEST_F(UnlockTest, ACancelledPromptShowsTheUnavailableTextThenTheLoginInBothForms)
{
    for (bool lockOnly : {false, true}) {
        SCOPED_TRACE(lockOnly);
        navigator.replaceAll(QStringLiteral("BiometricUnlockScreen"));
        setUpUnlock();
        localAuth.queueOutcome(FakeLocalAuthenticator::failure(QStringLiteral("UserCancel")));
        auto c = unlockScreen(lockOnly);
        ASSERT_TRUE(waitFor(c->attempt()));
        EXPECT_EQ(c->error(), QStringLiteral("Fingerprint/Face is unavailable on this device right now."));
        EXPECT_FALSE(c->busy());
        EXPECT_EQ(screen(), QStringLiteral("LoginScreen"));
    }
}

TEST_F(UnlockTest, AWrongFingerInTheLockOnlyFormStaysAndKeepsTheSession)
{
    signIn();
    navigator.replaceAll(QStringLiteral("BiometricUnlockScreen"));
    localAuth.queueOutcome(FakeLocalAuthenticator::notAuthenticated());
    localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
    auto c = unlockScreen(true);
    ASSERT_TRUE(waitFor(c->attempt()));
    EXPECT_EQ(c->error(), QStringLiteral("Not recognised. Try again, or use your password."));
    EXPECT_EQ(screen(), QStringLiteral("BiometricUnlockScreen"));
    EXPECT_EQ(manager->status(), AuthStatus::signedIn);

    ASSERT_TRUE(waitFor(c->attempt()));
    EXPECT_EQ(screen(), QStringLiteral("MainShell"));
}

TEST_F(UnlockTest, AFullUnlockWithoutTheServiceDependsOnTheResumedSession)
{
    setUpUnlock();
    bothHosts(StudyFault::RefuseConnections);
    navigator.replaceAll(QStringLiteral("BiometricUnlockScreen"));
    localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
    auto notResumed = unlockScreen(false);
    ASSERT_TRUE(waitFor(notResumed->attempt()));
    EXPECT_EQ(notResumed->error(), QStringLiteral("Couldn't reach the server. Check your connection and try again."));
    EXPECT_EQ(screen(), QStringLiteral("BiometricUnlockScreen"));

    storeSignedInEmail();
    ASSERT_TRUE(waitFor(manager->resumeStoredSessionIfNeeded()));
    ASSERT_EQ(manager->status(), AuthStatus::signedIn);
    localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
    auto resumed = unlockScreen(false);
    ASSERT_TRUE(waitFor(resumed->attempt()));
    EXPECT_EQ(screen(), QStringLiteral("MainShell"));
}

TEST_F(UnlockTest, AKeyringFailureShowsTheKeyringTextAndStays)
{
    setUpUnlock();
    backendStore.failReadsOf.insert(QStringLiteral("device_id"));
    navigator.replaceAll(QStringLiteral("BiometricUnlockScreen"));
    localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
    auto c = unlockScreen(false);
    ASSERT_TRUE(waitFor(c->attempt()));
    EXPECT_EQ(c->error(), QStringLiteral("The system keyring is not available. Unlock or create it and try again."));
    EXPECT_FALSE(c->busy());
    EXPECT_EQ(screen(), QStringLiteral("BiometricUnlockScreen"));
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 0);
}

TEST_F(UnlockTest, PressesWhileBusyAreIgnoredAndTheLoginWaitsItsDelay)
{
    setUpUnlock();
    navigator.replaceAll(QStringLiteral("BiometricUnlockScreen"));
    scriptBoth("POST", QStringLiteral("/auth/refresh"), ScriptedAnswer{401, {}, R"({"error":"invalid_refresh"})"});
    localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
    auto c = unlockScreen(false);
    c->setPasswordDelay(std::chrono::milliseconds(400));
    c->unlock();
    c->unlock(); // busy: ignored
    ASSERT_TRUE(waitUntil([&] { return c->hasError(); }));
    EXPECT_EQ(c->error(), QStringLiteral("Please sign in with your password to continue."));
    EXPECT_EQ(localAuth.prompts().size(), 1);
    EXPECT_EQ(screen(), QStringLiteral("BiometricUnlockScreen"));
    ASSERT_TRUE(waitUntil([&] { return screen() == QStringLiteral("LoginScreen"); }));
}

// ---- change password

struct LockCase {
    const char *name;
    const char *given;
    bool signedIn;
    bool locked;
    bool showsSessionEmail;
};

class EmailLockTest : public SignInRig, public ::testing::WithParamInterface<LockCase> {};

TEST_P(EmailLockTest, LockedWhenGivenOrSignedIn)
{
    const LockCase &c = GetParam();
    if (c.signedIn)
        signIn();
    ChangePasswordController screen(services(), QString::fromUtf8(c.given));
    screen.start();
    EXPECT_EQ(screen.emailLocked(), c.locked);
    const QString expected = c.showsSessionEmail ? demoEmail : QString::fromUtf8(c.given);
    EXPECT_EQ(screen.email(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmailLockTest,
                         ::testing::Values(LockCase{"fromSettingsSignedIn", "", true, true, true},
                                           LockCase{"fromLoginWithEmail", "other@x.org", false, true, false},
                                           LockCase{"fromLoginWithEmailSignedIn", "other@x.org", true, true, false},
                                           LockCase{"fromLoginEmpty", "", false, false, false}),
                         caseName);

TEST_F(SignInRig, TheLockFollowsTheSession)
{
    ChangePasswordController screen(services(), QString());
    EXPECT_FALSE(screen.emailLocked());
    signIn();
    EXPECT_TRUE(screen.emailLocked());
}

TEST_F(SignInRig, ASuccessfulChangeClearsThePasswordsAndTheNextVisitStartsClean)
{
    signIn();
    ChangePasswordController first(services(), QString());
    first.start();
    QSignalSpy cleared(&first, &ChangePasswordController::passwordsCleared);
    ASSERT_TRUE(waitFor(
        first.changePassword(demoPassword, QStringLiteral("a much newer one"), QStringLiteral("a much newer one"))));
    EXPECT_TRUE(controller->changeErrorText().isEmpty());
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_FALSE(controller->changeSuccessText().isEmpty());
    EXPECT_EQ(first.email(), demoEmail);

    ChangePasswordController second(services(), QString());
    second.start();
    EXPECT_TRUE(controller->changeSuccessText().isEmpty());
    EXPECT_TRUE(controller->changeErrorText().isEmpty());
}

TEST_F(SignInRig, ARefusedChangeKeepsTheFields)
{
    signIn();
    ChangePasswordController screen(services(), QString());
    screen.start();
    QSignalSpy cleared(&screen, &ChangePasswordController::passwordsCleared);
    ASSERT_TRUE(waitFor(screen.changePassword(QStringLiteral("not the password"), QStringLiteral("a much newer one"),
                                              QStringLiteral("a much newer one"))));
    EXPECT_TRUE(controller->changeSuccessText().isEmpty());
    EXPECT_TRUE(cleared.isEmpty());
    EXPECT_FALSE(controller->changeErrorText().isEmpty());
}
} // namespace
