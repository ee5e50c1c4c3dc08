#include "core/services/account_deletion_service.h"

#include <gtest/gtest.h>

#include "../auth/session_rig.h"
#include "support/case_table.h"

namespace {
const QString kPath = QStringLiteral("/api/account/delete-request");

class AccountDeletionTest : public SessionRig {
public:
    void SetUp() override
    {
        SessionRig::SetUp();
        service = std::make_unique<AccountDeletionService>(*client);
    }
    std::unique_ptr<AccountDeletionService> service;
};

TEST_F(AccountDeletionTest, RequestLifeCycleAgainstTheService)
{
    ASSERT_TRUE(waitFor(auth->login(demoEmail, demoPassword))->ok());
    auto none = waitFor(service->getPendingRequest());
    ASSERT_TRUE(none && none->ok());
    EXPECT_FALSE(none->data.has_value());

    const auto refused = waitFor(service->submitRequest(QStringLiteral("wrong")));
    ASSERT_TRUE(refused && !refused->ok());
    EXPECT_EQ(*refused->error,
              (ApiError{403, QStringLiteral("invalid_password"), QStringLiteral("invalid_password"), std::nullopt}));

    const auto made = waitFor(service->submitRequest(demoPassword));
    ASSERT_TRUE(made && made->ok());
    EXPECT_FALSE(made->data->isEmpty());
    const auto pending = waitFor(service->getPendingRequest());
    ASSERT_TRUE(pending && pending->ok() && pending->data);
    EXPECT_EQ(pending->data->deleteAfter, *made->data);

    ASSERT_TRUE(waitFor(service->cancelRequest())->ok());
    const auto again = waitFor(service->cancelRequest());
    ASSERT_TRUE(again && !again->ok());
    EXPECT_EQ(again->error->statusCode, 404);
    EXPECT_EQ(again->error->code, QStringLiteral("no_pending_request"));
}

struct PendingCase {
    const char *name;
    ScriptedAnswer answer;
    bool ok;
    std::optional<QString> deleteAfter;
    int status;
    QString code;
    QString message;
};

void PrintTo(const PendingCase &c, std::ostream *os)
{
    *os << c.name;
}

class AccountDeletionPendingTest : public AccountDeletionTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(AccountDeletionPendingTest, ReadsThePendingRequest)
{
    const PendingCase &c = GetParam();
    scriptBoth("GET", kPath, c.answer);
    const auto result = waitFor(service->getPendingRequest());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->ok(), c.ok);
    if (c.ok) {
        EXPECT_EQ(result->data ? std::optional(result->data->deleteAfter) : std::nullopt, c.deleteAfter);
        return;
    }
    EXPECT_EQ(result->error->statusCode, c.status);
    EXPECT_EQ(result->error->code, c.code);
    if (!c.message.isEmpty()) {
        EXPECT_EQ(result->error->message, c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AccountDeletionPendingTest,
    ::testing::Values(
        PendingCase{"notPending", answer(200, R"({"ok":true,"pending":false})"), true, std::nullopt, 0, {}, {}},
        PendingCase{"noPendingField", answer(200, R"({"ok":true})"), true, std::nullopt, 0, {}, {}},
        PendingCase{"pendingAsText", answer(200, R"({"ok":true,"pending":"true"})"), true, std::nullopt, 0, {}, {}},
        PendingCase{
            "pending",
            answer(200, R"({"ok":true,"pending":true,"requested_at":"2026-01-01","delete_after":"2026-01-15"})"),
            true,
            QStringLiteral("2026-01-15"),
            0,
            {},
            {}},
        PendingCase{"pendingWithoutRequestedAt",
                    answer(200, R"({"ok":true,"pending":true,"delete_after":"x"})"),
                    false,
                    std::nullopt,
                    0,
                    QStringLiteral("unknown"),
                    {}},
        PendingCase{"deleteAfterNotText",
                    answer(200, R"({"ok":true,"pending":true,"requested_at":"x","delete_after":5})"),
                    false,
                    std::nullopt,
                    0,
                    QStringLiteral("unknown"),
                    {}},
        PendingCase{"okFalse", answer(200, R"({"ok":false,"error":"nope"})"), false, std::nullopt, 0,
                    QStringLiteral("unknown"), QStringLiteral("Exception: unexpected response")},
        PendingCase{"forbidden", answer(403, R"({"error":"nope"})"), false, std::nullopt, 0, QStringLiteral("unknown"),
                    QStringLiteral("Exception: unexpected response")},
        PendingCase{"serverError",
                    answer(500, R"({"code":"maintenance"})"),
                    false,
                    std::nullopt,
                    500,
                    QStringLiteral("maintenance"),
                    {}}),
    caseName);

TEST_F(AccountDeletionTest, SubmitAndCancelMapRefusals)
{
    const struct {
        ScriptedAnswer answer;
        int status;
        QString text;
    } refusals[] = {
        {answer(403, R"({"error":"Password incorrect"})"), 403, QStringLiteral("Password incorrect")},
        {answer(403, R"({"message":"nope"})"), 403, QStringLiteral("Failed")},
        {answer(200, R"({"ok":false,"error":42})"), 200, QStringLiteral("42")},
        {answer(400, R"("plain")"), 400, QStringLiteral("Failed")},
    };
    for (const auto &c : refusals) {
        scriptBoth("POST", kPath, c.answer);
        scriptBoth("DELETE", kPath, c.answer);
        const ApiError expected{c.status, c.text, c.text, std::nullopt};
        const auto submitted = waitFor(service->submitRequest(QStringLiteral("pw")));
        ASSERT_TRUE(submitted && !submitted->ok());
        EXPECT_EQ(*submitted->error, expected) << c.answer.body.constData();
        const auto cancelled = waitFor(service->cancelRequest());
        ASSERT_TRUE(cancelled && !cancelled->ok());
        EXPECT_EQ(*cancelled->error, expected) << c.answer.body.constData();
    }
    const auto sent = requestsOf(kPath);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first().body, QByteArray(R"({"password":"pw"})"));
}

TEST_F(AccountDeletionTest, SubmitReadsTheDeletionDate)
{
    const struct {
        QByteArray body;
        std::optional<QString> date;
    } cases[] = {
        {R"({"ok":true,"delete_after":"2026-02-01"})", QStringLiteral("2026-02-01")},
        {R"({"ok":true})", QString()},
        {R"({"ok":true,"delete_after":3})", std::nullopt},
    };
    for (const auto &c : cases) {
        scriptBoth("POST", kPath, answer(200, c.body));
        const auto result = waitFor(service->submitRequest(QStringLiteral("pw")));
        ASSERT_TRUE(result);
        ASSERT_EQ(result->ok(), c.date.has_value()) << c.body.constData();
        if (c.date)
            EXPECT_EQ(*result->data, *c.date);
        else
            EXPECT_EQ(result->error->code, QStringLiteral("unknown"));
    }
}

TEST_F(AccountDeletionTest, A401EndsASignedInSession)
{
    signIn();
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("POST"), QByteArray("DELETE")}) {
        makeManager();
        signIn();
        scriptBoth(method, kPath, answer(401, R"({"error":"kicked"})"));
        if (method == "GET")
            waitFor(service->getPendingRequest());
        else if (method == "POST")
            waitFor(service->submitRequest(QStringLiteral("pw")));
        else
            waitFor(service->cancelRequest());
        EXPECT_EQ(manager->status(), AuthStatus::kicked) << method.constData();
        primary.clearScripts();
        fallback.clearScripts();
    }
}
} // namespace
