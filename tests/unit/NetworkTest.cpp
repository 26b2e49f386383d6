/*
 * Checks how the network helper judges host names and connection lists, and how it reads a
 * sysfs-style folder tree. The pure checks take ConnectionEntry lists built inline, so they need
 * no system state. detailedStatus runs against the real system. classify runs against a temporary
 * tree whose per-interface type, uevent and wireless entries the fixture writes before a Network
 * is built on that root.
 */
#include "platform/Network.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace {

using platform::ConnectionEntry;
using platform::ConnectionType;
using platform::Network;

TEST(NetworkTest, LoopbackHostsAreKnownByNameAndAddress)
{
    for (const char* host : {"localhost", "LOCALHOST", "localhost.", "radio.localhost", "127.0.0.1",
                             "127.8.9.10", "::1", "[::1]", "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(Network::isLoopbackHost(host)) << host;
    for (const char* host : {"", "velmara.example", "localhost.example", "mylocalhost", "128.0.0.1",
                             "10.0.0.1", "::2", "[::ffff:10.0.0.1]", "1270.0.0.1"})
        EXPECT_FALSE(Network::isLoopbackHost(host)) << host;
}

TEST(NetworkTest, AHostIsReachableOverLoopbackOrAnyConnectionThatIsUp)
{
    // Each entry is name, type and connected flag; here only loopback is up and eth0 is down.
    const std::vector<ConnectionEntry> onlyLoopback = {{"lo", ConnectionType::Loopback, true},
                                                       {"eth0", ConnectionType::NetworkCard, false}};
    const std::vector<ConnectionEntry> cellular = {{"lo", ConnectionType::Loopback, true},
                                                   {"wwan0", ConnectionType::Other, true}};
    EXPECT_TRUE(Network::isConnectionUp("127.0.0.1", onlyLoopback));
    // A loopback host counts as reachable even with an empty list, so the list is not needed for
    // it.
    EXPECT_TRUE(Network::isConnectionUp("localhost", {}));
    // A remote host needs a non-loopback connection that is up, so the down eth0 does not count;
    // an empty host is refused as well.
    EXPECT_FALSE(Network::isConnectionUp("velmara.example", onlyLoopback));
    EXPECT_FALSE(Network::isConnectionUp("", onlyLoopback));
    // For reachability any type that is up counts, here an Other link.
    EXPECT_TRUE(Network::isConnectionUp("velmara.example", cellular));
}

TEST(NetworkTest, OnlyAConnectedNetworkCardMeansHighQuality)
{
    EXPECT_TRUE(Network::hasConnectedNetworkCard(
        {{"lo", ConnectionType::Loopback, true}, {"wlan0", ConnectionType::NetworkCard, true}}));
    // Neither a disconnected network card nor a connected Other link counts for quality.
    EXPECT_FALSE(Network::hasConnectedNetworkCard({{"lo", ConnectionType::Loopback, true},
                                                   {"wlan0", ConnectionType::NetworkCard, false},
                                                   {"wwan0", ConnectionType::Other, true}}));
    EXPECT_FALSE(Network::hasConnectedNetworkCard({}));
}

TEST(NetworkTest, TheSettingForcesTheAudioQuality)
{
    // A folder that does not exist: were the system asked, nothing would count as a network card.
    const Network network("/nonexistent/sys/class/net");
    // No card can be found under this root, so true here can only come from the "high" setting.
    EXPECT_TRUE(network.prefersHighQualityAudio("high"));
    EXPECT_FALSE(network.prefersHighQualityAudio("low"));
}

TEST(NetworkTest, TheSystemListsLoopbackOnceAndConnected)
{
    // Reads the real system through the default root, so this test relies on the host having an
    // interface named lo.
    const auto entries = Network().detailedStatus();
    ASSERT_TRUE(entries.has_value());
    const auto loopbacks = std::count_if(entries->begin(), entries->end(), [](const ConnectionEntry& entry) {
        return entry.type == ConnectionType::Loopback;
    });
    EXPECT_GE(loopbacks, 1);
    const auto lo = std::find_if(entries->begin(), entries->end(),
                                 [](const ConnectionEntry& entry) { return entry.name == "lo"; });
    ASSERT_NE(lo, entries->end());
    EXPECT_EQ(lo->type, ConnectionType::Loopback);
    EXPECT_TRUE(lo->connected);
    // Every interface name must appear exactly once in the list.
    for (const ConnectionEntry& entry : *entries)
        EXPECT_EQ(std::count_if(entries->begin(), entries->end(),
                                [&](const ConnectionEntry& other) { return other.name == entry.name; }),
                  1)
            << entry.name;
}

// Builds a throwaway tree laid out like /sys/class/net, one folder per interface, under a random
// name in the temp directory so that parallel runs do not collide.
class NetworkClassifyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path() /
                 ("velmara-sysfs-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // Writes the type file, skipped when type is empty, then a uevent holding INTERFACE= plus any
    // extra lines, and a wireless folder on request.
    void device(const std::string& name, const std::string& type, const std::string& uevent = "",
                bool wireless = false)
    {
        const auto folder = m_root / name;
        std::filesystem::create_directories(folder);
        if (!type.empty())
            std::ofstream(folder / "type") << type << "\n";
        std::ofstream(folder / "uevent") << "INTERFACE=" << name << "\n" << uevent;
        if (wireless)
            std::filesystem::create_directories(folder / "wireless");
    }

    std::filesystem::path m_root;
};

TEST_F(NetworkClassifyTest, EthernetAndWirelessAreNetworkCardsAndEverythingElseIsNot)
{
    // Type 1 alone is not enough: wwan0 shares it, but DEVTYPE=wwan in its uevent makes it Other,
    // while wlan0 has DEVTYPE=wlan and a wireless folder.
    device("eth0", "1");
    device("wlan0", "1", "DEVTYPE=wlan\n", true);
    device("wwan0", "1", "DEVTYPE=wwan\n");
    device("rmnet0", "519");
    device("ppp0", "512");
    device("tun0", "65534");
    device("odd0", "garbage");
    const Network network(m_root.string());
    EXPECT_EQ(network.classify("eth0"), ConnectionType::NetworkCard);
    EXPECT_EQ(network.classify("wlan0"), ConnectionType::NetworkCard);
    EXPECT_EQ(network.classify("wwan0"), ConnectionType::Other);
    EXPECT_EQ(network.classify("rmnet0"), ConnectionType::Other);
    EXPECT_EQ(network.classify("ppp0"), ConnectionType::Other);
    EXPECT_EQ(network.classify("tun0"), ConnectionType::Other);
    EXPECT_EQ(network.classify("odd0"), ConnectionType::Other);
    // Unparseable type content and an interface with no folder at all both fall back to Other.
    EXPECT_EQ(network.classify("missing0"), ConnectionType::Other);
}

} // namespace
