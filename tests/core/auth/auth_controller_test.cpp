/*
 * Drives AuthController against a fake repository, so its texts, flags and input checks are tested
 * with no network or key store. Rig ties the two together: a test first sets the fake's canned
 * answers, then runs a controller coroutine to its end with waitFor, and last reads the
 * controller's state and the fake's list of calls. An empty list is the proof that input was
 * refused before the repository was reached. Two tables hold the sign-in texts and the
 * password-change checks, and single tests cover clearing, failure texts and prefill.
 */
#include "core/auth/auth_controller.h"
#include "core/auth/auth_repository.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

#include "support/wait_for.h"
#include "support/case_table.h"

namespace {
// Even a zero-length sleep suspends the coroutine until the event loop runs again. Without it the
// fake would finish inside the caller's own call, and the time in which a request is pending would
// not exist in these tests.
QCoro::Task<> nextTurn()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Answers on a later event-loop turn with what the test set, and records every call.
class FakeAuthRepository : public AuthRepository {
public:
    // An unset error means success; a set one is returned on each call until the test resets it.
    std::optional<ApiError> loginError;
    std::optional<ApiError> changeError;
    std::optional<QString> lastEmail;
    std::optional<QString> lastPassword;
    QStringList calls;
    bool loadingSeenDuringLogin = false;
    // Not owned, and null until Rig's constructor sets it. It lets the fake look at the controller
    // in the middle of a call.
    class AuthController *controller = nullptr;

