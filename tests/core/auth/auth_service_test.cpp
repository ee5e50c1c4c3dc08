/*
 * Runs the auth service, and at the end AuthRepositoryImpl on top of it, through the shared
 * SessionRig with its two test servers and recording key store. Tests arrange scripted answers or
 * store failures, wait for one operation, then compare the result with the requests the servers
 * received and with the store's log of writes and removals. That log is ordered, so it shows both
 * what was kept and how far a failed operation got. Values put in through values() do not show up
 * in it, which lets tests prepare state without disturbing the later checks.
 */
#include "core/auth/auth_repository_impl.h"

#include "session_rig.h"
#include "support/log_capture.h"
#include "support/case_table.h"

#include <gtest/gtest.h>

namespace {
using Json = nlohmann::ordered_json;

// Parsing runs with exceptions off, so a malformed body becomes a discarded value for which
// is_object() is false. The ordered JSON type keeps the fields as they were sent, which the order
// checks rely on.
Json bodyOf(const ReceivedRequest &request)
{
    return Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
}

class AuthServiceTest : public SessionRig {};

// Status 0 marks a failure that is no HTTP answer. Tests compare the whole error with this one, so
// a change to the text, code or status shows up in each of them.
ApiError keyringError()
{
    return {0, QStringLiteral("The system keyring is not available. Unlock or create it and try again."),
            QStringLiteral("keyring_unavailable"), std::nullopt};
}

TEST_F(AuthServiceTest, SignInSendsEveryFieldAndStoresInOrder)
{
    // These device entries are expected at the end of the request body, after the four fixed
    // fields.
    device.values = {{QStringLiteral("device_model"), QStringLiteral("Bench")},
                     {QStringLiteral("os_version"), QStringLiteral("12")}};
    const auto result = waitFor(auth->login(demoEmail, demoPassword));
    ASSERT_TRUE(result && result->ok()) << qPrintable(result->error->toString());
    EXPECT_EQ(result->data->email, demoEmail);

    const auto sent = requestsOf(QStringLiteral("/auth/login"));
    ASSERT_EQ(sent.size(), 1);
    const Json body = bodyOf(sent.first());
    ASSERT_TRUE(body.is_object());
    // Collected in the order sent, so the comparison below fails on a missing, extra or moved
    // field alike.
    std::vector<std::string> keys;
    for (const auto &[key, value] : body.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"email", "password", "device_id", "want_refresh", "device_model",
                                              "os_version"}));
    EXPECT_EQ(body["email"], demoEmail.toStdString());
    EXPECT_EQ(body["password"], demoPassword.toStdString());
    // The id in the request must be the one that was stored, not a second one made for the body.
    EXPECT_EQ(body["device_id"], backendStore.values().value(QStringLiteral("device_id")).toStdString());
    EXPECT_FALSE(body["device_id"].get<std::string>().empty());
    EXPECT_EQ(body["want_refresh"], true);
    EXPECT_EQ(body["device_model"], "Bench");

    // The device id comes first because the request needs it. The credentials and the token follow
    // after the service has accepted, with the token last.
    EXPECT_EQ(backendStore.log(),
              QStringList({QStringLiteral("write device_id"), QStringLiteral("write user_email"),
                           QStringLiteral("write last_email"), QStringLiteral("write last_password"),
                           QStringLiteral("write auth_refresh_token")}));
    EXPECT_EQ(backendStore.values().value(QStringLiteral("user_email")), demoEmail);
    EXPECT_EQ(backendStore.values().value(QStringLiteral("last_password")), demoPassword);
    EXPECT_FALSE(backendStore.values().value(QStringLiteral("auth_refresh_token")).isEmpty());
    EXPECT_TRUE(jarHasCookies());
}

TEST_F(AuthServiceTest, APayloadEntryReplacesAFieldInItsPlace)
{
    // This entry has the same name as one of the fixed fields, so the two compete for a single
    // key.
    device.values = {{QStringLiteral("device_id"), QStringLiteral("from-payload")}};
    ASSERT_TRUE(waitFor(auth->login(demoEmail, demoPassword))->ok());
    const Json body = bodyOf(requestsOf(QStringLiteral("/auth/login")).first());
    EXPECT_EQ(body.begin().key(), "email");
    // Index 2 is where device_id stands in an ordinary sign-in: the entry changes the value but
    // not the position.
    EXPECT_EQ(std::next(body.begin(), 2).key(), "device_id");
    EXPECT_EQ(body["device_id"], "from-payload");
    // Email, password, device_id and want_refresh: the entry took over a field instead of adding a
    // fifth.
    EXPECT_EQ(body.size(), 4u);
}

