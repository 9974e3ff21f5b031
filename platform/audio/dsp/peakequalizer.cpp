#include "platform/audio/dsp/peakequalizer.h"

namespace audio {

namespace {
constexpr std::array<float, PeakEqualizer::bands> defaultCenters = {20,   32,   64,   125,  250,   500,
                                                                    1000, 2000, 4000, 8000, 16000, 20000};
}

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
        next->filter[i] = designPeakingEq(m_sampleRate, b.centerHz, b.gainDb, b.bandwidth, b.q);
        next->channel[i] = b.channel;
        next->active[i] = !next->filter[i].isIdentity();
    }
    m_coefficients.store(std::move(next), std::memory_order_release);
}

void PeakEqualizer::process(float *samples, std::size_t frames)
{
    const std::shared_ptr<const Coefficients> c = m_coefficients.load(std::memory_order_acquire);
    for (int i = 0; i < bands; ++i) {
        if (!c->active[i]) {
            m_state[i] = {}; // a band switched back on starts from rest
            continue;
        }
        const BiquadCoefficients &f = c->filter[i];
        for (int ch = 0; ch < 2; ++ch) {
            if (c->channel[i] != -1 && c->channel[i] != ch) {
                continue;
            }
            BiquadState &state = m_state[i][ch];
            for (std::size_t n = 0; n < frames; ++n) {
                float &s = samples[n * 2 + ch];
                s = state.process(f, s);
            }
            state.flushDenormals();
        }
    }
}

} // namespace audio
