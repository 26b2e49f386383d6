#include "platform/DeviceId.h"

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::string toHex(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

class DeviceIdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "velmara-deviceid-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_machineId = (m_root / "machine-id").string();
        m_registryFile = (m_root / "registry").string();
    }
    void TearDown() override { fs::remove_all(m_root); }

    void writeMachineId(const std::string& text) { std::ofstream(m_machineId, std::ios::binary) << text; }

    fs::path m_root;
    std::string m_machineId;
    std::string m_registryFile;
};

// Expected digests from sha1sum of the id text followed by "++Velmara++".
TEST_F(DeviceIdTest, IsSha1OfTrimmedMachineIdAndApplicationBytes)
{
    platform::Registry registry(m_registryFile);
    writeMachineId("0123456789abcdef0123456789abcdef\n");
    const std::vector<std::uint8_t> id = platform::deviceUniqueId(registry, m_machineId);
    EXPECT_EQ(id.size(), 20u);
    EXPECT_EQ(toHex(id), "74479210499d25a2109b85e3aaa2aaccd898edd4");
    EXPECT_EQ(platform::deviceUniqueId(registry, m_machineId), id);

    writeMachineId("  fedcba9876543210fedcba9876543210 \r\n");
    EXPECT_EQ(toHex(platform::deviceUniqueId(registry, m_machineId)),
              "83f11f6a52f9cdb33bf10f09059c79249610192b");
    // With a machine id there is nothing to keep.
    EXPECT_FALSE(registry.getString("machineId").has_value());
}

TEST_F(DeviceIdTest, WithoutMachineIdAKeptRandomIdIsUsed)
{
    std::vector<std::uint8_t> first;
    {
        platform::Registry registry(m_registryFile);
        first = platform::deviceUniqueId(registry, m_machineId);
        ASSERT_EQ(first.size(), 20u);
        EXPECT_EQ(platform::deviceUniqueId(registry, m_machineId), first);
        const std::optional<std::string> kept = registry.getString("machineId");
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->size(), 32u);
        EXPECT_EQ(kept->find_first_not_of("0123456789abcdef"), std::string::npos) << *kept;

        // The kept id is hashed as a machine id would be.
        writeMachineId(*kept);
        EXPECT_EQ(platform::deviceUniqueId(registry, m_machineId), first);
        fs::remove(m_machineId);
    }

    platform::Registry nextRun(m_registryFile);
    EXPECT_EQ(platform::deviceUniqueId(nextRun, m_machineId), first);

    platform::Registry otherMachine((m_root / "other-registry").string());
    EXPECT_NE(platform::deviceUniqueId(otherMachine, m_machineId), first);
}

TEST_F(DeviceIdTest, BlankMachineIdOrDamagedKeptIdIsReplaced)
{
    platform::Registry registry(m_registryFile);
    ASSERT_TRUE(registry.setString("machineId", "not hex at all"));
    writeMachineId(" \n");
    const std::vector<std::uint8_t> id = platform::deviceUniqueId(registry, m_machineId);
    EXPECT_EQ(id.size(), 20u);
    const std::optional<std::string> kept = registry.getString("machineId");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->size(), 32u);
    EXPECT_EQ(platform::deviceUniqueId(registry, m_machineId), id);
}

TEST_F(DeviceIdTest, SystemMachineIdGivesStableId)
{
    platform::Registry registry(m_registryFile);
    const std::vector<std::uint8_t> id = platform::deviceUniqueId(registry);
    EXPECT_EQ(id.size(), 20u);
    EXPECT_EQ(platform::deviceUniqueId(registry), id);
}

} // namespace
