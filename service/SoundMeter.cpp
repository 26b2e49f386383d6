#include "service/SoundMeter.h"

#include <algorithm>
#include <cmath>

namespace service {

namespace {

// The beat tracker hears the sound at a quarter of its rate: onsets need no more, and its spectra
// (a phase for every bin of every hop) cost most of the analysis at the full rate.
constexpr unsigned kTempoDecimation = 4;
constexpr unsigned kTempoWindow = 256;
constexpr unsigned kTempoHop = 128;
// Shorter songs, or fewer beats than this, say too little about a tempo to name one.
constexpr double kMinTempoSeconds = 8;
constexpr std::size_t kMinBeats = 8;
constexpr double kMinTempoConfidence = 0.1;
constexpr double kLowestBpm = 40;
constexpr double kHighestBpm = 250;
constexpr double kBrightnessCutoffHz = 3000;

} // namespace

SoundMeter::SoundMeter(int channels, int sampleRate)
    : m_channels(std::max(1, channels)), m_sampleRate(sampleRate), m_hop(kTempoHop)
{
    m_tempo = new_aubio_tempo("default", kTempoWindow, kTempoHop,
                              static_cast<uint_t>(sampleRate) / kTempoDecimation);
    m_loudness = ebur128_init(static_cast<unsigned>(m_channels), static_cast<unsigned long>(sampleRate),
                              EBUR128_MODE_I | EBUR128_MODE_LRA);
    // Brightness is the share of the energy a 3 kHz second-order Butterworth high-pass lets through:
    // cheap enough to run on every sample, and it ranks dull, warm recordings below bright, airy ones
    // much as a spectral centroid would.
    const double w = 2 * M_PI * kBrightnessCutoffHz / sampleRate;
    const double alpha = std::sin(w) / (2 * M_SQRT1_2);
    const double a0 = 1 + alpha;
    m_b0 = (1 + std::cos(w)) / 2 / a0;
    m_b1 = -(1 + std::cos(w)) / a0;
    m_b2 = m_b0;
    m_a1 = -2 * std::cos(w) / a0;
    m_a2 = (1 - alpha) / a0;
}

SoundMeter::~SoundMeter()
{
    if (m_tempo)
        del_aubio_tempo(m_tempo);
    if (m_loudness)
        ebur128_destroy(&m_loudness);
}

void SoundMeter::feed(const float* frames, std::size_t count)
{
    if (!ready())
        return;
    ebur128_add_frames_float(m_loudness, frames, count);
    for (std::size_t i = 0; i < count; ++i) {
        float mono = 0;
        for (int c = 0; c < m_channels; ++c)
            mono += frames[i * static_cast<std::size_t>(m_channels) + static_cast<std::size_t>(c)];
        mono /= static_cast<float>(m_channels);
        feedTempo(mono);
        feedBrightness(mono);
    }
    m_frames += count;
}

void SoundMeter::feedTempo(float sample)
{
    // The mean of each four samples: a plain low-pass before dropping to a quarter of the rate.
    m_decimationSum += sample;
    if (++m_decimationFill < kTempoDecimation)
        return;
    m_hop[m_hopFill++] = m_decimationSum / kTempoDecimation;
    m_decimationSum = 0;
    m_decimationFill = 0;
    if (m_hopFill < kTempoHop)
        return;
    m_hopFill = 0;
    fvec_t in{kTempoHop, m_hop.data()};
    smpl_t beat = 0;
    fvec_t out{1, &beat};
    aubio_tempo_do(m_tempo, &in, &out);
    if (beat != 0)
        m_beatTempos.push_back(aubio_tempo_get_bpm(m_tempo));
}

void SoundMeter::feedBrightness(float sample)
{
    const double x = sample;
    const double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
    m_x2 = m_x1;
    m_x1 = x;
    m_y2 = m_y1;
    m_y1 = y;
    m_energy += x * x;
    m_highEnergy += y * y;
}

SongSound SoundMeter::result() const
{
    SongSound sound;
    if (!ready())
        return sound;
    double loudness = 0;
    if (ebur128_loudness_global(m_loudness, &loudness) == EBUR128_SUCCESS && std::isfinite(loudness)) {
        sound.loudnessLufs = loudness;
        double range = 0;
        if (ebur128_loudness_range(m_loudness, &range) == EBUR128_SUCCESS && std::isfinite(range))
            sound.loudnessRangeLu = range;
    }
    sound.brightness = m_energy > 0 ? std::clamp(m_highEnergy / m_energy, 0.0, 1.0) : 0.0;

    const double seconds = static_cast<double>(m_frames) / m_sampleRate;
    if (sound.loudnessLufs && seconds >= kMinTempoSeconds && m_beatTempos.size() >= kMinBeats &&
        aubio_tempo_get_confidence(m_tempo) >= kMinTempoConfidence) {
        // The tracker settles after its first beats: the median of the later half is its answer.
        std::vector<double> later(m_beatTempos.begin() + static_cast<std::ptrdiff_t>(m_beatTempos.size() / 2),
                                  m_beatTempos.end());
        std::nth_element(later.begin(), later.begin() + static_cast<std::ptrdiff_t>(later.size() / 2),
                         later.end());
        const double bpm = later[later.size() / 2];
        if (bpm >= kLowestBpm && bpm <= kHighestBpm)
            sound.tempoBpm = bpm;
    }
    return sound;
}

} // namespace service
