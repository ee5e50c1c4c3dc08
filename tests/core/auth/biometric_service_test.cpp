/*
 * Drives the biometric service against an in-memory store and a scripted authenticator, so no real
 * prompt or keyring is involved. A test seeds the store values or queues a platform answer, runs
 * one asynchronous call through waitFor, then checks the returned value, the flags held in memory
 * and the operations the store recorded. The two flags and the refresh token live under separate
 * store keys, and a flag counts as on for the text "1". The flags are read from the store once per
 * run, so seeding has to come before the first load().
 */
#include "core/auth/biometric_service.h"
#include "core/storage/secure_store.h"

#include <gtest/gtest.h>

#include "support/fakes/fake_local_authenticator.h"
#include "support/recording_secure_store.h"
#include "support/wait_for.h"
#include "support/case_table.h"

namespace {
const QString kEnabled = QStringLiteral("biometric_enabled");
const QString kAppLock = QStringLiteral("biometric_app_lock");
const QString kToken = QStringLiteral("auth_refresh_token");

// The members are declared in the order they depend on each other: the store wraps the backend and
// the service takes the authenticator and the store. C++ destroys them in reverse, so the service
// goes before what it was built on.
struct Rig {
    RecordingSecureStore backend;
    SecureStore store{backend};
    FakeLocalAuthenticator auth;
    BiometricService service{&auth, store};
};

struct OutcomeCase {
    const char *name;
    LocalAuthResult result;
    BiometricOutcome outcome;
};

// GoogleTest finds this overload by argument lookup and prints the case name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const OutcomeCase &c, std::ostream *os)
{
    *os << c.name;
}

class BiometricOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(BiometricOutcomeTest, MapsThePlatformAnswer)
{
    Rig rig;
    // The answer has to be queued before authenticate() runs, because the fake hands it out when
    // the prompt is requested.
    rig.auth.queueOutcome(GetParam().result);
    EXPECT_EQ(waitFor(rig.service.authenticate(QStringLiteral("Unlock Torvane"))), GetParam().outcome);
    // An ASSERT rather than an EXPECT, since first() below must not be called on an empty list.
    ASSERT_EQ(rig.auth.prompts().size(), 1);
    const auto &prompt = rig.auth.prompts().first();
    EXPECT_EQ(prompt.reason, QStringLiteral("Unlock Torvane"));
    EXPECT_TRUE(prompt.options.useErrorDialogs);
    EXPECT_TRUE(prompt.options.stickyAuth);
    EXPECT_FALSE(prompt.options.biometricOnly);
}

// Several platform codes fold into one outcome: both lockouts become lockedOut, and a missing
// passcode counts as unavailable. A code without a mapping of its own, such as UserCancel, and an
// empty code both end as error, while a plain "not authenticated" answer is failed.
INSTANTIATE_TEST_SUITE_P(
    Answers, BiometricOutcomeTest,
    ::testing::Values(
        OutcomeCase{"authenticated", FakeLocalAuthenticator::authenticated(), BiometricOutcome::success},
        OutcomeCase{"notAuthenticated", FakeLocalAuthenticator::notAuthenticated(), BiometricOutcome::failed},
        OutcomeCase{"notAvailable", FakeLocalAuthenticator::failure(QStringLiteral("NotAvailable")),
                    BiometricOutcome::unavailable},
        OutcomeCase{"passcodeNotSet", FakeLocalAuthenticator::failure(QStringLiteral("PasscodeNotSet")),
                    BiometricOutcome::unavailable},
        OutcomeCase{"notEnrolled", FakeLocalAuthenticator::failure(QStringLiteral("NotEnrolled")),
                    BiometricOutcome::notEnrolled},
        OutcomeCase{"lockedOut", FakeLocalAuthenticator::failure(QStringLiteral("LockedOut")),
                    BiometricOutcome::lockedOut},
        OutcomeCase{"permanentlyLockedOut", FakeLocalAuthenticator::failure(QStringLiteral("PermanentlyLockedOut")),
                    BiometricOutcome::lockedOut},
        OutcomeCase{"cancelled", FakeLocalAuthenticator::failure(QStringLiteral("UserCancel")),
                    BiometricOutcome::error},
        OutcomeCase{"noCode", FakeLocalAuthenticator::failure(QString()), BiometricOutcome::error}),
    caseName);

TEST(BiometricServiceTest, OutcomeTextForm)
{
    EXPECT_EQ(toString(BiometricOutcome::notEnrolled), QStringLiteral("BiometricOutcome.notEnrolled"));
    EXPECT_EQ(toString(BiometricOutcome::error), QStringLiteral("BiometricOutcome.error"));
}

TEST(BiometricServiceTest, WithoutAnAuthenticatorNothingIsAvailable)
{
    RecordingSecureStore backend;
    SecureStore store(backend);
    BiometricService service(nullptr, store);
    // waitFor gives an optional, so comparing with false also fails the test when no answer
    // arrives in time.
    EXPECT_EQ(waitFor(service.isAvailable()), false);
    EXPECT_EQ(waitFor(service.authenticate(QStringLiteral("Unlock Torvane"))), BiometricOutcome::unavailable);
}

// The first row meets every condition and each later row breaks exactly one, so a failing row
// points at the check that was lost. In the last row the queries throw although the device would
// qualify, and the service has to turn that into false instead of passing the exception on.
TEST(BiometricServiceTest, AvailabilityNeedsEveryStep)
{
    const struct {
        bool supported, checkable;
        QStringList enrolled;
        bool throws;
        bool available;
    } cases[] = {
        {true, true, {QStringLiteral("fingerprint")}, false, true},
        {false, true, {QStringLiteral("fingerprint")}, false, false},
        {true, false, {QStringLiteral("fingerprint")}, false, false},
        {true, true, {}, false, false},
        {true, true, {QStringLiteral("fingerprint")}, true, false},
    };
    for (const auto &c : cases) {
        Rig rig;
        rig.auth.deviceSupported = c.supported;
        rig.auth.biometricsCheckable = c.checkable;
        rig.auth.enrolled = c.enrolled;
        rig.auth.queriesThrow = c.throws;
        EXPECT_EQ(waitFor(rig.service.isAvailable()), c.available);
    }
}

TEST(BiometricServiceTest, FlagsAreOnOnlyForExactlyOne)
{
    Rig rig;
    // The text "true" is deliberately not accepted: with "true" and "1" stored, the first flag
    // stays off and the second comes on.
    rig.backend.values().insert(kEnabled, QStringLiteral("true"));
    rig.backend.values().insert(kAppLock, QStringLiteral("1"));
    waitFor(rig.service.load());
    EXPECT_FALSE(rig.service.enabled());
    EXPECT_TRUE(rig.service.appLock());
    EXPECT_TRUE(rig.service.loaded());
}

TEST(BiometricServiceTest, AFailedReadKeepsBothOffForTheRun)
{
    Rig rig;
    rig.backend.values().insert(kEnabled, QStringLiteral("1"));
    rig.backend.values().insert(kAppLock, QStringLiteral("1"));
    // Only the app lock read fails, yet the other flag, stored as "1", must stay off too. A partly
    // read pair is never used.
    rig.backend.failReadsOf.insert(kAppLock);
    waitFor(rig.service.load());
    EXPECT_FALSE(rig.service.enabled());
    EXPECT_FALSE(rig.service.appLock());
    rig.backend.failReadsOf.clear();
    waitFor(rig.service.load());
    EXPECT_FALSE(rig.service.enabled()) << "the store recovered, but load reads once per run";
}

TEST(BiometricServiceTest, CanUnlockNeedsTheFlagAndAToken)
{
    // The rows tell a missing token from an empty one. Both prevent the unlock, and so does a "0"
    // flag next to a usable token.
    const struct {
        const char *enabled;
        std::optional<QString> token;
        bool canUnlock;
    } cases[] = {
        {"1", QStringLiteral("tok"), true},
        {"1", std::nullopt, false},
        {"1", QString(), false},
        {"0", QStringLiteral("tok"), false},
    };
    for (const auto &c : cases) {
        Rig rig;
        rig.backend.values().insert(kEnabled, QString::fromLatin1(c.enabled));
        // With nullopt the key is left out of the store, while an empty QString is inserted as a
        // value.
        if (c.token)
            rig.backend.values().insert(kToken, *c.token);
        EXPECT_EQ(waitFor(rig.service.canUnlock()), c.canUnlock) << c.enabled;
    }
}

TEST(BiometricServiceTest, SwitchingOffAlsoTurnsTheAppLockOffAndKeepsTheToken)
{
    Rig rig;
    rig.backend.values().insert(kToken, QStringLiteral("tok"));
    waitFor(rig.service.setEnabled(true));
    waitFor(rig.service.setAppLock(true));
    // Switching off writes "0" to both flags instead of removing the keys, which is how it differs
    // from disableAll().
    waitFor(rig.service.setEnabled(false));
    EXPECT_EQ(rig.backend.values().value(kEnabled), QStringLiteral("0"));
    EXPECT_EQ(rig.backend.values().value(kAppLock), QStringLiteral("0"));
    EXPECT_EQ(rig.backend.values().value(kToken), QStringLiteral("tok"));
    EXPECT_FALSE(rig.service.appLock());
}

TEST(BiometricServiceTest, EmptyTokenIsNotSaved)
{
    Rig rig;
    waitFor(rig.service.saveRefreshToken(QString()));
    // An empty token must not reach the store at all, so an earlier token could not be overwritten
    // by it.
    EXPECT_TRUE(rig.backend.log().isEmpty());
    waitFor(rig.service.saveRefreshToken(QStringLiteral("tok")));
    EXPECT_EQ(rig.backend.values().value(kToken), QStringLiteral("tok"));
}

TEST(BiometricServiceTest, DisableAllDeletesInOrderAndMarksLoaded)
{
    Rig rig;
    rig.backend.values().insert(kEnabled, QStringLiteral("1"));
    rig.backend.values().insert(kAppLock, QStringLiteral("1"));
    rig.backend.values().insert(kToken, QStringLiteral("tok"));
    waitFor(rig.service.disableAll());
    // The token goes first, so an interruption after one step leaves flags without a token, and
    // canUnlock() is false in that state.
    EXPECT_EQ(rig.backend.log(), QStringList({u"remove " + kToken, u"remove " + kEnabled, u"remove " + kAppLock}));
    EXPECT_TRUE(rig.backend.values().isEmpty());
    // The count is taken after disableAll() so that the comparison below covers the reads of
    // load() alone.
    const int reads = rig.backend.inner().readCount();
    waitFor(rig.service.load());
    EXPECT_EQ(rig.backend.inner().readCount(), reads) << "the next load does not read the store again";
    EXPECT_FALSE(rig.service.enabled());
}

TEST(BiometricServiceTest, FailedFirstDeleteSkipsTheSecond)
{
    Rig rig;
    rig.backend.values().insert(kAppLock, QStringLiteral("1"));
    // The failing key is the second of the three removals. The log still shows the attempt, the
    // app lock removal after it never starts, and disableAll() nevertheless finishes.
    rig.backend.failRemovesOf.insert(kEnabled);
    waitFor(rig.service.disableAll());
    EXPECT_EQ(rig.backend.log(), QStringList({u"remove " + kToken, u"remove " + kEnabled}));
    EXPECT_TRUE(rig.backend.values().contains(kAppLock));
}
} // namespace