// Pairs a scripted answer with the three parts of the error that sign-in must make of it.
struct RefusedSignIn {
    const char *name;
    ScriptedAnswer answer;
    int status;
    QString code;
    QString message;
};

void PrintTo(const RefusedSignIn &c, std::ostream *os)
{
    *os << c.name;
}

// SessionRig already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AuthSignInRefusedTest : public SessionRig, public ::testing::WithParamInterface<RefusedSignIn> {};

TEST_P(AuthSignInRefusedTest, MapsTheAnswerAndStoresNothing)
{
    const RefusedSignIn &c = GetParam();
    scriptBoth("POST", QStringLiteral("/auth/login"), c.answer);
    const auto result = waitFor(auth->login(demoEmail, demoPassword));
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error->statusCode, c.status);
    EXPECT_EQ(result->error->code, c.code);
    EXPECT_EQ(result->error->message, c.message);
    // The device id is written before the request goes out, so it remains even after a refusal. No
    // email, password or token may follow it.
    EXPECT_EQ(backendStore.log(), QStringList{QStringLiteral("write device_id")});
}

// Status 200 alone is not success: "ok" has to be the boolean true, so a missing value and the
// text "true" are both refused with the general message. When "code" and "error" are both present,
// the first gives the code and the second the message, as in "rate_limited" with "Slow down". With
// "error" alone, that one value serves as both.
INSTANTIATE_TEST_SUITE_P(
    Answers, AuthSignInRefusedTest,
    ::testing::Values(RefusedSignIn{"okFalse", answer(200, R"({"ok":false})"), 200, QStringLiteral("unknown"),
                                    QStringLiteral("Request failed (200).")},
                      RefusedSignIn{"noOk", answer(200, R"({"email":"x"})"), 200, QStringLiteral("unknown"),
                                    QStringLiteral("Request failed (200).")},
                      RefusedSignIn{"okAsText", answer(200, R"({"ok":"true"})"), 200, QStringLiteral("unknown"),
                                    QStringLiteral("Request failed (200).")},
                      RefusedSignIn{"wrongPassword", answer(401, R"({"ok":false,"error":"invalid_credentials"})"), 401,
                                    QStringLiteral("invalid_credentials"), QStringLiteral("invalid_credentials")},
                      RefusedSignIn{"codeBeforeError", answer(429, R"({"error":"Slow down","code":"rate_limited"})"),
                                    429, QStringLiteral("rate_limited"), QStringLiteral("Slow down")},
                      RefusedSignIn{"serverError", answer(503, R"({"message":"down"})"), 503, QStringLiteral("unknown"),
                                    QStringLiteral("down")}),
    caseName);

TEST_F(AuthServiceTest, SignInWithoutARefreshTokenStoresTheCredentialsOnly)
{
    // Absent, empty and null all count as no token, and the sign-in still succeeds.
    for (const QByteArray &body : {QByteArray(R"({"ok":true})"), QByteArray(R"({"ok":true,"refresh_token":""})"),
                                   QByteArray(R"({"ok":true,"refresh_token":null})")}) {
        // Token and log are reset in each pass, so a write seen below belongs to this answer and
        // not to the one before.
        backendStore.values().remove(QStringLiteral("auth_refresh_token"));
        backendStore.clearLog();
        scriptBoth("POST", QStringLiteral("/auth/login"), answer(200, body));
        const auto result = waitFor(auth->login(demoEmail, demoPassword));
        ASSERT_TRUE(result && result->ok()) << body.constData();
        EXPECT_FALSE(backendStore.log().contains(QStringLiteral("write auth_refresh_token"))) << body.constData();
        EXPECT_TRUE(backendStore.log().contains(QStringLiteral("write last_password")));
    }
}

TEST_F(AuthServiceTest, AFailedWriteAfterAcceptanceFailsAndKeepsEarlierWrites)
{
    // The writes go user_email, last_email, last_password, auth_refresh_token. Failing the second
    // shows that the first is not rolled back and that the last two are never tried.
    backendStore.failWritesOf.insert(QStringLiteral("last_email"));
    const auto result = waitFor(auth->login(demoEmail, demoPassword));
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(*result->error, keyringError());
    EXPECT_EQ(backendStore.values().value(QStringLiteral("user_email")), demoEmail);
    EXPECT_FALSE(backendStore.values().contains(QStringLiteral("last_password")));
    EXPECT_FALSE(backendStore.values().contains(QStringLiteral("auth_refresh_token")));
}

