#include "core/storage/secure_store.h"

#include "core/platform/platform_services.h"
#include "support/fake_secure_store.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

using namespace Qt::Literals::StringLiterals;
using Kind = SecureStoreError::Kind;

namespace {
const QString kName = u"test_key_v1"_s;

QCoro::Task<> both(QCoro::Task<SecureStoreRead> first, QCoro::Task<SecureStoreRead> second,
                   std::shared_ptr<std::pair<SecureStoreRead, SecureStoreRead>> out)
{
    out->first = co_await std::move(first);
    out->second = co_await std::move(second);
}
} // namespace

TEST(SecureStoreTest, PassesValuesAbsenceAndErrorsThroughUnchanged)
{
    FakeSecureStore backend;
    SecureStore store(backend);

    EXPECT_TRUE(::waitFor(store.write(u"dark_mode"_s, u"dark"_s))->ok());
    EXPECT_EQ(::waitFor(store.read(u"dark_mode"_s))->optional(), std::optional<QString>(u"dark"_s));
    EXPECT_TRUE(::waitFor(store.remove(u"dark_mode"_s))->ok());
    EXPECT_TRUE(::waitFor(store.read(u"dark_mode"_s))->isAbsent());
    EXPECT_TRUE(::waitFor(store.remove(u"never_written"_s))->ok());

    backend.values().insert(u"dark_mode"_s, u"light"_s);
    backend.failEveryRead(Kind::Unavailable);
    const auto failed = ::waitFor(store.read(u"dark_mode"_s));
    ASSERT_TRUE(failed->isError());
    EXPECT_EQ(failed->error().kind, Kind::Unavailable);
    EXPECT_EQ(failed->error().message, u"injected failure"_s);

    backend.failWrites(Kind::Denied);
    const auto refused = ::waitFor(store.write(u"dark_mode"_s, u"dark"_s));
    ASSERT_FALSE(refused->ok());
    EXPECT_EQ(refused->error->kind, Kind::Denied);
    EXPECT_EQ(backend.values().value(u"dark_mode"_s), u"light"_s);
}

TEST(SecureStoreTest, InstanceWithoutInstalledBackendFailsAsUnavailable)
{
    const auto read = ::waitFor(SecureStore::instance().read(u"dark_mode"_s));
    ASSERT_TRUE(read->isError());
    EXPECT_EQ(read->error().kind, Kind::Unavailable);
    const auto written = ::waitFor(SecureStore::instance().write(u"dark_mode"_s, u"dark"_s));
    ASSERT_FALSE(written->ok());
    EXPECT_EQ(written->error->kind, Kind::Unavailable);
}

TEST(SecureStoreTest, InstanceUsesTheBackendInstalledNow)
{
    auto owned = std::make_unique<FakeSecureStore>();
    FakeSecureStore &backend = *owned;
    PlatformServices::instance().setSecureStore(std::move(owned));

    EXPECT_TRUE(::waitFor(SecureStore::instance().write(u"dark_mode"_s, u"dark"_s))->ok());
    EXPECT_EQ(backend.values().value(u"dark_mode"_s), u"dark"_s);
    EXPECT_EQ(::waitFor(SecureStore::instance().read(u"dark_mode"_s))->text(), u"dark"_s);
}

