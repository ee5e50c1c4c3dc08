#include "core/services/connectivity.h"

#include <QVariant>

#include <gtest/gtest.h>

#include "support/fakes/fake_connectivity.h"
#include "support/wait_for.h"
#include "support/case_table.h"

namespace {
struct OnlineCase {
    const char *name;
    QList<ConnectionType> types;
    bool online;
    Connectivity::State state;
};

void PrintTo(const OnlineCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConnectivityOnlineTest : public ::testing::TestWithParam<OnlineCase> {};

TEST_P(ConnectivityOnlineTest, SharedOnlineTest)
{
    const OnlineCase &c = GetParam();
    EXPECT_EQ(Connectivity::isOnline(c.types), c.online);
    FakeConnectivity backend(c.types);
    Connectivity connectivity(&backend);
    EXPECT_EQ(connectivity.isOnline(), c.online);
    EXPECT_EQ(connectivity.state(), c.state);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ConnectivityOnlineTest,
    ::testing::Values(
        OnlineCase{"Empty", {}, false, Connectivity::State::Offline},
        OnlineCase{"None", {ConnectionType::None}, false, Connectivity::State::Offline},
        OnlineCase{"NoneAndWifi", {ConnectionType::None, ConnectionType::Wifi}, true, Connectivity::State::Online},
        OnlineCase{"Unknown", {ConnectionType::Unknown}, true, Connectivity::State::Unknown},
        OnlineCase{"Vpn", {ConnectionType::Vpn}, true, Connectivity::State::Online}),
    caseName);

TEST(ConnectivityTest, FollowsTheBackendAndAnnouncesOnlyRealChanges)
{
    FakeConnectivity backend({ConnectionType::Wifi});
    Connectivity connectivity(&backend);
    QList<QList<ConnectionType>> changes;
    QList<bool> onlineChanges;
    QObject::connect(&connectivity, &Connectivity::changed, [&](const QList<ConnectionType> &t) { changes.append(t); });
    QObject::connect(&connectivity, &Connectivity::onlineChanged, [&](bool online) { onlineChanges.append(online); });

    backend.setTypes({ConnectionType::None});
    ASSERT_TRUE(waitUntil([&] { return !connectivity.isOnline(); }));
    backend.setTypes({ConnectionType::None});
    backend.setTypes({ConnectionType::Mobile});
    backend.setTypes({ConnectionType::Mobile, ConnectionType::Vpn});
    ASSERT_TRUE(waitUntil([&] { return connectivity.types().size() == 2; }));

    EXPECT_EQ(changes,
              (QList<QList<ConnectionType>>{
                  {ConnectionType::None}, {ConnectionType::Mobile}, {ConnectionType::Mobile, ConnectionType::Vpn}}));
    EXPECT_EQ(onlineChanges, (QList<bool>{false, true}));
    EXPECT_TRUE(connectivity.property("online").toBool());
}

TEST(ConnectivityTest, WithoutBackendThePlatformCannotTellAndCountsAsOnline)
{
    Connectivity connectivity(nullptr);
    EXPECT_EQ(connectivity.types(), QList<ConnectionType>{ConnectionType::Unknown});
    EXPECT_TRUE(connectivity.isOnline());
    EXPECT_EQ(connectivity.state(), Connectivity::State::Unknown);
}
} // namespace
