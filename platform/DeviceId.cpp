/*
 * Gives each user a stable device id. keptHandsetId returns the handset id stored in the registry,
 * or makes and stores a random one. deviceUniqueId then hashes that id followed by a fixed
 * application string with SHA-1.
 */
#include "platform/DeviceId.h"

#include "base/DebugLog.h"
#include "platform/Registry.h"

#include <array>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <random>

namespace platform {

namespace {

constexpr char kApplicationData[] = "++Velmara++";
constexpr char kKeptIdName[] = "handsetId";
constexpr std::size_t kKeptIdDigits = 32;

// Two first calls at once must not both make and keep a different random id.
std::mutex g_keptIdMutex;

// Only exactly 32 lowercase hex digits pass, so a truncated, uppercase or otherwise edited value
// is replaced rather than used.
bool isKeptId(const std::string& text)
{
    if (text.size() != kKeptIdDigits)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string makeRandomId()
{
    // 16 bytes at two hex digits each give the 32 digits isKeptId expects; for example, a byte
    // 0x3c becomes "3c".
    std::array<unsigned char, kKeptIdDigits / 2> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string keptHandsetId(Registry& registry)
{
    std::lock_guard lock(g_keptIdMutex);
    if (std::optional<std::string> kept = registry.getString(kKeptIdName); kept && isKeptId(*kept))
        return *kept;
    std::string made = makeRandomId();
    // A failed store still returns the new id, so until a write succeeds each run gets a different
    // one.
    if (!registry.setString(kKeptIdName, made))
        debugLog("platform::deviceUniqueId: couldn't keep the new handset id; it holds for this run only");
    return made;
}

} // namespace

std::vector<std::uint8_t> deviceUniqueId(Registry& registry)
{
    const std::string handsetId = keptHandsetId(registry);

    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok = context && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, handsetId.data(), handsetId.size()) == 1 &&
                    EVP_DigestUpdate(context, kApplicationData, sizeof kApplicationData - 1) == 1 &&
                    EVP_DigestFinal_ex(context, digest.data(), &size) == 1;
    EVP_MD_CTX_free(context);
    if (!ok) {
        debugLog("platform::deviceUniqueId: SHA-1 failed");
        return {};
    }
    digest.resize(size);
    return digest;
}

} // namespace platform