    QCoro::Task<ApiResult<AuthMe>> login(QString email, QString password) override
    {
        // Recorded before the suspension, with one space between the parts and nothing trimmed, so
        // stray spaces in an argument stay visible to the test.
        calls.append(u"login " + email + u' ' + password);
        // Sampled while the controller is still waiting for this call: loading must be on and the
        // error of an earlier attempt gone. Each login overwrites the flag, so it speaks for the
        // latest one only.
        loadingSeenDuringLogin = controller && controller->loading() && !controller->error();
        co_await nextTurn();
        if (loginError)
            co_return ApiResult<AuthMe>::failure(*loginError);
        co_return ApiResult<AuthMe>::success(AuthMe{email});
    }
    QCoro::Task<std::optional<QString>> readLastEmail() override
    {
        calls.append(QStringLiteral("readLastEmail"));
        co_await nextTurn();
        co_return lastEmail;
    }
    QCoro::Task<std::optional<QString>> readLastPassword() override
    {
        calls.append(QStringLiteral("readLastPassword"));
        co_await nextTurn();
        co_return lastPassword;
    }
    QCoro::Task<ApiResult<void>> changePassword(QString current, QString email, QString newPassword) override
    {
        // The confirmation is not among the arguments, so comparing it with the new password has
        // to happen in the controller.
        calls.append(u"change " + current + u' ' + email + u' ' + newPassword);
        co_await nextTurn();
        if (changeError)
            co_return ApiResult<void>::failure(*changeError);
        co_return ApiResult<void>::success();
    }
};

// Takes the code first although ApiError holds the message before it. The status is 400 in every
// error made here, so differences between the expected texts can come only from code, message and
// retry time.
ApiError error(const char *code, const char *message = "server said no", std::optional<int> retryAfter = {})
{
    return ApiError{400, QString::fromLatin1(message), QString::fromLatin1(code), retryAfter};
}

// The member order matters: the controller is built on a reference to the repository, so the
// repository has to be constructed first and destroyed last.
struct Rig {
    FakeAuthRepository repository;
    AuthController controller{repository};
    Rig() { repository.controller = &controller; }
};

TEST(AuthControllerTest, EmptyFieldsAreRefusedWithoutARequest)
{
    // Each pair leaves out one field, and a new Rig per pass keeps the first pass from lending its
    // error to the second.
    for (const auto &[email, password] :
         {std::pair(QString(), QStringLiteral("pw")), std::pair(QStringLiteral("a@b.c"), QString())}) {
        Rig rig;
        EXPECT_EQ(waitFor(rig.controller.login(email, password)), false);
        EXPECT_EQ(rig.controller.error(), QStringLiteral("Enter email and password."));
        EXPECT_FALSE(rig.controller.loading());
        EXPECT_TRUE(rig.repository.calls.isEmpty());
    }
}

TEST(AuthControllerTest, SignInRunsWithLoadingAndClearsTheEarlierError)
{
    Rig rig;
    // The first attempt must fail to leave an error behind; only then can the second one show that
    // the error is cleared before the repository is called.
    rig.repository.loginError = error("invalid_credentials");
    EXPECT_EQ(waitFor(rig.controller.login(QStringLiteral("a@b.c"), QStringLiteral(" pw "))), false);
    EXPECT_EQ(rig.controller.error(), QStringLiteral("Incorrect email or password."));
    rig.repository.loginError.reset();
    EXPECT_EQ(waitFor(rig.controller.login(QStringLiteral("a@b.c"), QStringLiteral(" pw "))), true);
    EXPECT_TRUE(rig.repository.loadingSeenDuringLogin) << "loading on and the old error gone while the call runs";
    EXPECT_FALSE(rig.controller.loading());
    EXPECT_FALSE(rig.controller.error().has_value());
    // Two spaces stand before "pw": one is the fake's separator, the other is the password's own
    // leading space.
    EXPECT_EQ(rig.repository.calls.last(), QStringLiteral("login a@b.c  pw ")) << "the password is sent as typed";
}

struct LoginText {
    const char *name;
    ApiError error;
    QString text;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// struct. Failures then show the row's name instead of raw bytes.
void PrintTo(const LoginText &c, std::ostream *os)
{
    *os << c.name;
}

class AuthLoginTextTest : public ::testing::TestWithParam<LoginText> {};

TEST_P(AuthLoginTextTest, ShowsTheTextOfTheCode)
{
    Rig rig;
    rig.repository.loginError = GetParam().error;
    EXPECT_EQ(waitFor(rig.controller.login(QStringLiteral("a@b.c"), QStringLiteral("pw"))), false);
    EXPECT_EQ(rig.controller.errorText(), GetParam().text);
    EXPECT_FALSE(rig.controller.loading());
}

// Rows that keep the default message "server said no" would expose a server text shown by mistake.
// Only "kicked", a code with no text of its own, lets the server's message through. A rate limit
// without a retry time reads 60s, and one with 12 reads 12s.
INSTANTIATE_TEST_SUITE_P(
    Codes, AuthLoginTextTest,
    ::testing::Values(
        LoginText{"invalidCredentials", error("invalid_credentials"), QStringLiteral("Incorrect email or password.")},
        LoginText{"unauthenticated", error("unauthenticated"), QStringLiteral("Incorrect email or password.")},
        LoginText{"suspended", error("account_suspended"),
                  QStringLiteral("Your account has been suspended. Contact support.")},
        LoginText{"restricted", error("account_restricted"),
                  QStringLiteral("Your account is restricted from this device.")},
        LoginText{"rateLimitedDefault", error("rate_limited"), QStringLiteral("Too many attempts. Try again in 60s.")},
        LoginText{"rateLimitedTwelve", error("rate_limited", "x", 12),
                  QStringLiteral("Too many attempts. Try again in 12s.")},
        LoginText{"pinFailed", error("pin_failed"), QStringLiteral("Insecure network detected. Aborting connection.")},
        LoginText{"network", error("network"), QStringLiteral("Network error. Check your connection.")},
        LoginText{"timeout", error("timeout"), QStringLiteral("Network error. Check your connection.")},
        LoginText{"otherCode", error("kicked", "kicked elsewhere"), QStringLiteral("kicked elsewhere")},
        LoginText{"keyringUnavailable", error("keyring_unavailable", "device id unavailable: no such collection"),
                  QStringLiteral("The system keyring is not available. Unlock or create it and try again.")}),
    caseName);

// The strings stand in the order of changePassword's parameters, confirmation first. An empty
// refusal means the change is expected to reach the repository.
struct ChangeCheck {
    const char *name;
    QString confirm, current, email, newPassword;
    std::optional<QString> refusal;
};

void PrintTo(const ChangeCheck &c, std::ostream *os)
{
    *os << c.name;
}

class AuthChangeCheckTest : public ::testing::TestWithParam<ChangeCheck> {};

TEST_P(AuthChangeCheckTest, ChecksInOrderBeforeAnyRequest)
{
    const ChangeCheck &c = GetParam();
    Rig rig;
    const bool accepted = waitFor(rig.controller.changePassword(c.confirm, c.current, c.email, c.newPassword)).value();
    EXPECT_EQ(rig.controller.changeError(), c.refusal);
    EXPECT_EQ(accepted, !c.refusal);
    // Holds in both directions: a refused row must cause no call, and an accepted row must cause
    // one.
    EXPECT_EQ(rig.repository.calls.isEmpty(), c.refusal.has_value());
    if (!c.refusal) {
        EXPECT_EQ(rig.repository.calls, QStringList{u"change " + c.current + u' ' + c.email + u' ' + c.newPassword});
        EXPECT_EQ(rig.controller.changeSuccess(),
                  QStringLiteral("Password updated. You can now sign in with your new password."));
    }
    EXPECT_FALSE(rig.controller.changing());
}

const QString kEight = QStringLiteral("12345678");
// Refused rows are built so that the text tells which check fired. With "other", "12345678" and
// "12345678" as confirmation, current and new password, two rules are broken and the first one
// names the refusal. In "spacesAreKept" the confirmation differs by one trailing space, which
// trimming would hide.
INSTANTIATE_TEST_SUITE_P(
    Checks, AuthChangeCheckTest,
    ::testing::Values(
        ChangeCheck{"emptyEmail", kEight, QStringLiteral("old"), QString(), kEight,
                    QStringLiteral("Enter a valid email.")},
        ChangeCheck{"emailWithoutAt", kEight, QStringLiteral("old"), QStringLiteral("ab.c"), kEight,
                    QStringLiteral("Enter a valid email.")},
        ChangeCheck{"emptyCurrent", kEight, QString(), QStringLiteral("a@b.c"), kEight,
                    QStringLiteral("Enter your current password.")},
        ChangeCheck{"sevenCharacters", QStringLiteral("1234567"), QStringLiteral("old"), QStringLiteral("a@b.c"),
                    QStringLiteral("1234567"), QStringLiteral("New password must be at least 8 characters.")},
        // the same-as-current check comes before the confirmation check
        ChangeCheck{"sameAsCurrentAndMismatch", QStringLiteral("other"), kEight, QStringLiteral("a@b.c"), kEight,
                    QStringLiteral("New password must differ from current.")},
        ChangeCheck{"mismatch", QStringLiteral("12345679"), QStringLiteral("old"), QStringLiteral("a@b.c"), kEight,
                    QStringLiteral("New passwords do not match.")},
        ChangeCheck{"spacesAreKept", QStringLiteral("12345678 "), QStringLiteral("old"), QStringLiteral("a@b.c"),
                    kEight, QStringLiteral("New passwords do not match.")},
        ChangeCheck{"exactlyEight", kEight, QStringLiteral("old"), QStringLiteral("a@b.c"), kEight, std::nullopt}),
    caseName);

TEST(AuthControllerTest, ChangeFailureTexts)
{
    // The first row has the code "unknown", so its text has to be found from the message, whatever
    // its letter case. The retry time of 5 does not appear in the expected text, unlike at
    // sign-in, where the seconds are shown.
    const struct {
        ApiError error;
        QString text;
    } cases[] = {
        {error("unknown", "The CURRENT PASSWORD is wrong"), QStringLiteral("Current password is incorrect.")},
        {error("weak_password", "Must be at least 8 characters"),
         QStringLiteral("New password must be at least 8 characters.")},
        {error("bad_request", "All fields are required"), QStringLiteral("All fields are required.")},
        {error("invalid_credentials", "invalid_credentials"), QStringLiteral("Current password is incorrect.")},
        {error("unauthenticated", "x"), QStringLiteral("Current password is incorrect.")},
        {error("rate_limited", "x", 5), QStringLiteral("Too many attempts. Try again shortly.")},
        {error("timeout", "Request timed out."), QStringLiteral("Network error. Check your connection.")},
        {error("weird", "Something else"), QStringLiteral("Something else")},
    };
    for (const auto &c : cases) {
        Rig rig;
        rig.repository.changeError = c.error;
        EXPECT_EQ(
            waitFor(rig.controller.changePassword(kEight, QStringLiteral("old"), QStringLiteral("a@b.c"), kEight)),
            false);
        // The loop has no case names, so the streamed server message tells which row failed.
        EXPECT_EQ(rig.controller.changeErrorText(), c.text) << qPrintable(c.error.message);
        EXPECT_FALSE(rig.controller.changeSuccess().has_value());
    }
}

TEST(AuthControllerTest, MessagesStayUntilCleared)
{
    Rig rig;
    ASSERT_EQ(waitFor(rig.controller.changePassword(kEight, QStringLiteral("old"), QStringLiteral("a@b.c"), kEight)),
              true);
    // Asserted first, because clearing proves nothing unless a message was there.
    ASSERT_TRUE(rig.controller.changeSuccess().has_value());
    rig.controller.clearChangeMessages();
    EXPECT_FALSE(rig.controller.changeSuccess().has_value());
    EXPECT_FALSE(rig.controller.changeError().has_value());
}

TEST(AuthControllerTest, PrefillReadsEmailThenPassword)
{
    Rig rig;
    // The password stays unset, to show that a missing password does not cost the user the stored
    // email.
    rig.repository.lastEmail = QStringLiteral("a@b.c");
    const auto prefill = waitFor(rig.controller.loadPrefillCredentials());
    ASSERT_TRUE(prefill);
    EXPECT_EQ(prefill->email, QStringLiteral("a@b.c"));
    EXPECT_FALSE(prefill->password.has_value());
    EXPECT_EQ(rig.repository.calls, QStringList({QStringLiteral("readLastEmail"), QStringLiteral("readLastPassword")}));
}
} // namespace
