#pragma once

#include "platform/audio/audiolibrary.h"
#include "platform/audio/dsp/biquad.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace audio {

// A 12-band peaking equaliser on interleaved stereo floats. Parameters are set from any thread
// (one at a time); process() runs on the audio thread and never blocks: it picks up an
// immutable coefficient set published through an atomic pointer.
class PeakEqualizer
{
public:
    static constexpr int bands = Library::bandCount;

    explicit PeakEqualizer(double sampleRate);

    // False when the band number is out of range.
    bool setBand(const PeakEqBand &band);
    std::optional<PeakEqBand> band(int index) const;

    void process(float *interleavedStereo, std::size_t frames);

private:
    struct Coefficients
    {
        std::array<BiquadCoefficients, bands> filter;
        std::array<int, bands> channel{}; // -1 both, 0 left, 1 right
        std::array<bool, bands> active{};
    };

    void publish();

    const double m_sampleRate;
    std::array<PeakEqBand, bands> m_bands; // written by the setter only
    std::atomic<std::shared_ptr<const Coefficients>> m_coefficients;
    std::array<std::array<BiquadState, 2>, bands> m_state; // audio thread only
};

} // namespace audio
