#include "core/storage/device_id_service.h"

#include "core/storage/secure_store.h"
#include "support/case_table.h"
#include "support/fake_secure_store.h"
#include "support/wait_for.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using Kind = SecureStoreError::Kind;

namespace {
const QString kKey = u"device_id"_s;

bool isLowerCaseV4Uuid(const QString &text)
{
    static const QRegularExpression form(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    return text.size() == 36 && form.match(text).hasMatch();
}

QCoro::Task<> bothGet(DeviceIdService *service, std::shared_ptr<std::pair<QString, QString>> out)
{
    auto first = service->get();
    auto second = service->get();
    out->first = (co_await std::move(first)).text();
    out->second = (co_await std::move(second)).text();
}
} // namespace

TEST(DeviceIdServiceTest, FirstStartWritesANewIdThatTheRunAndARestartKeep)
{
    FakeSecureStore backend;
    QString id;
    {
        SecureStore store(backend);
        DeviceIdService service(store);
        const auto first = ::waitFor(service.get());
        ASSERT_TRUE(first->hasValue());
        id = first->text();
        EXPECT_TRUE(isLowerCaseV4Uuid(id)) << id.toStdString();
        EXPECT_EQ(backend.values().value(kKey), id);

        const int readsBefore = backend.readCount();
        EXPECT_EQ(::waitFor(service.get())->text(), id);
        EXPECT_EQ(backend.readCount(), readsBefore) << "a second call is served from memory";
    }

    // A restart: new objects over the same keychain.
    SecureStore store(backend);
    DeviceIdService restarted(store);
    EXPECT_EQ(::waitFor(restarted.get())->text(), id);
    EXPECT_EQ(backend.writeCount(), 1);
}

TEST(DeviceIdServiceTest, StoredTextDecidesWhetherANewIdIsMade)
{
    struct Case {
        const char *name;
        QString stored;
        bool minted;
    };
    const Case cases[] = {
        {"empty_text_is_replaced", QString(), true},
        {"other_text_is_kept_as_it_is", u"kept-as-stored"_s, false},
    };
    forEachCase(cases, [](const Case &c) {
        FakeSecureStore backend;
        backend.values().insert(kKey, c.stored);
        SecureStore store(backend);
        DeviceIdService service(store);
        const auto result = ::waitFor(service.get());
        ASSERT_TRUE(result->hasValue());
        if (c.minted) {
            EXPECT_TRUE(isLowerCaseV4Uuid(result->text()));
            EXPECT_EQ(backend.values().value(kKey), result->text());
            EXPECT_EQ(backend.writeCount(), 1);
        } else {
            EXPECT_EQ(result->text(), c.stored);
            EXPECT_EQ(backend.writeCount(), 0);
        }
    });
}

TEST(DeviceIdServiceTest, FailuresArePassedOnAndNothingIsMadeOrRemembered)
{
    struct Case {
        const char *name;
        std::optional<Kind> readFailure;
        std::optional<Kind> writeFailure;
        Kind expected;
        int writes;
    };
    const Case cases[] = {
        {"unavailable_store", Kind::Unavailable, std::nullopt, Kind::Unavailable, 0},
        {"locked_store", Kind::Locked, std::nullopt, Kind::Locked, 0},
        {"write_refused", std::nullopt, Kind::Denied, Kind::Denied, 1},
    };
    forEachCase(cases, [](const Case &c) {
        FakeSecureStore backend;
        backend.failEveryRead(c.readFailure);
        backend.failWrites(c.writeFailure);
        SecureStore store(backend);
        DeviceIdService service(store);

        const auto failed = ::waitFor(service.get());
        ASSERT_TRUE(failed->isError());
        EXPECT_EQ(failed->error().kind, c.expected);
        EXPECT_EQ(backend.writeCount(), c.writes);
        EXPECT_FALSE(backend.values().contains(kKey));

        // Nothing was remembered: once the store works, the next call asks it again and makes the id.
        backend.failEveryRead(std::nullopt);
        backend.failWrites(std::nullopt);
        const int readsBefore = backend.readCount();
        const auto later = ::waitFor(service.get());
        ASSERT_TRUE(later->hasValue());
        EXPECT_EQ(backend.readCount(), readsBefore + 1);
        EXPECT_EQ(backend.values().value(kKey), later->text());
    });
}

TEST(DeviceIdServiceTest, OverlappingFirstCallsMakeOneId)
{
    FakeSecureStore backend;
    SecureStore store(backend);
    DeviceIdService service(store);
    auto out = std::make_shared<std::pair<QString, QString>>();
    ASSERT_TRUE(::waitFor(bothGet(&service, out)).has_value());
    EXPECT_TRUE(isLowerCaseV4Uuid(out->first));
    EXPECT_EQ(out->first, out->second);
    EXPECT_EQ(backend.writeCount(), 1);
    EXPECT_EQ(backend.readCount(), 1);
}