TEST_F(AuthServiceTest, ARefreshTokenThatIsNotTextFailsTheSignIn)
{
    // A number is not treated like null: it fails the sign-in instead of passing as a missing
    // token.
    scriptBoth("POST", QStringLiteral("/auth/login"), answer(200, R"({"ok":true,"refresh_token":12})"));
    const auto result = waitFor(auth->login(demoEmail, demoPassword));
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error->code, QStringLiteral("unknown"));
    // The token is examined only after the credentials were stored, so the password stays although
    // the sign-in reports an error.
    EXPECT_EQ(backendStore.values().value(QStringLiteral("last_password")), demoPassword);
}

TEST_F(AuthServiceTest, ADeviceIdReadFailureIsAnErrorAndMintsNothing)
{
    // A failed read is not the same as "not found". Taking it for that would mint a new id and
    // overwrite the one this device may already have.
    backendStore.failReadsOf.insert(QStringLiteral("device_id"));
    const auto login = waitFor(auth->login(demoEmail, demoPassword));
    ASSERT_TRUE(login && !login->ok());
    EXPECT_EQ(*login->error, keyringError());

    // Without a stored token the refresh would stop at its own token check and never get to the
    // device id.
    backendStore.values().insert(QStringLiteral("auth_refresh_token"), QStringLiteral("tok"));
    const auto refresh = waitFor(auth->refreshSession());
    ASSERT_TRUE(refresh && !refresh->ok());
    EXPECT_EQ(*refresh->error, keyringError());

    EXPECT_TRUE(backendStore.log().isEmpty()) << "no new id was written";
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/login")) + requestsTo(QStringLiteral("/auth/refresh")), 0);
}

// Every secure-store failure on the way of a sign-in or a refresh (a keyring that is locked, has no collection yet
// or cannot be reached) shows one readable text, and its details go to the log in one line. "Not found" is no
// failure: a first sign-in makes the device id.
struct KeyringFailure {
    const char *name;
    // Gets the running test's own rig, after the refresh token is stored and before the sign-in,
    // so a table row needs no rig of its own.
    std::function<void(SessionRig &)> arrange;
    QString logged;  // the one line with the details
    bool loginSent;  // the failure comes after the service accepted the sign-in
    bool refreshToo; // the refresh meets the same failure (a refresh token is stored)
};

void PrintTo(const KeyringFailure &c, std::ostream *os)
{
    *os << c.name;
}

class AuthKeyringFailureTest : public SessionRig, public ::testing::WithParamInterface<KeyringFailure> {};

TEST_P(AuthKeyringFailureTest, ShowsTheKeyringTextAndLogsTheDetails)
{
    const KeyringFailure &c = GetParam();
    // Gives the later refresh a token; otherwise it would end with the missing-token error instead
    // of the keyring one.
    backendStore.values().insert(QStringLiteral("auth_refresh_token"), QStringLiteral("stored-refresh-token"));
    c.arrange(*this);
    {
        // Sign-in and refresh each have a capture of their own, since the same line is expected
        // exactly once in each.
        LogCapture log;
        const auto login = waitFor(auth->login(demoEmail, demoPassword));
        ASSERT_TRUE(login && !login->ok());
        EXPECT_EQ(*login->error, keyringError()) << qPrintable(login->error->toString());
        EXPECT_EQ(log.count(c.logged), 1) << qPrintable(log.all());
        // The details in the log must not carry the password along; the refresh block checks the
        // same for the stored token.
        EXPECT_FALSE(log.all().contains(demoPassword));
        EXPECT_EQ(requestsTo(QStringLiteral("/auth/login")), c.loginSent ? 1 : 0);
    }
    if (c.refreshToo) {
        LogCapture log;
        const auto refresh = waitFor(auth->refreshSession());
        ASSERT_TRUE(refresh && !refresh->ok());
        EXPECT_EQ(*refresh->error, keyringError());
        EXPECT_EQ(log.count(c.logged), 1) << qPrintable(log.all());
        EXPECT_FALSE(log.all().contains(QStringLiteral("stored-refresh-token")));
        EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 0);
    }
}

