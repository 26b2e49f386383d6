/*
 * Checks that LoudnessMeter, fed a stream in pieces of uneven size, gives the same integrated
 * loudness and loudness range as libebur128 given the whole buffer at once. music() turns
 * synthesised stereo into interleaved float frames, steps the level down in thirds and can mix it
 * to mono. libraryMeasure and meterMeasure each reduce the same frames to a Measure, and the two
 * must agree within 0.001. Further cases cover silence, sound below the gate, input too short to
 * measure, and setups the meter refuses.
 */
#include "service/sound/LoudnessMeter.h"
#include "service/catalogue/AudioSynth.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace service::testing {
namespace {

struct Measure
{
    // Empty when the library reports failure or a non-finite value, which is what input with no
    // block passing the gates yields.
    std::optional<double> lufs;
    double rangeLu = 0;
};

// What libebur128 itself, left to form and gate its own blocks, says of the same samples.
Measure libraryMeasure(const std::vector<float>& frames, int channels, int rate)
{
    ebur128_state* state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                        EBUR128_MODE_I | EBUR128_MODE_LRA);
    // frames holds interleaved samples, so the frame count is the sample count divided by the
    // channel count.
    ebur128_add_frames_float(state, frames.data(), frames.size() / static_cast<std::size_t>(channels));
    Measure measure;
    double lufs = 0;
    if (ebur128_loudness_global(state, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs))
        measure.lufs = lufs;
    ebur128_loudness_range(state, &measure.rangeLu);
    ebur128_destroy(&state);
    return measure;
}

// Fed in pieces of uneven sizes that straddle the 100 ms parts, as a decoder hands them over.
Measure meterMeasure(const std::vector<float>& frames, int channels, int rate)
{
    LoudnessMeter meter(channels, rate);
    EXPECT_TRUE(meter.ready());
    // The sizes cycle as 1, 333, 1024, 4410, 10007, 1, and so on. At 44.1 kHz, 4410 frames is
    // exactly 100 ms and the other sizes are not, so block edges fall inside pieces.
    const std::size_t pieces[] = {1, 333, 1024, 4410, 10007};
    const auto total = frames.size() / static_cast<std::size_t>(channels);
    for (std::size_t done = 0, i = 0; done < total; ++i) {
        // The last piece is clipped to what remains, so done ends exactly at total.
        const std::size_t count = std::min(pieces[i % std::size(pieces)], total - done);
        // The offset counts samples, so frames done are multiplied by the channel count.
        meter.feed(frames.data() + done * static_cast<std::size_t>(channels), count);
        done += count;
    }
    return {meter.integratedLufs(), meter.rangeLu()};
}

// Music in three parts, each 10 dB quieter than the one before: the integrated loudness gates the
// last part out, the range keeps it.
std::vector<float> music(int channels, int seconds)
{
    const auto samples = AudioSynth::render(7, seconds);
    std::vector<float> frames;
    const std::size_t stereoFrames = samples.size() / AudioSynth::kChannels;
    for (std::size_t i = 0; i < stereoFrames; ++i) {
        // The gains 1, 0.316 and 0.1 are 0, about -10 and -20 dB, since 20·log10(0.316) ≈ -10.
        const float fade = i < stereoFrames / 3 ? 1.0f : i < stereoFrames * 2 / 3 ? 0.316f : 0.1f;
        // Each pair of render's interleaved integer samples is read as left then right and scaled
        // by 1/32768 into the float range around ±1.
        const float left = static_cast<float>(samples[2 * i]) / 32768 * fade;
        const float right = static_cast<float>(samples[2 * i + 1]) / 32768 * fade;
        if (channels == 1) {
            // Mono takes the mean of the two sides.
            frames.push_back((left + right) / 2);
        } else {
            frames.push_back(left);
            frames.push_back(right);
        }
    }
    return frames;
}

TEST(LoudnessMeterTest, MeasuresWhatLibebur128MeasuresOfTheSameSamples)
{
    const struct
    {
        int channels;
        int rate;
        int seconds;
    } cases[] = {{2, 44100, 40}, {1, 44100, 40}, {2, 48000, 40},
                 {1, 22050, 40}, {1, 11025, 40}, {2, 44100, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.channels << " channels at " << c.rate << " Hz for " << c.seconds << " s");
        const auto frames = music(c.channels, c.seconds);
        const Measure expected = libraryMeasure(frames, c.channels, c.rate);
        const Measure measured = meterMeasure(frames, c.channels, c.rate);
        ASSERT_TRUE(expected.lufs);
        ASSERT_TRUE(measured.lufs);
        EXPECT_NEAR(*measured.lufs, *expected.lufs, 0.001);
        EXPECT_NEAR(measured.rangeLu, expected.rangeLu, 0.001);
        if (c.seconds > 10) {
            // Three levels 10 dB apart span about 20 LU, and 2 LU is allowed either way.
            EXPECT_NEAR(measured.rangeLu, 20, 2);
        }
    }
}

TEST(LoudnessMeterTest, SilenceAndSoundUnderTheGateHaveNoLoudness)
{
    const struct
    {
        float level;
        std::size_t frames;
    } cases[] = {{0, 441000}, {1e-5f, 441000}, {0.5f, 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << " for " << c.frames << " frames");
        std::vector<float> frames(c.frames * 2);
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i] = c.level * static_cast<float>(std::sin(static_cast<double>(i / 2) * 0.0627));
        const Measure measured = meterMeasure(frames, 2, 44100);
        EXPECT_FALSE(measured.lufs);
        EXPECT_EQ(measured.rangeLu, 0);
        EXPECT_FALSE(libraryMeasure(frames, 2, 44100).lufs);
    }
}

TEST(LoudnessMeterTest, RefusesMoreThanTwoChannels)
{
    // ready() is false for six channels and also for a sample rate of zero.
    EXPECT_FALSE(LoudnessMeter(6, 44100).ready());
    EXPECT_FALSE(LoudnessMeter(2, 0).ready());
}

} // namespace
} // namespace service::testing
