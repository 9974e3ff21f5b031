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

    // Left and right side by side, so one instruction filters both channels.
    using StereoLanes = double __attribute__((vector_size(2 * sizeof(double))));

private:
    // One band's coefficients per channel. A channel the band leaves alone gets the identity
    // (b0 = 1, the rest 0), which passes its samples through unchanged and keeps its state at 0.
    struct StereoStage
    {
        StereoLanes b0, b1, b2, a1, a2;
    };
    struct StereoState
    {
        StereoLanes z1, z2;
    };
    struct Coefficients
    {
        std::array<StereoStage, bands> stage{};
        std::array<int, bands> activeBand{}; // the bands that change the sound, in order
        int activeCount = 0;
    };

    void publish();

    const double m_sampleRate;
    std::array<PeakEqBand, bands> m_bands; // written by the setter only
    std::atomic<std::shared_ptr<const Coefficients>> m_coefficients;
    std::array<StereoState, bands> m_state{}; // audio thread only
};

} // namespace audio
