#pragma once

#include "service/sound/LoudnessMeter.h"
#include "service/sound/SongSound.h"

#include <aubio/aubio.h>

#include <cstddef>
#include <vector>

namespace service {

// Measures tempo, loudness and brightness of audio handed to it in pieces, in one pass and with
// little memory, so a long song costs no more than its decoding.
class SoundMeter
{
public:
    // Interleaved float frames of one or two channels.
    SoundMeter(int channels, int sampleRate);
    ~SoundMeter();
    SoundMeter(const SoundMeter&) = delete;
    SoundMeter& operator=(const SoundMeter&) = delete;

    bool ready() const { return m_tempo && m_loudness.ready(); }
    int channels() const { return m_channels; }

    void feed(const float* frames, std::size_t count);

    // What the audio fed so far sounds like.
    SongSound result() const;

private:
    // Both take the mono mix of a piece.
    void feedTempo(const float* mono, std::size_t count);
    void feedBrightness(const float* mono, std::size_t count);

    int m_channels;
    int m_sampleRate;
    std::size_t m_frames = 0;
    std::vector<float> m_mono; // the piece being fed, mixed down
    aubio_tempo_t* m_tempo = nullptr;
    std::vector<float> m_hop;
    std::size_t m_hopFill = 0;
    float m_decimationSum = 0;
    unsigned m_decimationFill = 0;
    std::vector<double> m_beatTempos; // the tracker's estimate at each beat
    LoudnessMeter m_loudness;
    // Brightness: a high-pass biquad and the energies before and after it.
    double m_b0 = 0, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
    double m_energy = 0;
    double m_highEnergy = 0;
};

} // namespace service
