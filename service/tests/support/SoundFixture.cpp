/*
 * Writes WAV files of known sound by running a GStreamer pipeline from audiotestsrc through
 * GstFileJob. Each public method picks the wave and sets the source's properties through a
 * callback on the built pipeline. toneSamples computes the same sine in memory.
 */
#include "service/tests/support/SoundFixture.h"

#include "service/sound/GstFileJob.h"

#include <cmath>
#include <filesystem>

namespace service::testing {

namespace {

// At 44100 Hz each buffer lasts 0.1 s, so seconds * 10 buffers gives the requested length: 3 s
// makes 30 buffers, or 132300 samples.
constexpr int kSamplesPerBuffer = 4410; // ten buffers a second

bool write(const std::string& path, const std::string& wave, int seconds, std::string& error,
           const std::function<void(GstElement*)>& configure)
{
    gst_init(nullptr, nullptr);
    std::error_code ec;
    // The parent folders are made first. Their error is dropped, so a failure shows up when the
    // file sink cannot open the path.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return GstFileJob::run(
        "audiotestsrc name=source wave=" + wave + " samplesperbuffer=" + std::to_string(kSamplesPerBuffer) +
            " num-buffers=" + std::to_string(seconds * 10) +
            " ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! wavenc ! filesink name=sink",
        path, error, configure, [](GstElement*) {});
}

GstPtr source(GstElement* pipeline)
{
    // The element is looked up by the name "source" given in the pipeline text, and GstPtr owns
    // the reference the lookup returns.
    return GstPtr(gst_bin_get_by_name(GST_BIN(pipeline), "source"));
}

} // namespace

bool SoundFixture::clicks(const std::string& path, double bpm, int seconds, std::string& error)
{
    // The tick interval is in nanoseconds: 120 bpm gives 60 / 120 * 1e9 = 500000000.
    const auto interval = static_cast<guint64>(std::llround(60.0 / bpm * 1e9));
    return write(path, "ticks", seconds, error, [interval](GstElement* pipeline) {
        // The varargs of g_object_set take the value as given, which is why the interval is
        // already a guint64 here.
        g_object_set(source(pipeline).get(), "tick-interval", interval, "volume", 0.8, nullptr);
    });
}

bool SoundFixture::tone(const std::string& path, double amplitude, int seconds, std::string& error,
                        double frequency)
{
    return write(path, "sine", seconds, error, [amplitude, frequency](GstElement* pipeline) {
        g_object_set(source(pipeline).get(), "freq", frequency, "volume", amplitude, nullptr);
    });
}

bool SoundFixture::silence(const std::string& path, int seconds, std::string& error)
{
    return write(path, "silence", seconds, error, [](GstElement*) {});
}

std::vector<float> SoundFixture::toneSamples(double amplitude, int seconds)
{
    // One sample per tick of the 44100 Hz clock. For example, with amplitude 0.5, i = 11 gives an
    // angle of 2π * 1000 * 11 / 44100 ≈ 1.567 rad, so a sample of about 0.5.
    std::vector<float> samples(static_cast<std::size_t>(seconds) * kSampleRate);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(amplitude *
                                        std::sin(2 * M_PI * kToneHz * static_cast<double>(i) / kSampleRate));
    return samples;
}

} // namespace service::testing