// A failed id write leaves no id behind, so the refresh tries to make one again and meets the same
// failure. The locked keyring is expected to show at the write, which means that the read before
// it passes as "not found". Only the credential write fails after the request was sent, and so it
// alone expects one login request.
INSTANTIATE_TEST_SUITE_P(
    Failures, AuthKeyringFailureTest,
    ::testing::Values(
        KeyringFailure{"deviceIdReadFails",
                       [](SessionRig &r) { r.backendStore.failReadsOf.insert(QStringLiteral("device_id")); },
                       QStringLiteral("[DEVICE] device id read failed: injected failure"), false, true},
        KeyringFailure{"deviceIdWriteFails",
                       [](SessionRig &r) { r.backendStore.failWritesOf.insert(QStringLiteral("device_id")); },
                       QStringLiteral("[DEVICE] device id write failed: injected failure"), false, true},
        KeyringFailure{"lockedKeyring", [](SessionRig &r) { r.backendStore.inner().setLocked(true); },
                       QStringLiteral("[DEVICE] device id write failed: the keyring is locked"), false, false},
        KeyringFailure{"noCollection",
                       [](SessionRig &r) { r.backendStore.inner().failEveryRead(SecureStoreError::Kind::Other); },
                       QStringLiteral("[DEVICE] device id read failed: injected failure"), false, false},
        KeyringFailure{"credentialWriteFails",
                       [](SessionRig &r) { r.backendStore.failWritesOf.insert(QStringLiteral("last_password")); },
                       QStringLiteral("[AUTH] storing last_password failed: injected failure"), true, false}),
    caseName);

TEST_F(AuthServiceTest, RefreshWithoutATokenSendsNothing)
{
    // The pass with nothing stored has to come first, because the second leaves an empty token in
    // the store. Both must give the same error.
    for (const std::optional<QString> &stored : {std::optional<QString>(), std::optional<QString>(QString())}) {
        if (stored)
            backendStore.values().insert(QStringLiteral("auth_refresh_token"), *stored);
        const auto result = waitFor(auth->refreshSession());
        ASSERT_TRUE(result && !result->ok());
        EXPECT_EQ(*result->error,
                  (ApiError{401, QStringLiteral("No saved unlock"), QStringLiteral("invalid_refresh"), std::nullopt}));
    }
    // The 401 above is therefore made locally: neither server received a request of any kind.
    EXPECT_TRUE(primary.received().isEmpty());
    EXPECT_TRUE(fallback.received().isEmpty());
}

TEST_F(AuthServiceTest, RefreshSendsTheTokenAndTheDeviceAndKeepsTheToken)
{
    ASSERT_TRUE(waitFor(auth->login(demoEmail, demoPassword))->ok());
    // Dropping the cookies from the sign-in means that those found after the refresh can only come
    // from the refresh.
    client->cookieJar().clear();
    // Read before the refresh, so that the check further down can tell whether the stored token
    // was replaced.
    const QString token = backendStore.values().value(QStringLiteral("auth_refresh_token"));
    const auto result = waitFor(auth->refreshSession());
    ASSERT_TRUE(result && result->ok()) << qPrintable(result->error->toString());
    const Json body = bodyOf(requestsOf(QStringLiteral("/auth/refresh")).first());
    // Each inner pair starts with a string, so the braces build an object. Equality of ordered
    // JSON objects also compares the order of the fields, so the token has to come before the
    // device id.
    EXPECT_EQ(body, (Json{{"refresh_token", token.toStdString()},
                          {"device_id", backendStore.values().value(QStringLiteral("device_id")).toStdString()}}));
    EXPECT_EQ(backendStore.values().value(QStringLiteral("auth_refresh_token")), token);
    EXPECT_TRUE(jarHasCookies()) << "the new session cookie is kept";
    // Goes beyond the presence of a cookie: the service has to accept the refreshed session.
    EXPECT_TRUE(waitFor(auth->ping())->ok());
}

