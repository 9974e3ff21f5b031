#include "platform/audio/dsp/peakequalizer.h"

#include <cmath>

namespace audio {

namespace {
constexpr std::array<float, PeakEqualizer::bands> defaultCenters = {20,   32,   64,   125,  250,   500,
                                                                    1000, 2000, 4000, 8000, 16000, 20000};

using Lanes = PeakEqualizer::StereoLanes;

// During silence a state decays towards denormal numbers, which are very slow to compute with;
// far below audibility it is simply set to rest, each channel on its own.
void flushDenormals(Lanes &z1, Lanes &z2)
{
    for (int ch = 0; ch < 2; ++ch) {
        if (std::fabs(z1[ch]) < 1e-20 && std::fabs(z2[ch]) < 1e-20) {
            z1[ch] = 0.0;
            z2[ch] = 0.0;
        }
    }
}
} // namespace

PeakEqualizer::PeakEqualizer(double sampleRate)
    : m_sampleRate(sampleRate)
{
    for (int i = 0; i < bands; ++i) {
        m_bands[i] = PeakEqBand{i, 1.0f, 0.0f, defaultCenters[i], 0.0f, -1};
    }
    publish();
}

bool PeakEqualizer::setBand(const PeakEqBand &band)
{
    if (band.band < 0 || band.band >= bands || band.channel < -1 || band.channel > 1) {
        return false;
    }
    m_bands[band.band] = band;
    publish();
    return true;
}

std::optional<PeakEqBand> PeakEqualizer::band(int index) const
{
    if (index < 0 || index >= bands) {
        return std::nullopt;
    }
    return m_bands[index];
}

void PeakEqualizer::publish()
{
    auto next = std::make_shared<Coefficients>();
    for (int i = 0; i < bands; ++i) {
        const PeakEqBand &b = m_bands[i];
        const BiquadCoefficients f = designPeakingEq(m_sampleRate, b.centerHz, b.gainDb, b.bandwidth, b.q);
        if (f.isIdentity()) {
            continue; // a flat band is skipped: exactly what it would have done
        }
        const BiquadCoefficients identity;
        const BiquadCoefficients &left = b.channel == 1 ? identity : f;
        const BiquadCoefficients &right = b.channel == 0 ? identity : f;
        next->stage[i] = StereoStage{{left.b0, right.b0},
                                     {left.b1, right.b1},
                                     {left.b2, right.b2},
                                     {left.a1, right.a1},
                                     {left.a2, right.a2}};
        next->activeBand[next->activeCount++] = i;
    }
    m_coefficients.store(std::move(next), std::memory_order_release);
}

void PeakEqualizer::process(float *samples, std::size_t frames)
{
    const std::shared_ptr<const Coefficients> c = m_coefficients.load(std::memory_order_acquire);
    std::array<bool, bands> active{};
    for (int k = 0; k < c->activeCount; ++k) {
        active[c->activeBand[k]] = true;
    }
    for (int i = 0; i < bands; ++i) {
        if (!active[i]) {
            m_state[i] = StereoState{}; // a band switched back on starts from rest
        }
    }
    const int count = c->activeCount;
    if (count == 0) {
        return;
    }

    // Local copies in band order let the compiler keep them close; each frame runs through every
    // band before the next, so the bands' recursions overlap instead of waiting on each other.
    std::array<StereoStage, bands> stage;
    std::array<StereoState, bands> state;
    for (int k = 0; k < count; ++k) {
        stage[k] = c->stage[c->activeBand[k]];
        state[k] = m_state[c->activeBand[k]];
    }
    for (std::size_t n = 0; n < frames; ++n) {
        Lanes x = {samples[2 * n], samples[2 * n + 1]};
        for (int k = 0; k < count; ++k) {
            // Transposed direct form II, in double: the low bands' poles sit very close to the
            // unit circle, where float coefficients would move them audibly.
            const StereoStage &f = stage[k];
            StereoState &s = state[k];
            const Lanes y = f.b0 * x + s.z1;
            s.z1 = f.b1 * x - f.a1 * y + s.z2;
            s.z2 = f.b2 * x - f.a2 * y;
            x = y;
        }
        samples[2 * n] = static_cast<float>(x[0]);
        samples[2 * n + 1] = static_cast<float>(x[1]);
    }
    for (int k = 0; k < count; ++k) {
        flushDenormals(state[k].z1, state[k].z2);
        m_state[c->activeBand[k]] = state[k];
    }
}

} // namespace audio