namespace {
struct KeyCase {
    const char *name = "";
    std::optional<QString> stored{};
    bool dataExists = false;
    bool replaceInvalid = false;
    bool locked = false;
    std::optional<Kind> readFailure{};
    std::optional<Kind> writeFailure{};
    // Expected: a key equal to expectKey, or an error of expectError; and what the store holds afterwards.
    std::optional<QString> expectKey{};
    std::optional<Kind> expectError{};
    std::optional<QString> storedAfter{};
    int expectWrites = 0;
};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

const QString kGood = u"K-stored"_s;
const QString kMinted = u"K-minted-1"_s;

const KeyCase kKeyCases[] = {
    {.name = "present_valid_key_is_returned",
     .stored = kGood,
     .dataExists = true,
     .expectKey = kGood,
     .storedAfter = kGood},
    {.name = "absent_without_data_mints_writes_and_reads_back",
     .expectKey = kMinted,
     .storedAfter = kMinted,
     .expectWrites = 1},
    {.name = "absent_while_data_exists_is_withheld", .dataExists = true, .expectError = Kind::KeyWithheld},
    {.name = "locked_keyring_reading_as_absent_with_data_is_withheld",
     .stored = kGood,
     .dataExists = true,
     .locked = true,
     .expectError = Kind::KeyWithheld,
     .storedAfter = kGood},
    {.name = "read_error_is_passed_on", .readFailure = Kind::Unavailable, .expectError = Kind::Unavailable},
    {.name = "read_error_with_stored_key_is_passed_on",
     .stored = kGood,
     .readFailure = Kind::Locked,
     .expectError = Kind::Locked,
     .storedAfter = kGood},
    {.name = "write_error_is_passed_on", .writeFailure = Kind::Denied, .expectError = Kind::Denied, .expectWrites = 1},
    {.name = "invalid_text_without_replace_fails_and_is_kept",
     .stored = u"garbage"_s,
     .expectError = Kind::Other,
     .storedAfter = u"garbage"_s},
    {.name = "empty_text_without_replace_fails",
     .stored = QString(),
     .expectError = Kind::Other,
     .storedAfter = QString()},
    {.name = "invalid_text_with_replace_is_replaced",
     .stored = u"garbage"_s,
     .dataExists = true,
     .replaceInvalid = true,
     .expectKey = kMinted,
     .storedAfter = kMinted,
     .expectWrites = 1},
};

class ObtainKeyTest : public ::testing::TestWithParam<KeyCase> {};
} // namespace

TEST_P(ObtainKeyTest, FollowsTheKeyRule)
{
    const KeyCase &c = GetParam();
    FakeSecureStore backend;
    if (c.stored)
        backend.values().insert(kName, *c.stored);
    backend.setLocked(c.locked);
    if (c.readFailure)
        backend.failEveryRead(*c.readFailure);
    if (c.writeFailure)
        backend.failWrites(*c.writeFailure);
    SecureStore store(backend);

    int minted = 0;
    const auto result = ::waitFor(store.obtainKey({
        .name = kName,
        .encryptedDataExists = [&c] { return c.dataExists; },
        .makeKey = [&minted]() -> QString { return u"K-minted-"_s + QString::number(++minted); },
        .isValid = [](const QString &text) { return text.startsWith(u"K-"_s); },
        .replaceInvalid = c.replaceInvalid,
    }));
    ASSERT_TRUE(result.has_value());

    if (c.expectKey) {
        ASSERT_TRUE(result->hasValue()) << (result->isError() ? result->error().message.toStdString() : "absent");
        EXPECT_EQ(result->text(), *c.expectKey);
    } else {
        ASSERT_TRUE(result->isError());
        EXPECT_EQ(result->error().kind, *c.expectError);
        EXPECT_FALSE(result->error().message.isEmpty());
    }
    EXPECT_EQ(backend.values().contains(kName) ? std::optional(backend.values().value(kName)) : std::nullopt,
              c.storedAfter);
    EXPECT_EQ(backend.writeCount(), c.expectWrites);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObtainKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ObtainKeyTest, TwoOverlappingFirstCallsMintOneKeyAndBothGetIt)
{
    FakeSecureStore backend;
    SecureStore store(backend);
    int minted = 0;
    const auto request = [&minted] {
        return SecureStore::KeyRequest{
            .name = kName,
            .encryptedDataExists = [] { return false; },
            .makeKey = [&minted]() -> QString { return u"K-minted-"_s + QString::number(++minted); },
            .isValid = {},
        };
    };

    auto results = std::make_shared<std::pair<SecureStoreRead, SecureStoreRead>>(SecureStoreRead::absent(),
                                                                                 SecureStoreRead::absent());
    // Both calls start before either has read the store.
    ASSERT_TRUE(::waitFor(both(store.obtainKey(request()), store.obtainKey(request()), results)).has_value());

    EXPECT_EQ(minted, 1);
    EXPECT_EQ(backend.writeCount(), 1);
    EXPECT_EQ(results->first.text(), u"K-minted-1"_s);
    EXPECT_EQ(results->second.text(), u"K-minted-1"_s);
    EXPECT_EQ(backend.values().value(kName), u"K-minted-1"_s);
}
