/*
 * Exercises SongAnalysis::analyse on files that SoundFixture writes into a TempFolder. The cases
 * are the tempo of click tracks, the loudness of tones compared with libebur128, brightness by
 * tone frequency, the lack of tempo and loudness for silence and short files, and errors for
 * unreadable paths. The last test sets SongSound::loudnessLufs directly and checks trackGainDb
 * without any file.
 */
#include "service/sound/SongAnalysis.h"
#include "service/tests/support/SoundFixture.h"
#include "tests/support/TempFolder.h"

#include <ebur128.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>

namespace service::testing {
namespace {

TEST(SongAnalysisTest, FindsTheTempoOfClicks)
{
    TempFolder folder;
    for (const double bpm : {80.0, 120.0, 150.0}) {
        SCOPED_TRACE(bpm);
        const std::string path = folder.file(std::to_string(static_cast<int>(bpm)) + ".wav");
        std::string error;
        // Twenty seconds of clicks at the given tempo.
        ASSERT_TRUE(SoundFixture::clicks(path, bpm, 20, error)) << error;
        const auto sound = SongAnalysis::analyse(path, error);
        ASSERT_TRUE(sound) << error;
        ASSERT_TRUE(sound->tempoBpm);
        // The tolerance is 3 percent of the tempo: ±2.4 at 80, ±3.6 at 120 and ±4.5 at 150 BPM.
        EXPECT_NEAR(*sound->tempoBpm, bpm, bpm * 0.03);
        // The tempo trait comes first and uses the rounded measured tempo, so 119.6 would read "a
        // tempo around 120 BPM".
        EXPECT_EQ(sound->traits().front(),
                  "a tempo around " + std::to_string(std::lround(*sound->tempoBpm)) + " BPM");
    }
}

// The loudness of the same samples measured by the library on its own.
double referenceLoudness(const std::vector<float>& samples)
{
    // One channel, integrated mode only, at the fixture's sample rate.
    ebur128_state* state = ebur128_init(1, SoundFixture::kSampleRate, EBUR128_MODE_I);
    ebur128_add_frames_float(state, samples.data(), samples.size());
    double loudness = 0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

TEST(SongAnalysisTest, MeasuresLoudnessAsTheStandardDoes)
{
    TempFolder folder;
    for (const double amplitude : {0.9, 0.3, 0.05}) {
        SCOPED_TRACE(amplitude);
        const std::string path = folder.file("tone.wav");
        std::string error;
        ASSERT_TRUE(SoundFixture::tone(path, amplitude, 10, error)) << error;
        const auto sound = SongAnalysis::analyse(path, error);
        ASSERT_TRUE(sound) << error;
        ASSERT_TRUE(sound->loudnessLufs);
        // The reference measures the tone as SoundFixture::toneSamples synthesises it in memory,
        // not the decoded file, and 1 LU is allowed between the two.
        EXPECT_NEAR(*sound->loudnessLufs, referenceLoudness(SoundFixture::toneSamples(amplitude, 10)), 1.0);
        // A steady tone has a level but no beat and no range.
        EXPECT_FALSE(sound->tempoBpm);
        EXPECT_LT(sound->loudnessRangeLu, 1.0);
    }
}

TEST(SongAnalysisTest, BrightnessIsTheShareOfEnergyAboveThreeKilohertz)
{
    TempFolder folder;
    const struct
    {
        double hz;
        double low, high;
    } cases[] = {{200, 0, 0.01}, {1000, 0, 0.05}, {8000, 0.9, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        std::string error;
        ASSERT_TRUE(SoundFixture::tone(folder.file("tone.wav"), 0.5, 10, error, c.hz)) << error;
        const auto sound = SongAnalysis::analyse(folder.file("tone.wav"), error);
        ASSERT_TRUE(sound) << error;
        EXPECT_GE(sound->brightness, c.low);
        EXPECT_LE(sound->brightness, c.high);
    }
}

TEST(SongAnalysisTest, SilenceAndShortFilesNameNoTempo)
{
    TempFolder folder;
    std::string error;
    ASSERT_TRUE(SoundFixture::silence(folder.file("silence.wav"), 20, error)) << error;
    // Three seconds of clicks at 120 BPM.
    ASSERT_TRUE(SoundFixture::clicks(folder.file("short.wav"), 120, 3, error)) << error;
    const auto silence = SongAnalysis::analyse(folder.file("silence.wav"), error);
    ASSERT_TRUE(silence) << error;
    EXPECT_FALSE(silence->tempoBpm);
    EXPECT_FALSE(silence->loudnessLufs);
    EXPECT_FALSE(silence->trackGainDb());
    EXPECT_TRUE(silence->traits().empty());
    const auto shortClicks = SongAnalysis::analyse(folder.file("short.wav"), error);
    ASSERT_TRUE(shortClicks) << error;
    EXPECT_FALSE(shortClicks->tempoBpm);
    // A 3 s file still has a loudness even though no tempo is named.
    EXPECT_TRUE(shortClicks->loudnessLufs);
}

TEST(SongAnalysisTest, AFileThatIsNoAudioGivesNoAnalysis)
{
    // No fixture is encoded here, and the analysis expects GStreamer set up as the service does.
    gst_init(nullptr, nullptr);
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(SongAnalysis::analyse(folder.write("notes.mp3", "not music at all, just words\n"), error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(SongAnalysis::analyse(folder.file("missing.ogg"), error));
    EXPECT_FALSE(error.empty());
}

TEST(SongAnalysisTest, GainBringsSongsToTheTargetWithinItsLimits)
{
    const struct
    {
        double lufs;
        double gain;
    } cases[] = {{-18, 0}, {-8.04, -10}, {-28.06, 10.1}, {-60, 12}, {20, -24}};
    for (const auto& c : cases) {
        SongSound sound;
        sound.loudnessLufs = c.lufs;
        EXPECT_DOUBLE_EQ(*sound.trackGainDb(), c.gain) << c.lufs;
    }
}

} // namespace
} // namespace service::testing
