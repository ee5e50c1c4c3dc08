/*
 * Runs the session manager together with the HTTP client, the stores and a service reachable
 * through a primary and a fallback endpoint, and checks which state each event leaves behind.
 * Three parameterised tables cover the status transitions, what each way out of a session clears,
 * and the results of a biometric unlock; single tests cover timing, notifications and restarts. A
 * session can end through a probe at start-up, a recurring ping, a 401 to an "/api/" request, a
 * refused refresh or an explicit logout. Cases first arrange a session, then script answers or
 * faults, then act, because the sign-in itself needs a working service.
 */
#include "session_rig.h"
#include "support/case_table.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {
// Both endpoints must refuse, otherwise the one left running could still answer and the case would
// not be offline.
void refuseBoth(SessionRig &r)
{
    r.primary.setFault(StudyFault::RefuseConnections);
    r.fallback.setFault(StudyFault::RefuseConnections);
}

// A session of the demo account signed in through the service (cookie, user_email, refresh token) with biometric
// unlock and the app lock on, the manager itself still undecided.
void storedSession(SessionRig &r)
{
    // Signing in through the service bypasses the manager, so cookies and stored values exist
    // while the status is still unknown.
    ASSERT_TRUE(waitFor(r.auth->login(r.demoEmail, r.demoPassword))->ok());
    waitFor(r.biometrics->setEnabled(true));
    waitFor(r.biometrics->setAppLock(true));
}

// The second login goes through the manager, which moves it to signedIn and starts the ping. The
// status is not yet server verified at this point.
void signedInSession(SessionRig &r)
{
    storedSession(r);
    const auto result = waitFor(r.manager->login(r.demoEmail, r.demoPassword));
    // ASSERT returns from this helper alone, not from the test that called it. The test function
    // runs on with the failure recorded.
    ASSERT_TRUE(result && result->ok());
}

// The answer is dropped on purpose: the cases look at what the client's 401 hook did to the
// manager.
void apiRequest(SessionRig &r)
{
    waitFor(r.client->get(QStringLiteral("/api/me")));
}

// A 401 to an "/api/" request that must leave the session as it is: nobody hears of it either.
void apiAnswer401ChangesNothing(SessionRig &r)
{
    // The spy is attached before the request so that a notification sent while it is running is
    // counted.
    QSignalSpy spy(r.manager.get(), &SessionManager::changed);
    const auto result = waitFor(r.client->get(QStringLiteral("/api/me")));
    // A 401 is still a delivered answer, so the result holds data with a status. A lost connection
    // would stop the test here instead of passing as "nothing changed".
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(result->data->status, 401);
    EXPECT_EQ(spy.count(), 0);
}

// The ping runs on a timer, so the end of the session is polled for. Five seconds is an upper
// limit; the wait returns as soon as the status changes.
void waitUntilNotSignedIn(SessionRig &r)
{
    EXPECT_TRUE(waitUntil([&] { return r.manager->status() != AuthStatus::signedIn; }, std::chrono::seconds(5)));
}

// One row of the state table: arrange builds the starting point, act triggers the single event
// under test, and the remaining fields are the state expected afterwards. The status alone is not
// enough, since signedIn occurs both with and without confirmation by the server.
struct Transition {
    const char *name;
    std::function<void(SessionRig &)> arrange;
    std::function<void(SessionRig &)> act;
    AuthStatus to;
    bool verified;
    bool pinging;
};

void PrintTo(const Transition &c, std::ostream *os)
{
    *os << c.name;
}

// SessionRig is already a test fixture, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second testing::Test base.
class SessionTransitionTest : public SessionRig, public ::testing::WithParamInterface<Transition> {};

TEST_P(SessionTransitionTest, EndsInTheStateOfTheTable)
{
    const Transition &c = GetParam();
    c.arrange(*this);
    c.act(*this);
    // The text forms are compared so that a failure names both states.
    EXPECT_EQ(toString(manager->status()), toString(c.to));
    EXPECT_EQ(manager->serverVerified(), c.verified);
    EXPECT_EQ(manager->isPinging(), c.pinging);
    // Checked for every row in addition to its own pinging column, so a new row with a
    // contradictory pair cannot pass.
    EXPECT_EQ(manager->isPinging(), manager->status() == AuthStatus::signedIn) << "ping runs exactly while signed in";
}

