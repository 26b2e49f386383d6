/*
 * Google Benchmark figures for Blowfish. The first enciphers a typical playlist request through
 * encipherPayloadHex with the key from the built partner.conf. The others run BlowfishCipher
 * encipher, decipher and key setup over 64 KiB of seeded random bytes beside OpenSSL's
 * BF_ecb_encrypt and BF_set_key. Each pair uses the same seeds, so both sides see identical keys
 * and data. OpenSSL's Blowfish calls are deprecated, so that warning is silenced from its header
 * to the end of the benchmarks.
 */
#include "protocol/BlowfishCipher.h"
#include "protocol/PayloadCodec.h"

#include "base/BuildPaths.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

namespace {

// This is a multiple of 8, Blowfish's block size, so the OpenSSL loops cover every byte with whole
// blocks.
constexpr std::size_t kEcbBytes = 64 * 1024;

// Returns what follows '=' on the first line that starts with request_key, with leading spaces,
// tabs and further '=' skipped. It returns empty if the file or line is missing, the line has no
// '=', or nothing follows it.
std::string shippedRequestKey()
{
    std::ifstream in(buildResourceDir() + "/partner.conf");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("request_key")) {
            const std::size_t start = line.find_first_not_of(" \t=", line.find('='));
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return {};
}

// A playlist request as the client sends it: compact JSON with tokens and a trailing line break.
const std::string kPlaylistRequest =
    "{\"method\":\"station.getPlaylist\",\"params\":{\"audioFormat\":\"HTTP_64_AACPLUS\",\"clientIp\":\"\","
    "\"stationToken\":\"2817393048391029384\",\"syncTime\":1718109392,\"userAuthToken\":"
    "\"XXo0PhLzW6L8oBaE4rSaJHBOlX1q8zUbZbmk9Q2tM0XeL3kvRS8dHqp7xQkyWm3fYcT9sGv2nJdBwE6uAhKzN1rC==\"},"
    "\"partner_id\":\"42\",\"user_id\":\"1048577\"}\n";

// Gives the same bytes for a given seed on every run: each mt19937 output is cut to its low byte.
std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Times the whole request path, hex output included. Without a key it is skipped rather than run
// with an empty one.
void BM_EncipherPlaylistRequest(benchmark::State& state)
{
    const std::string key = shippedRequestKey();
    if (key.empty()) {
        state.SkipWithError("no request_key in partner.conf");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(encipherPayloadHex(kPlaylistRequest, key));
    // Throughput is counted in plaintext request bytes, not in the size of the enciphered output.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlaylistRequest.size()));
    state.counters["request_bytes"] = static_cast<double>(kPlaylistRequest.size());
}
BENCHMARK(BM_EncipherPlaylistRequest);

void BM_BlowfishCipherEncipher(benchmark::State& state)
{
    const std::vector<std::uint8_t> key = randomBytes(16, 1);
    std::vector<std::uint8_t> data = randomBytes(kEcbBytes, 2);
    const BlowfishCipher cipher(key.data(), key.size());
    for (auto _ : state) {
        // Enciphers in place, so each iteration works on the previous one's output. ClobberMemory
        // keeps the compiler from dropping the writes.
        cipher.encipher(data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_BlowfishCipherEncipher);

void BM_OpenSslEcbEncrypt(benchmark::State& state)
{
    const std::vector<std::uint8_t> key = randomBytes(16, 1);
    std::vector<std::uint8_t> data = randomBytes(kEcbBytes, 2);
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
    for (auto _ : state) {
        // Walks the buffer one 8-byte block at a time, in place, to match the single whole-buffer
        // encipher call above.
        for (std::size_t offset = 0; offset < data.size(); offset += 8)
            BF_ecb_encrypt(data.data() + offset, data.data() + offset, &schedule, BF_ENCRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_OpenSslEcbEncrypt);

void BM_BlowfishCipherDecipher(benchmark::State& state)
{
    const std::vector<std::uint8_t> key = randomBytes(16, 1);
    const std::vector<std::uint8_t> data = randomBytes(kEcbBytes, 2);
    std::vector<std::uint8_t> output(data.size());
    const BlowfishCipher cipher(key.data(), key.size());
    for (auto _ : state) {
        // Writes into a separate buffer so the input stays the same random bytes on every
        // iteration.
        cipher.decipher(data.data(), output.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_BlowfishCipherDecipher);

void BM_OpenSslEcbDecrypt(benchmark::State& state)
{
    const std::vector<std::uint8_t> key = randomBytes(16, 1);
    const std::vector<std::uint8_t> data = randomBytes(kEcbBytes, 2);
    std::vector<std::uint8_t> output(data.size());
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < data.size(); offset += 8)
            BF_ecb_encrypt(data.data() + offset, output.data() + offset, &schedule, BF_DECRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_OpenSslEcbDecrypt);

// Every payload builds a fresh cipher, so the key schedule is part of each request's cost.
void BM_BlowfishCipherKeySetup(benchmark::State& state)
{
    const std::vector<std::uint8_t> key = randomBytes(16, 1);
    for (auto _ : state) {
        BlowfishCipher cipher(key.data(), key.size());
        // Without this, the schedule is never used and the construction could be optimised away.
        benchmark::DoNotOptimize(cipher);
    }
}
BENCHMARK(BM_BlowfishCipherKeySetup);

void BM_OpenSslKeySetup(benchmark::State& state)
{
    const std::vector<std::uint8_t> key = randomBytes(16, 1);
    BF_KEY schedule;
    for (auto _ : state) {
        // Reuses one schedule declared outside the loop, so only the key expansion is timed.
        BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
        benchmark::DoNotOptimize(schedule);
    }
}
BENCHMARK(BM_OpenSslKeySetup);

} // namespace

#pragma GCC diagnostic pop

// Expands to main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
