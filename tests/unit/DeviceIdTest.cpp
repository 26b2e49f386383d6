/*
 * Checks platform::deviceUniqueId. The first call keeps a 32-character lowercase hex handsetId in
 * the given Registry file and returns the 20-byte SHA-1 of that id followed by a fixed suffix. The
 * fixture gives each test a fresh temporary folder, so every registry starts empty. Later calls,
 * and later Registry objects on the same file, return the same id. Separate registry files yield
 * separate ids, and a kept value that is not valid hex is replaced.
 */
#include "platform/DeviceId.h"

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <openssl/sha.h>

namespace {

namespace fs = std::filesystem;

class DeviceIdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer of a
        // std::string. A null result fails SetUp, and the test body does not run.
        std::string pattern = (fs::temp_directory_path() / "velmara-deviceid-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_registryFile = (m_root / "registry").string();
    }
    // Removes the folder together with every registry file the test made.
    void TearDown() override { fs::remove_all(m_root); }

    fs::path m_root;
    std::string m_registryFile;
};

TEST_F(DeviceIdTest, IsSha1OfKeptHandsetIdAndApplicationBytes)
{
    platform::Registry registry(m_registryFile);
    const std::vector<std::uint8_t> id = platform::deviceUniqueId(registry);
    ASSERT_EQ(id.size(), 20u);
    const std::optional<std::string> kept = registry.getString("handsetId");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->size(), 32u);
    EXPECT_EQ(kept->find_first_not_of("0123456789abcdef"), std::string::npos) << *kept;

    // The digest is recomputed here from the kept id and the suffix, so any change to either the
    // suffix or the hash breaks this test.
    const std::string hashed = *kept + "++Velmara++";
    std::vector<std::uint8_t> expected(SHA_DIGEST_LENGTH);
    SHA1(reinterpret_cast<const unsigned char*>(hashed.data()), hashed.size(), expected.data());
    EXPECT_EQ(id, expected);
    // The registry file must be readable and writable by its owner and by no one else.
    EXPECT_EQ((fs::status(m_registryFile).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DeviceIdTest, KeptAcrossRunsOfOneUser)
{
    std::vector<std::uint8_t> first;
    {
        platform::Registry registry(m_registryFile);
        first = platform::deviceUniqueId(registry);
        // A second call on the same object must not make a new id.
        EXPECT_EQ(platform::deviceUniqueId(registry), first);
    }
    // A new Registry on the same file stands for the next run and must read the kept id back.
    platform::Registry nextRun(m_registryFile);
    EXPECT_EQ(platform::deviceUniqueId(nextRun), first);
}

// Two user accounts of one computer, each with its own state folder, are two handsets: the second
// user must not be signed in to the first one's account.
TEST_F(DeviceIdTest, EachUserOfOneComputerIsAHandsetOfItsOwn)
{
    platform::Registry firstUser((m_root / "first-user-registry").string());
    platform::Registry secondUser((m_root / "second-user-registry").string());
    EXPECT_NE(platform::deviceUniqueId(firstUser), platform::deviceUniqueId(secondUser));
}

TEST_F(DeviceIdTest, DamagedKeptIdIsReplaced)
{
    platform::Registry registry(m_registryFile);
    // A value that is not 32 hex digits is planted before the first call.
    ASSERT_TRUE(registry.setString("handsetId", "not hex at all"));
    const std::vector<std::uint8_t> id = platform::deviceUniqueId(registry);
    EXPECT_EQ(id.size(), 20u);
    const std::optional<std::string> kept = registry.getString("handsetId");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->size(), 32u);
    // The replacement is itself kept, so the next call returns the same id.
    EXPECT_EQ(platform::deviceUniqueId(registry), id);
}

} // namespace