// For rows that need no preparation: the manager starts as unknown with no stored session.
const auto nothing = [](SessionRig &) {};
const auto bootstrap = [](SessionRig &r) { waitFor(r.manager->bootstrap()); };

// The rows are grouped by trigger: start-up probe, resume, sign-in, unlock, 401 hook, ping,
// refused refresh and logout. The codes lead to the same states whichever trigger delivers them:
// "kicked" gives kicked, and both "account_suspended" and "account_restricted" give suspended.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionTransitionTest,
    ::testing::Values(
        Transition{"probeSucceeds", storedSession, bootstrap, AuthStatus::signedIn, true, true},
        Transition{"probeKicked",
                   [](SessionRig &r) {
                       storedSession(r);
                       r.scriptBoth("GET", QStringLiteral("/api/ping"), answer(401, R"({"error":"kicked"})"));
                   },
                   bootstrap, AuthStatus::kicked, false, false},
        Transition{"probeSuspended",
                   [](SessionRig &r) {
                       storedSession(r);
                       r.scriptBoth("GET", QStringLiteral("/api/ping"), answer(403, R"({"error":"account_suspended"})"));
                   },
                   bootstrap, AuthStatus::suspended, false, false},
        Transition{"probeWithoutSession", nothing, bootstrap, AuthStatus::signedOut, false, false},
        Transition{"probeOfflineWithStoredEmail",
                   [](SessionRig &r) {
                       storedSession(r);
                       // The connection is cut after the sign-in. With a stored e-mail the failed
                       // probe resumes the session unverified, hence signedIn with verified false.
                       refuseBoth(r);
                   },
                   bootstrap, AuthStatus::signedIn, false, true},
        Transition{"probeOfflineWithEmptyEmail",
                   [](SessionRig &r) {
                       // The key exists but its value is empty. That must count as no stored
                       // session, or the offline probe would resume a session without a user.
                       r.backendStore.values().insert(QStringLiteral("user_email"), QString());
                       refuseBoth(r);
                   },
                   bootstrap, AuthStatus::signedOut, false, false},
        Transition{"probeServerErrorWithoutEmail",
                   [](SessionRig &r) { r.scriptBoth("GET", QStringLiteral("/api/ping"), answer(503, {})); }, bootstrap,
                   AuthStatus::signedOut, false, false},
        Transition{"resumeFromStoredEmail", storedSession,
                   [](SessionRig &r) { EXPECT_EQ(waitFor(r.manager->resumeStoredSessionIfNeeded()), true); },
                   AuthStatus::signedIn, false, true},
        Transition{"loginAfterKicked",
                   [](SessionRig &r) {
                       storedSession(r);
                       waitFor(r.manager->logout(QStringLiteral("kicked")));
                   },
                   [](SessionRig &r) { ASSERT_TRUE(waitFor(r.manager->login(r.demoEmail, r.demoPassword))->ok()); },
                   AuthStatus::signedIn, false, true},
        Transition{"unlockAfterSuspended",
                   [](SessionRig &r) {
                       storedSession(r);
                       waitFor(r.manager->logout(QStringLiteral("account_restricted")));
                       // The logout before removed the refresh token and the unlock flags, so the
                       // session has to be stored again. Without this the unlock would end as
                       // tokenRejected before any request.
                       storedSession(r);
                       r.localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
                   },
                   [](SessionRig &r) { EXPECT_EQ(waitFor(r.manager->unlockWithBiometrics()), UnlockResult::success); },
                   AuthStatus::signedIn, true, true},
        Transition{"apiAnswer401Kicked",
                   [](SessionRig &r) {
                       signedInSession(r);
                       r.scriptBoth("GET", QStringLiteral("/api/me"), answer(401, R"({"error":"kicked"})"));
                   },
                   apiRequest, AuthStatus::kicked, false, false},
        Transition{"apiAnswer401Restricted",
                   [](SessionRig &r) {
                       signedInSession(r);
                       // Here the code stands under "code" instead of "error", so this row also
                       // shows that the hook reads both keys.
                       r.scriptBoth("GET", QStringLiteral("/api/me"), answer(401, R"({"code":"account_restricted"})"));
                   },
                   apiRequest, AuthStatus::suspended, false, false},
        Transition{"apiAnswer401AnyCode",
                   [](SessionRig &r) {
                       signedInSession(r);
                       // A code without a state of its own still ends the session, as signedOut.
                       r.scriptBoth("GET", QStringLiteral("/api/me"), answer(401, R"({"error":"session_expired"})"));
                   },
                   apiRequest, AuthStatus::signedOut, false, false},
        Transition{"apiAnswer401WhileUnknown", nothing, apiRequest, AuthStatus::unknown, false, false},
        Transition{"apiAnswer401AfterSignOut",
                   [](SessionRig &r) {
                       signedInSession(r);
                       // The request after this logout carries no session. Whatever the hook sees,
                       // the status must keep the reason of the logout and not fall back to
                       // signedOut.
                       waitFor(r.manager->logout(QStringLiteral("kicked")));
                   },
                   apiRequest, AuthStatus::kicked, false, false},
        Transition{"apiAnswer401WhileSignedOut",
                   [](SessionRig &r) {
                       signedInSession(r);
                       waitFor(r.manager->logout());
                       // The scripted code differs from the current state on purpose: if the hook
                       // acted while signed out, the status would turn to kicked and show it.
                       r.scriptBoth("GET", QStringLiteral("/api/me"), answer(401, R"({"error":"kicked"})"));
                   },
                   apiAnswer401ChangesNothing, AuthStatus::signedOut, false, false},
        Transition{"apiAnswer401WhileSuspended",
                   [](SessionRig &r) {
                       signedInSession(r);
                       r.scriptBoth("GET", QStringLiteral("/api/me"), answer(401, R"({"error":"account_suspended"})"));
                       // The first request moves the manager to suspended through the hook. The
                       // script is then replaced by "kicked", so a second end that overwrote the
                       // first reason would become visible.
                       apiRequest(r);
                       ASSERT_EQ(r.manager->status(), AuthStatus::suspended);
                       r.scriptBoth("GET", QStringLiteral("/api/me"), answer(401, R"({"error":"kicked"})"));
                   },
                   apiAnswer401ChangesNothing, AuthStatus::suspended, false, false},
        Transition{"authAnswer401NeverEndsTheSession",
                   [](SessionRig &r) {
                       signedInSession(r);
                       // The body would end the session if it came from an "/api/" path. Answers
                       // from "/auth/" paths are left to the caller that sent the request.
                       r.scriptBoth("POST", QStringLiteral("/auth/refresh"), answer(401, R"({"error":"kicked"})"));
                   },
                   [](SessionRig &r) { waitFor(r.client->post(QStringLiteral("/auth/refresh"))); },
                   AuthStatus::signedIn, false, true},
        Transition{"pingRestricted",
                   [](SessionRig &r) {
                       signedInSession(r);
                       r.scriptBoth("GET", QStringLiteral("/api/ping"), answer(403, R"({"error":"account_restricted"})"));
                   },
                   waitUntilNotSignedIn, AuthStatus::suspended, false, false},
        Transition{"pingKickedBy401",
                   [](SessionRig &r) {
                       signedInSession(r);
                       r.scriptBoth("GET", QStringLiteral("/api/ping"), answer(401, R"({"error":"kicked"})"));
                   },
                   waitUntilNotSignedIn, AuthStatus::kicked, false, false},
        Transition{"pingKickedIn500Code",
                   [](SessionRig &r) {
                       signedInSession(r);
                       // The code in the body decides, not the HTTP status: a 500 with "kicked"
                       // ends the session, while a 500 without a code is ignored by the ping.
                       r.scriptBoth("GET", QStringLiteral("/api/ping"), answer(500, R"({"code":"kicked"})"));
                   },
                   waitUntilNotSignedIn, AuthStatus::kicked, false, false},
        Transition{"pingSeesTheSessionEndedElsewhere", signedInSession,
                   [](SessionRig &r) {
                       // A sign-in on another device ends this session on the service.
                       r.backend.endSessionsOf(r.demoEmail, "kicked");
                       waitUntilNotSignedIn(r);
                   },
                   AuthStatus::kicked, false, false},
        Transition{"unlockRefused403",
                   [](SessionRig &r) {
                       signedInSession(r);
                       r.localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
                       // A 403 to the refresh ends the running session with the state of its code.
                       // A 401 to the same request drops the unlock data but leaves the session
                       // signed in, as the way-out table shows.
                       r.scriptBoth("POST", QStringLiteral("/auth/refresh"),
                                    answer(403, R"({"error":"account_suspended"})"));
                   },
                   [](SessionRig &r) {
                       EXPECT_EQ(waitFor(r.manager->unlockWithBiometrics()), UnlockResult::tokenRejected);
                   },
                   AuthStatus::suspended, false, false},
        Transition{"logoutWithoutReason", signedInSession, [](SessionRig &r) { waitFor(r.manager->logout()); },
                   AuthStatus::signedOut, false, false},
        Transition{"logoutKicked", signedInSession,
                   [](SessionRig &r) { waitFor(r.manager->logout(QStringLiteral("kicked"))); }, AuthStatus::kicked,
                   false, false},
        Transition{"logoutRestricted", signedInSession,
                   [](SessionRig &r) { waitFor(r.manager->logout(QStringLiteral("account_restricted"))); },
                   AuthStatus::suspended, false, false}),
    caseName);

