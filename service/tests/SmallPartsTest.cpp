/*
 * Unit tests for small service parts that need no running process. ServiceOptions parsing is
 * checked on good and bad argument lists. Catalogue tokens must round-trip and refuse malformed
 * text. Password hashes must verify only the right secret and salt each hash. The token registry
 * uses an injected clock to test lifetimes and expiry. The audio synth must be deterministic for
 * each seed, loud and stereo, and the JSON reader must refuse text nested too deeply.
 */
#include "service/catalogue/AudioSynth.h"
#include "service/common/JsonText.h"
#include "service/common/ServiceOptions.h"
#include "service/rpc/CatalogueTokens.h"
#include "service/rpc/TokenRegistry.h"
#include "service/store/PasswordHasher.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace service {
namespace {

TEST(ServiceOptionsTest, ParsesValuesAndRefusesBadOnes)
{
    std::string error;
    // Both the "--name value" and "--name=value" forms are accepted. Options that are not given
    // keep their defaults, such as the loopback bind address and a playlist size of 4.
    const auto options = ServiceOptions::parse({"--data", "/tmp/x", "--http-port=8080", "--https-port", "0",
                                                "--track-seconds", "2", "--ad-every", "0"},
                                               error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->dataDir, "/tmp/x");
    EXPECT_EQ(options->httpPort, 8080);
    EXPECT_EQ(options->trackSeconds, 2);
    EXPECT_EQ(options->adEvery, 0);
    EXPECT_EQ(options->bindAddress, "127.0.0.1");
    EXPECT_EQ(options->playlistSize, 4);

    // The cases are no arguments, a flag with no value, a port above 65535, zero track seconds, a
    // non-numeric value, an unknown flag, and a number with trailing text.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--data"},
        {"--data", "/tmp/x", "--http-port", "65536"},
        {"--data", "/tmp/x", "--track-seconds", "0"},
        {"--data", "/tmp/x", "--token-ttl", "ten"},
        {"--data", "/tmp/x", "--colour", "blue"},
        {"--data", "/tmp/x", "--http-port", "80x"},
    };
    for (const auto& args : bad) {
        // The error is cleared before each case, so each failure must write its own message.
        error.clear();
        EXPECT_FALSE(ServiceOptions::parse(args, error)) << ::testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
}

TEST(CatalogueTokensTest, TokensNameTheirItemAndOtherTextNamesNothing)
{
    EXPECT_EQ(CatalogueTokens::parseTrack(CatalogueTokens::track(17)), 17);
    EXPECT_EQ(CatalogueTokens::parseAd(CatalogueTokens::ad(3)), 3);
    // Two tokens for the same track differ, yet each parses back to 17, so a token carries more
    // than the id.
    EXPECT_NE(CatalogueTokens::track(17), CatalogueTokens::track(17));
    const auto artist = CatalogueTokens::parseMusic(CatalogueTokens::music({true, 12}));
    ASSERT_TRUE(artist);
    EXPECT_TRUE(artist->artist);
    EXPECT_EQ(artist->id, 12);
    const auto song = CatalogueTokens::parseMusic(CatalogueTokens::music({false, 40}));
    ASSERT_TRUE(song);
    EXPECT_FALSE(song->artist);

    // Each of these strings is refused by both parsers, including one whose digits would overflow.
    for (const char* token : {"", "T", "T12", "Tx12", "T-1x00", "T0x00", "A3x", "S12x00", "R", "R1a", "x12",
                              "T99999999999999999999x00"}) {
        EXPECT_FALSE(CatalogueTokens::parseTrack(token)) << token;
        EXPECT_FALSE(CatalogueTokens::parseMusic(token)) << token;
    }
    // An ad parser refuses a track token, so the token kinds cannot be swapped.
    EXPECT_FALSE(CatalogueTokens::parseAd(CatalogueTokens::track(3)));
}

TEST(PasswordHasherTest, VerifiesOnlyTheRightSecretAndSaltsEachHash)
{
    const PasswordHash first = PasswordHasher::hash("open sesame", 1000);
    const PasswordHash second = PasswordHasher::hash("open sesame", 1000);
    // A new salt for each call gives different hashes for the same secret.
    EXPECT_NE(first.salt, second.salt);
    EXPECT_NE(first.hash, second.hash);
    EXPECT_TRUE(PasswordHasher::verify("open sesame", first));
    EXPECT_FALSE(PasswordHasher::verify("open sesame!", first));
    EXPECT_FALSE(PasswordHasher::verify("", first));
    // An empty hash verifies nothing.
    EXPECT_FALSE(PasswordHasher::verify("open sesame", PasswordHash{}));
    // The stored hash must not contain the plain secret.
    EXPECT_EQ(first.hash.find("open"), std::string::npos);
}

TEST(TokenRegistryTest, TokensExpireAfterTheirLifetimeAndKeepTheirKind)
{
    // The clock is captured by reference, so moving now moves the registry's view of time without
    // any waiting.
    auto now = std::chrono::steady_clock::time_point{};
    TokenRegistry tokens(std::chrono::seconds(60), [&now] { return now; });
    const std::string partner = tokens.issue({TokenKind::Partner, 0});
    const std::string user = tokens.issue({TokenKind::User, 42});
    EXPECT_TRUE(tokens.check(partner, TokenKind::Partner));
    EXPECT_FALSE(tokens.check(partner, TokenKind::User));
    EXPECT_EQ(tokens.check(user, TokenKind::User)->accountId, 42);
    EXPECT_FALSE(tokens.check("nonsense", TokenKind::User));

    // At 59 seconds the token is still valid; at 60, its full lifetime, it is refused.
    now += std::chrono::seconds(59);
    EXPECT_TRUE(tokens.check(user, TokenKind::User));
    now += std::chrono::seconds(1);
    EXPECT_FALSE(tokens.check(user, TokenKind::User));

    const std::string fresh = tokens.issue({TokenKind::User, 7});
    // expireAll also ends tokens that are still well within their lifetime.
    tokens.expireAll();
    EXPECT_FALSE(tokens.check(fresh, TokenKind::User));
}

TEST(AudioSynthTest, EachSeedGivesItsOwnAudibleStereoPiece)
{
    const auto first = AudioSynth::render(1, 2);
    // The length is seconds times sample rate times channels, with the channels interleaved: 2 s
    // gives 2 * kSampleRate * kChannels samples.
    EXPECT_EQ(first.size(), 2u * AudioSynth::kSampleRate * AudioSynth::kChannels);
    EXPECT_EQ(AudioSynth::render(1, 2), first);
    EXPECT_NE(AudioSynth::render(2, 2), first);

    const auto peak = *std::max_element(
        first.begin(), first.end(), [](std::int16_t a, std::int16_t b) { return std::abs(a) < std::abs(b); });
    // The peak must pass 16000 of the 32767 that an int16 can hold.
    EXPECT_GT(std::abs(peak), 16000);
    bool channelsDiffer = false;
    // Stepping by two compares the two channels of each frame, and the loop stops at the first
    // frame where they differ.
    for (std::size_t i = 0; i + 1 < first.size() && !channelsDiffer; i += 2)
        channelsDiffer = first[i] != first[i + 1];
    EXPECT_TRUE(channelsDiffer);
}

} // namespace
// jsoncpp throws out of the parse on text nested deeper than its limit (the client's reply fuzzer
// found it; a request body reaches the same reader): such a body is not JSON, like any other.
TEST(JsonTextTest, TextNestedBeyondTheLimitIsNotJson)
{
    // Seventy nested arrays must make parse return an empty optional instead of throwing, while
    // ten levels still parse.
    const std::string deep = "{\"a\":" + std::string(70, '[') + std::string(70, ']') + "}";
    EXPECT_FALSE(json_text::parse(deep).has_value());
    const std::string shallow = "{\"a\":" + std::string(10, '[') + std::string(10, ']') + "}";
    EXPECT_TRUE(json_text::parse(shallow).has_value());
}

} // namespace service