TEST_F(AuthServiceTest, ChangePasswordSendsItsFieldsAndChangesNothingLocally)
{
    const auto result = waitFor(auth->changePassword(demoPassword, demoEmail, QStringLiteral("new password 1")));
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(bodyOf(requestsOf(QStringLiteral("/auth/change-password")).first()),
              (Json{{"email", demoEmail.toStdString()},
                    {"current_password", demoPassword.toStdString()},
                    {"new_password", "new password 1"}}));
    // Neither the new password nor a device id is written, so a password change leaves the key
    // store as it was.
    EXPECT_TRUE(backendStore.log().isEmpty());
    // Runs after the successful change, with a current password that was never valid. The 401 has
    // to keep the service's own code and not become "unauthenticated".
    const auto wrong = waitFor(auth->changePassword(QStringLiteral("nope"), demoEmail, QStringLiteral("other pw 2")));
    ASSERT_TRUE(wrong && !wrong->ok());
    EXPECT_EQ(wrong->error->statusCode, 401);
    EXPECT_EQ(wrong->error->code, QStringLiteral("invalid_credentials"));
}

// For rows with ok set, status and code are not compared.
struct ProbeCase {
    const char *name;
    ScriptedAnswer answer;
    bool ok;
    int status;
    QString code;
};

void PrintTo(const ProbeCase &c, std::ostream *os)
{
    *os << c.name;
}

class AuthPingTest : public SessionRig, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(AuthPingTest, MapsItsOwnCodes)
{
    const ProbeCase &c = GetParam();
    scriptBoth("GET", QStringLiteral("/api/ping"), c.answer);
    const auto result = waitFor(auth->ping());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ok(), c.ok);
    if (!c.ok) {
        EXPECT_EQ(result->error->statusCode, c.status);
        EXPECT_EQ(result->error->code, c.code);
    }
}

// Below 500 the body's "error" becomes the code, and even the number 7 is turned into the text
// "7". If it is null or missing, the status decides: 401 gives "unauthenticated" and 404 gives
// "unknown". A 200 whose "ok" is false is a failure too and keeps status 200.
INSTANTIATE_TEST_SUITE_P(
    Answers, AuthPingTest,
    ::testing::Values(
        ProbeCase{"ok", answer(200, R"({"ok":true})"), true, 200, {}},
        ProbeCase{"okFalse", answer(200, R"({"ok":false})"), false, 200, QStringLiteral("unknown")},
        ProbeCase{"bare401", answer(401, {}), false, 401, QStringLiteral("unauthenticated")},
        ProbeCase{"kicked403", answer(403, R"({"error":"kicked"})"), false, 403, QStringLiteral("kicked")},
        ProbeCase{"numericError", answer(403, R"({"error":7})"), false, 403, QStringLiteral("7")},
        ProbeCase{"nullError401", answer(401, R"({"error":null})"), false, 401, QStringLiteral("unauthenticated")},
        ProbeCase{"bare404", answer(404, {}), false, 404, QStringLiteral("unknown")},
        // a server failure goes through the client's mapping, which prefers "code"
        ProbeCase{"kickedIn500", answer(500, R"({"code":"kicked"})"), false, 500, QStringLiteral("kicked")}),
    caseName);

TEST_F(AuthServiceTest, MeReadsTheEmailOrRefuses)
{
    // An empty optional means that the call must be refused, while an empty string means success
    // without an email. Any JSON object with status 200 is accepted, even with "ok" false or a
    // null email. Text and arrays are refused, and so is a 403 whose body does hold an email.
    const struct {
        ScriptedAnswer answer;
        std::optional<QString> email;
    } cases[] = {
        {answer(200, R"({"email":"a@b.c"})"), QStringLiteral("a@b.c")},
        {answer(200, R"({"ok":false})"), QString()},
        {answer(200, R"({"email":null})"), QString()},
        {answer(200, R"("text")"), std::nullopt},
        {answer(200, R"([1,2])"), std::nullopt},
        {answer(403, R"({"email":"a@b.c"})"), std::nullopt},
    };
    for (const auto &c : cases) {
        scriptBoth("GET", QStringLiteral("/api/me"), c.answer);
        const auto result = waitFor(auth->me());
        ASSERT_TRUE(result);
        if (c.email) {
            ASSERT_TRUE(result->ok()) << c.answer.body.constData();
            EXPECT_EQ(result->data->email, *c.email);
        } else {
            ASSERT_FALSE(result->ok()) << c.answer.body.constData();
            EXPECT_EQ(result->error->message, QStringLiteral("Not signed in."));
            EXPECT_EQ(result->error->code, QStringLiteral("unauthenticated"));
            // The error keeps the status of the answer, so a 200 with an unusable body is reported
            // as "unauthenticated" with status 200.
            EXPECT_EQ(result->error->statusCode, c.answer.status);
        }
    }
}