// What each way out of a session clears.
struct WayOut {
    const char *name;
    std::function<void(SessionRig &)> arrange;
    std::function<void(SessionRig &)> act;
    // The expectations separate memory from storage: emailKept is about the manager's own e-mail,
    // userEmailKept about the stored "user_email" that a later start can resume from.
    bool pingRunning;
    bool emailKept;
    bool jarKept;
    bool userEmailKept;
    // Covers the stored refresh token, both stored flags and the flag held in memory, which must
    // all be kept or dropped together.
    bool unlockKept;
};

void PrintTo(const WayOut &c, std::ostream *os)
{
    *os << c.name;
}

class SessionWayOutTest : public SessionRig, public ::testing::WithParamInterface<WayOut> {};

TEST_P(SessionWayOutTest, ClearsWhatTheTableSays)
{
    const WayOut &c = GetParam();
    c.arrange(*this);
    // These three checks make sure that there is something to clear. Without them, a row expecting
    // false could pass because the ping, the cookies or the session had never existed.
    ASSERT_EQ(manager->status(), AuthStatus::signedIn);
    ASSERT_TRUE(manager->isPinging());
    ASSERT_TRUE(jarHasCookies());
    c.act(*this);
    const auto &values = backendStore.values();
    EXPECT_EQ(manager->isPinging(), c.pingRunning);
    EXPECT_EQ(manager->email().has_value(), c.emailKept);
    EXPECT_EQ(jarHasCookies(), c.jarKept);
    EXPECT_EQ(values.contains(QStringLiteral("user_email")), c.userEmailKept);
    for (const char *key : {"auth_refresh_token", "biometric_enabled", "biometric_app_lock"})
        EXPECT_EQ(values.contains(QString::fromLatin1(key)), c.unlockKept) << key;
    EXPECT_EQ(biometrics->enabled(), c.unlockKept);
    // The remembered sign-in data is outside the session, so no row may remove it, not even a full
    // logout.
    EXPECT_TRUE(values.contains(QStringLiteral("last_email")));
    EXPECT_TRUE(values.contains(QStringLiteral("last_password")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionWayOutTest,
    ::testing::Values(WayOut{"logout", signedInSession, [](SessionRig &r) { waitFor(r.manager->logout()); }, false,
                             false, false, false, false},
                      WayOut{"unauthorizedHook",
                             [](SessionRig &r) {
                                 signedInSession(r);
                                 // An end reported by the server clears the e-mail in memory and
                                 // stops the ping, but keeps cookies, "user_email" and the unlock
                                 // data. An explicit logout removes all of these.
                                 r.scriptBoth("GET", QStringLiteral("/api/me"), answer(401, R"({"error":"kicked"})"));
                             },
                             apiRequest, false, false, true, true, true},
                      WayOut{"pingTick",
                             [](SessionRig &r) {
                                 signedInSession(r);
                                 r.scriptBoth("GET", QStringLiteral("/api/ping"),
                                              answer(403, R"({"error":"account_restricted"})"));
                             },
                             waitUntilNotSignedIn, false, false, true, true, true},
                      WayOut{"startUpProbe",
                             [](SessionRig &r) {
                                 storedSession(r);
                                 // Resuming reaches signedIn without a server check, which meets
                                 // the starting conditions of the test. The scripted refusal is
                                 // then met by the probe in bootstrap().
                                 EXPECT_EQ(waitFor(r.manager->resumeStoredSessionIfNeeded()), true);
                                 r.scriptBoth("GET", QStringLiteral("/api/ping"), answer(403, R"({"error":"kicked"})"));
                             },
                             bootstrap, false, false, true, true, true},
                      WayOut{"refreshAnswered401",
                             [](SessionRig &r) {
                                 signedInSession(r);
                                 r.localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
                                 r.scriptBoth("POST", QStringLiteral("/auth/refresh"),
                                              answer(401, R"({"error":"invalid_refresh"})"));
                             },
                             [](SessionRig &r) {
                                 EXPECT_EQ(waitFor(r.manager->unlockWithBiometrics()), UnlockResult::tokenRejected);
                                 // The rejected token costs the unlock data only: ping, e-mail and
                                 // cookies stay, because the running session does not depend on
                                 // the refresh token.
                                 EXPECT_EQ(r.manager->status(), AuthStatus::signedIn);
                             },
                             true, true, true, true, false},
                      WayOut{"refreshAnswered403",
                             [](SessionRig &r) {
                                 signedInSession(r);
                                 r.localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
                                 r.scriptBoth("POST", QStringLiteral("/auth/refresh"),
                                              answer(403, R"({"error":"kicked"})"));
                             },
                             [](SessionRig &r) {
                                 EXPECT_EQ(waitFor(r.manager->unlockWithBiometrics()), UnlockResult::tokenRejected);
                                 // A 403 does both: it ends the session like a ping refusal and
                                 // also drops the unlock data, while the cookies and the stored
                                 // e-mail remain.
                                 EXPECT_EQ(r.manager->status(), AuthStatus::kicked);
                             },
                             false, false, true, true, false}),
    caseName);

class SessionManagerTest : public SessionRig {};

TEST_F(SessionManagerTest, PingIgnoresServerFailuresWithoutACodeAndLostAnswers)
{
    signedInSession(*this);
    // An empty body carries no code, so the ping has no reason to end the session. Compare the row
    // where a 500 does name "kicked".
    scriptBoth("GET", QStringLiteral("/api/ping"), answer(500, {}));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/api/ping")) >= 3; }, std::chrono::seconds(5)));
    EXPECT_EQ(manager->status(), AuthStatus::signedIn);
    primary.setFault(StudyFault::CloseAfterRequest);
    fallback.setFault(StudyFault::CloseAfterRequest);
    // The second half counts from here, since the pings answered with 500 are already in the
    // total.
    const int before = requestsTo(QStringLiteral("/api/ping"));
    ASSERT_TRUE(
        waitUntil([&] { return requestsTo(QStringLiteral("/api/ping")) >= before + 3; }, std::chrono::seconds(5)));
    EXPECT_EQ(manager->status(), AuthStatus::signedIn);
    EXPECT_TRUE(manager->isPinging());
    EXPECT_EQ(manager->email(), demoEmail);
}

TEST_F(SessionManagerTest, NoPingAfterLogout)
{
    signedInSession(*this);
    // Seeing two pings first proves that the timer really repeats. Otherwise the silence checked
    // after the logout would mean nothing.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/api/ping")) >= 2; }, std::chrono::seconds(5)));
    waitFor(manager->logout());
    // Cleared after the logout has finished, so that pings sent while signed in do not count
    // against the silence below.
    primary.clearReceived();
    fallback.clearReceived();
    EXPECT_FALSE(manager->isPinging());
    // Five intervals pass without a single ping.
    EXPECT_FALSE(
        waitUntil([&] { return requestsTo(QStringLiteral("/api/ping")) > 0; }, std::chrono::milliseconds(500)));
}

TEST_F(SessionManagerTest, SuccessfulProbeTakesTheEmailOfMeAndNotifiesForIt)
{
    storedSession(*this);
    // A different address is stored on purpose: the manager must end up with the one the service
    // reports, not with the stored one.
    backendStore.values().insert(QStringLiteral("user_email"), QStringLiteral("stale@torvane.app"));
    QSignalSpy spy(manager.get(), &SessionManager::changed);
    waitFor(manager->bootstrap());
    EXPECT_EQ(manager->email(), demoEmail);
    EXPECT_EQ(spy.count(), 2) << "the status change and the e-mail from /api/me";

    scriptBoth("GET", QStringLiteral("/api/me"), answer(200, R"({"ok":true})"));
    waitFor(manager->bootstrap());
    // The optional holds an empty text here and is not nullopt, so email().has_value() stays true
    // after such an answer.
    EXPECT_EQ(manager->email(), QString()) << "an answer without an e-mail leaves the empty text";
    EXPECT_EQ(spy.count(), 3) << "no status change, but /api/me notifies again";
}

TEST_F(SessionManagerTest, ProbeThatNeverAnswersTimesOutAndResumes)
{
    storedSession(*this);
    // Rebuilt with short timings so that the probe gives up long before the five second limit of
    // the wait below.
    manager = std::make_unique<SessionManager>(
        *auth, *biometrics, store, &crash,
        SessionManager::Timing{std::chrono::milliseconds(100), std::chrono::milliseconds(300)});
    primary.setFault(StudyFault::NeverAnswer);
    fallback.setFault(StudyFault::NeverAnswer);
    waitFor(manager->bootstrap(), std::chrono::seconds(5));
    EXPECT_EQ(manager->status(), AuthStatus::signedIn);
    // A timeout is treated like a lost connection: the stored e-mail is enough to resume, but the
    // server has confirmed nothing.
    EXPECT_FALSE(manager->serverVerified());
    primary.setFault(StudyFault::None);
    fallback.setFault(StudyFault::None);
}

TEST_F(SessionManagerTest, A401PingCanChangeTheStatusTwice)
{
    signedInSession(*this);
    QList<QString> seen;
    // The status is recorded at the moment of each signal, because a look at the final status
    // would miss the first of the two changes.
    QObject::connect(manager.get(), &SessionManager::changed, manager.get(),
                     [&] { seen.append(manager->statusName()); });
    // The hook takes "kicked" from the body; the ping's own code for a 401 without "error" is "unauthenticated".
    scriptBoth("GET", QStringLiteral("/api/ping"), answer(401, R"({"code":"kicked"})"));
    // Waits for two entries rather than for the session to end. The hook's change to kicked
    // already ends it, and stopping there would miss the change to signedOut that follows from the
    // ping's own code.
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(seen, QList<QString>({QStringLiteral("AuthStatus.kicked"), QStringLiteral("AuthStatus.signedOut")}));
}

TEST_F(SessionManagerTest, ARestartWithoutAConnectionResumesAfterAHookEnd)
{
    signedInSession(*this);
    scriptBoth("GET", QStringLiteral("/api/me"), answer(401, R"({"error":"kicked"})"));
    apiRequest(*this);
    ASSERT_EQ(manager->status(), AuthStatus::kicked);
    // A fresh manager on the same stores stands for a restart. The reason for the end was held in
    // memory only, while "user_email" survived, so the offline start resumes a session that was
    // kicked before.
    makeManager();
    refuseBoth(*this);
    waitFor(manager->bootstrap());
    EXPECT_EQ(manager->status(), AuthStatus::signedIn);
    EXPECT_EQ(manager->email(), demoEmail);
    EXPECT_FALSE(manager->serverVerified());
}

TEST_F(SessionManagerTest, AKickedUserCannotResumeInThisRun)
{
    signedInSession(*this);
    scriptBoth("GET", QStringLiteral("/api/me"), answer(401, R"({"error":"kicked"})"));
    apiRequest(*this);
    ASSERT_EQ(manager->status(), AuthStatus::kicked);
    ASSERT_TRUE(backendStore.values().contains(QStringLiteral("user_email")));
    // The same stored e-mail that allows a resume after a restart is not enough here, because this
    // manager already knows that the session was ended.
    EXPECT_EQ(waitFor(manager->resumeStoredSessionIfNeeded()), false);
    EXPECT_EQ(manager->status(), AuthStatus::kicked);
}

TEST_F(SessionManagerTest, ASecondEndOfTheSameSessionNotifiesNobody)
{
    signedInSession(*this);
    QSignalSpy spy(manager.get(), &SessionManager::changed);
    waitFor(manager->logout());
    waitFor(manager->logout());
    // The second logout finds the manager already signed out, and without a change of state no
    // signal is sent.
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(SessionManagerTest, DisposeStopsThePingAndReleasesTheListeners)
{
    signedInSession(*this);
    ASSERT_TRUE(manager->isPinging());
    QSignalSpy spy(manager.get(), &SessionManager::changed);
    // A separate receiver object besides the spy, so that a direct lambda connection is checked as
    // well as the spy's own.
    QObject receiver;
    int heard = 0;
    QObject::connect(manager.get(), &SessionManager::changed, &receiver, [&] { ++heard; });
    manager->dispose();
    EXPECT_FALSE(manager->isPinging());

    // A listener added after dispose() hears the next change; the ones from before hear nothing.
    QSignalSpy later(manager.get(), &SessionManager::changed);
    // The manager stays usable after dispose(): the logout still changes the status and emits, but
    // the connections made earlier are gone.
    waitFor(manager->logout());
    EXPECT_EQ(manager->status(), AuthStatus::signedOut);
    EXPECT_EQ(later.count(), 1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(heard, 0);
}

TEST_F(SessionManagerTest, FailedSignInChangesNothing)
{
    const auto result = waitFor(manager->login(demoEmail, QStringLiteral("wrong")));
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error->code, QStringLiteral("invalid_credentials"));
    // The status stays unknown instead of becoming signedOut: a wrong password says nothing about
    // a session that may be stored.
    EXPECT_EQ(manager->status(), AuthStatus::unknown);
    EXPECT_FALSE(manager->email().has_value());
    EXPECT_FALSE(manager->isPinging());
    EXPECT_FALSE(crash.user().has_value());
}

TEST_F(SessionManagerTest, CrashReportingUserFollowsTheSession)
{
    signedInSession(*this);
    ASSERT_TRUE(crash.user().has_value());
    EXPECT_EQ(crash.user()->id, demoEmail);
    EXPECT_EQ(crash.user()->email, demoEmail);
    waitFor(manager->logout());
    // Both ways of forgetting the user are accepted, either no user at all or one with an empty
    // e-mail.
    EXPECT_TRUE(!crash.user().has_value() || crash.user()->email.isEmpty());
}

// refreshSent separates failures that stop on the device from those that reach the service. A row
// ending in networkError has sent its request, while keyringUnavailable must come up before any is
// sent.
struct UnlockCase {
    const char *name;
    std::function<void(SessionRig &)> arrange;
    UnlockResult result;
    bool refreshSent;
};

void PrintTo(const UnlockCase &c, std::ostream *os)
{
    *os << c.name;
}

class SessionUnlockTest : public SessionRig, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(SessionUnlockTest, GivesTheResultOfTheTable)
{
    const UnlockCase &c = GetParam();
    storedSession(*this);
    // Without cookies a live session can come from the refresh alone, which is what the ping at
    // the end of the success branch relies on.
    client->cookieJar().clear();
    c.arrange(*this);
    // Cleared after arrange and right before the unlock, so the sign-in traffic is gone from the
    // record.
    primary.clearReceived();
    EXPECT_EQ(toString(waitFor(manager->unlockWithBiometrics()).value()), toString(c.result));
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")) > 0, c.refreshSent);
    if (c.result == UnlockResult::success) {
        EXPECT_EQ(manager->email(), demoEmail);
        EXPECT_TRUE(manager->serverVerified());
        EXPECT_EQ(crash.user()->email, demoEmail);
        EXPECT_TRUE(waitFor(auth->ping())->ok()) << "the refresh gave a live session";
    } else {
        // A failed unlock must not decide the status. The manager was undecided before and stays
        // so, whether the prompt, the store or the service was the cause.
        EXPECT_EQ(manager->status(), AuthStatus::unknown);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionUnlockTest,
    ::testing::Values(
        UnlockCase{"success", [](SessionRig &r) { r.localAuth.queueOutcome(FakeLocalAuthenticator::authenticated()); },
                   UnlockResult::success, true},
        UnlockCase{"unlockOff", [](SessionRig &r) { waitFor(r.biometrics->setEnabled(false)); },
                   UnlockResult::tokenRejected, false},
        UnlockCase{"notRecognised",
                   [](SessionRig &r) { r.localAuth.queueOutcome(FakeLocalAuthenticator::notAuthenticated()); },
                   UnlockResult::biometricFailed, false},
        UnlockCase{"cancelled",
                   [](SessionRig &r) {
                       // A cancelled prompt counts as biometricUnavailable, the same as a lockout.
                       // Only an answer of "not authenticated" gives biometricFailed.
                       r.localAuth.queueOutcome(FakeLocalAuthenticator::failure(QStringLiteral("UserCancel")));
                   },
                   UnlockResult::biometricUnavailable, false},
        UnlockCase{"lockedOut",
                   [](SessionRig &r) {
                       r.localAuth.queueOutcome(FakeLocalAuthenticator::failure(QStringLiteral("LockedOut")));
                   },
                   UnlockResult::biometricUnavailable, false},
        UnlockCase{"keyringFails",
                   [](SessionRig &r) {
                       // A new start, whose device id is read from the store again.
                       r.manager.reset();
                       // The manager was built on the auth service, so it has to be released
                       // first. The new objects are then created in the opposite order, device id
                       // before service before manager.
                       r.auth.reset();
                       r.deviceId = std::make_unique<DeviceIdService>(r.store);
                       r.auth =
                           std::make_unique<AuthService>(*r.client, r.store, *r.deviceId, *r.deviceInfo, *r.biometrics);
                       r.makeManager();
                       r.localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
                       // The prompt itself is set to succeed, so the failing read of the device id
                       // is the one thing that can stop the unlock. It must be reported as a
                       // keyring problem and not as a rejected token.
                       r.backendStore.failReadsOf.insert(QStringLiteral("device_id"));
                   },
                   UnlockResult::keyringUnavailable, false},
        UnlockCase{"serviceFails",
                   [](SessionRig &r) {
                       r.localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
                       // A 502 says nothing about the token, so it gives the same result as a lost
                       // connection.
                       r.scriptBoth("POST", QStringLiteral("/auth/refresh"), answer(502, {}));
                   },
                   UnlockResult::networkError, true}),
    caseName);

TEST_F(SessionManagerTest, UnlockOfflineDropsNothing)
{
    storedSession(*this);
    localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
    refuseBoth(*this);
    EXPECT_EQ(waitFor(manager->unlockWithBiometrics()), UnlockResult::networkError);
    EXPECT_EQ(manager->status(), AuthStatus::unknown);
    // Only an answer from the service may cost the user the token. After a failed connection the
    // next attempt can use the same token and flags.
    EXPECT_TRUE(backendStore.values().contains(QStringLiteral("auth_refresh_token")));
    EXPECT_TRUE(biometrics->enabled());
}

TEST_F(SessionManagerTest, AppLockPromptsOnly)
{
    storedSession(*this);
    primary.clearReceived();
    // The three answers are handed out in the order they are queued, one for each verifyAppLock()
    // call below.
    localAuth.queueOutcome(FakeLocalAuthenticator::authenticated());
    localAuth.queueOutcome(FakeLocalAuthenticator::notAuthenticated());
    localAuth.queueOutcome(FakeLocalAuthenticator::failure(QStringLiteral("NotEnrolled")));
    EXPECT_EQ(waitFor(manager->verifyAppLock()), UnlockResult::success);
    EXPECT_EQ(waitFor(manager->verifyAppLock()), UnlockResult::biometricFailed);
    EXPECT_EQ(waitFor(manager->verifyAppLock()), UnlockResult::biometricUnavailable);
    EXPECT_EQ(localAuth.prompts().last().reason, QStringLiteral("Unlock Torvane"));
    // The app lock is decided on the device alone. It sends no refresh to this endpoint and, even
    // on success, leaves the session status as it was.
    EXPECT_TRUE(primary.received().isEmpty());
    EXPECT_EQ(manager->status(), AuthStatus::unknown);
}

TEST(SessionTextTest, TextForms)
{
    EXPECT_EQ(toString(AuthStatus::signedIn), QStringLiteral("AuthStatus.signedIn"));
    EXPECT_EQ(toString(AuthStatus::suspended), QStringLiteral("AuthStatus.suspended"));
    EXPECT_EQ(toString(UnlockResult::tokenRejected), QStringLiteral("UnlockResult.tokenRejected"));
    EXPECT_EQ(toString(UnlockResult::keyringUnavailable), QStringLiteral("UnlockResult.keyringUnavailable"));
    // Codes without a state of their own fall back to signedOut. The match is case sensitive, so
    // "Kicked" takes that fallback while "kicked" would not.
    EXPECT_EQ(SessionManager::_statusFromCode(QStringLiteral("unauthenticated")), AuthStatus::signedOut);
    EXPECT_EQ(SessionManager::_statusFromCode(QStringLiteral("Kicked")), AuthStatus::signedOut);
}
} // namespace
