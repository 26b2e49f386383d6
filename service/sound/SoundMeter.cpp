#include "service/sound/SoundMeter.h"

#include <algorithm>
#include <cmath>

namespace service {

namespace {

// The beat tracker hears the sound at an eighth of its rate, 5.5 kHz: the onsets it follows (kick,
// snare, bass, the attack of a note) are plain below 2.7 kHz, and its spectra (a magnitude and a
// phase for every bin of every hop) cost in proportion to the rate they are taken at. The hop stays
// 11.6 ms, as at aubio's own sizes for 44.1 kHz: a coarser one blurs the beat period into octave
// errors.
constexpr unsigned kTempoDecimation = 8;
constexpr unsigned kTempoWindow = 128;
constexpr unsigned kTempoHop = 64;
// Shorter songs, or fewer beats than this, say too little about a tempo to name one.
constexpr double kMinTempoSeconds = 8;
constexpr std::size_t kMinBeats = 8;
constexpr double kMinTempoConfidence = 0.1;
constexpr double kLowestBpm = 40;
constexpr double kHighestBpm = 250;
constexpr double kBrightnessCutoffHz = 3000;

} // namespace

SoundMeter::SoundMeter(int channels, int sampleRate)
    : m_channels(std::max(1, channels)), m_sampleRate(sampleRate), m_hop(kTempoHop),
      m_loudness(m_channels, sampleRate)
{
    m_tempo = new_aubio_tempo("default", kTempoWindow, kTempoHop,
                              static_cast<uint_t>(sampleRate) / kTempoDecimation);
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
}

void SoundMeter::feed(const float* frames, std::size_t count)
{
    if (!ready())
        return;
    m_loudness.feed(frames, count);
    m_mono.resize(count);
    const auto channels = static_cast<std::size_t>(m_channels);
    const float share = 1.0f / static_cast<float>(m_channels);
    for (std::size_t i = 0; i < count; ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c)
            sum += frames[i * channels + c];
        m_mono[i] = sum * share;
    }
    feedTempo(m_mono.data(), count);
    feedBrightness(m_mono.data(), count);
    m_frames += count;
}

void SoundMeter::feedTempo(const float* mono, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The mean of each eight samples: a plain low-pass before dropping to an eighth of the rate.
        m_decimationSum += mono[i];
        if (++m_decimationFill < kTempoDecimation)
            continue;
        m_hop[m_hopFill++] = m_decimationSum / kTempoDecimation;
        m_decimationSum = 0;
        m_decimationFill = 0;
        if (m_hopFill < kTempoHop)
            continue;
        m_hopFill = 0;
        fvec_t in{kTempoHop, m_hop.data()};
        smpl_t beat = 0;
        fvec_t out{1, &beat};
        aubio_tempo_do(m_tempo, &in, &out);
        if (beat != 0)
            m_beatTempos.push_back(aubio_tempo_get_bpm(m_tempo));
    }
}

void SoundMeter::feedBrightness(const float* mono, std::size_t count)
{
    // The filter's state stays in registers for the piece and goes back to the members once. The
    // last output is added last: it is the only term that waits on the sample before.
    double x1 = m_x1, x2 = m_x2, y1 = m_y1, y2 = m_y2;
    double energy = 0, highEnergy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = mono[i];
        const double y = (m_b0 * x + m_b1 * x1 + m_b2 * x2 - m_a2 * y2) - m_a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        energy += x * x;
        highEnergy += y * y;
    }
    m_x1 = x1;
    m_x2 = x2;
    m_y1 = y1;
    m_y2 = y2;
    m_energy += energy;
    m_highEnergy += highEnergy;
}

SongSound SoundMeter::result() const
{
    SongSound sound;
    if (!ready())
        return sound;
    sound.loudnessLufs = m_loudness.integratedLufs();
    if (sound.loudnessLufs)
        sound.loudnessRangeLu = m_loudness.rangeLu();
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