TEST_F(AuthServiceTest, OfflineSignOutStillClearsTheJarTheEmailAndUnlock)
{
    ASSERT_TRUE(waitFor(auth->login(demoEmail, demoPassword))->ok());
    // Both settings are switched on so that the sign-out has something to remove for each.
    waitFor(biometrics->setEnabled(true));
    waitFor(biometrics->setAppLock(true));
    ASSERT_TRUE(jarHasCookies());
    // The faults come only now because the sign-in above needs a server that answers.
    primary.setFault(StudyFault::RefuseConnections);
    fallback.setFault(StudyFault::RefuseConnections);
    // Drops the writes made by the sign-in and the settings, leaving only what the sign-out does.
    backendStore.clearLog();

    const auto result = waitFor(auth->logout());
    // An unreachable service must not keep the user signed in, so the result is a success.
    ASSERT_TRUE(result && result->ok());
    EXPECT_FALSE(jarHasCookies());
    EXPECT_EQ(backendStore.log(),
              QStringList({QStringLiteral("remove user_email"), QStringLiteral("remove auth_refresh_token"),
                           QStringLiteral("remove biometric_enabled"), QStringLiteral("remove biometric_app_lock")}));
    for (const char *key : {"user_email", "auth_refresh_token", "biometric_enabled", "biometric_app_lock"})
        EXPECT_FALSE(backendStore.values().contains(QString::fromLatin1(key))) << key;
    // The last email and password outlive the sign-out; they are the values that readLastEmail and
    // readLastPassword return for the prefill.
    EXPECT_EQ(backendStore.values().value(QStringLiteral("last_email")), demoEmail);
    EXPECT_EQ(backendStore.values().value(QStringLiteral("last_password")), demoPassword);
    // The biometrics object has to agree with the store; removing the stored keys alone would not
    // be enough.
    EXPECT_FALSE(biometrics->enabled());
}

TEST_F(AuthServiceTest, OnlineSignOutTellsTheService)
{
    ASSERT_TRUE(waitFor(auth->login(demoEmail, demoPassword))->ok());
    ASSERT_TRUE(waitFor(auth->logout())->ok());
    const auto sent = requestsOf(QStringLiteral("/auth/logout"));
    ASSERT_EQ(sent.size(), 1);
    // The body is empty, so the session cookie checked next is what tells the service which
    // session to end. It also shows that the jar is cleared only after the request was built.
    EXPECT_TRUE(sent.first().body.isEmpty());
    EXPECT_FALSE(sent.first().cookie("session").isEmpty());
    EXPECT_FALSE(jarHasCookies());
}
} // namespace

namespace {
class AuthRepositoryTest : public SessionRig {};

TEST_F(AuthRepositoryTest, ForwardsSignInPrefillAndPasswordChange)
{
    // Built on the rig's own manager, store and service, so effects of the repository can be
    // checked directly on those objects.
    AuthRepositoryImpl repository(*manager, store, *auth);
    // The arrow reaches the inner optional: the read itself succeeds and reports that nothing is
    // stored yet.
    EXPECT_FALSE(waitFor(repository.readLastEmail())->has_value());
    const auto signedIn = waitFor(repository.login(demoEmail, demoPassword));
    ASSERT_TRUE(signedIn && signedIn->ok());
    EXPECT_EQ(signedIn->data->email, demoEmail);
    // Signing in through the repository must also move the manager's status, not just return the
    // account.
    EXPECT_EQ(manager->status(), AuthStatus::signedIn);
    EXPECT_EQ(waitFor(repository.readLastEmail()).value(), demoEmail);
    EXPECT_EQ(waitFor(repository.readLastPassword()).value(), demoPassword);

    ASSERT_TRUE(waitFor(repository.changePassword(demoPassword, demoEmail, QStringLiteral("brand new pw")))->ok());
    const Json body = bodyOf(requestsOf(QStringLiteral("/auth/change-password")).first());
    EXPECT_EQ(body["current_password"], demoPassword.toStdString());
    EXPECT_EQ(body["new_password"], "brand new pw");
    EXPECT_EQ(body["email"], demoEmail.toStdString());

    // The old password is refused after the change, which shows that the new one really took
    // effect on the service.
    const auto refused = waitFor(repository.login(demoEmail, demoPassword));
    ASSERT_TRUE(refused && !refused->ok());
    EXPECT_EQ(refused->error->code, QStringLiteral("invalid_credentials"));
}
} // namespace
