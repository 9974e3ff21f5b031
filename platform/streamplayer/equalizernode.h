#pragma once

#include "platform/audio/dsp/peakequalizer.h"
#include "platform/streamplayer/effectnode.h"

#include <array>
#include <mutex>
#include <optional>

namespace streamplayer {

// A 12-band parametric equaliser node. Each band is a peaking filter with a centre frequency,
// a bandwidth in octaves and a gain in dB, and can be bypassed; a band that is bypassed or has
// no gain leaves the sound alone.
class EqualizerNode final : public EffectNode
{
public:
    static constexpr int bandCount = audio::PeakEqualizer::bands;

    struct Band
    {
        float frequency = 1000.0f; // Hz
        float bandwidth = 0.5f;    // octaves
        float gain = 0.0f;         // dB
        bool bypass = false;

        friend bool operator==(const Band &, const Band &) = default;
    };

    EqualizerNode();

    // Any thread. False when `index` names no band.
    bool setBand(int index, const Band &band);
    std::optional<Band> band(int index) const;

    void process(float *interleavedStereo, std::size_t frames) override;

private:
    mutable std::mutex m_mutex; // between setters; process() never takes it
    std::array<Band, bandCount> m_bands;
    audio::PeakEqualizer m_filters;
};

} // namespace streamplayer
