/*
 * Keeps a copy of each band's settings under a mutex and pushes each change into the peak
 * equaliser's filters, which process() runs without taking the lock.
 */
#include "platform/streamplayer/equalizernode.h"

#include "platform/audio/audiolibrary.h"

namespace streamplayer {

EqualizerNode::EqualizerNode()
    : m_filters(audio::Library::outputSampleRate)
{
    for (int i = 0; i < bandCount; ++i) {
        // Writes the default band (1000 Hz, 0.5 octaves, 0 dB) into every filter, so each band
        // starts flat.
        setBand(i, Band{});
    }
}

bool EqualizerNode::setBand(int index, const Band &band)
{
    if (index < 0 || index >= bandCount) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_bands[index] = band;
    audio::PeakEqBand filter;
    filter.band = index;
    filter.centerHz = band.frequency;
    filter.bandwidth = band.bandwidth;
    // Bypass sends 0 dB rather than removing the band, so the stored gain returns when bypass is
    // lifted.
    filter.gainDb = band.bypass ? 0.0f : band.gain;
    return m_filters.setBand(filter);
}

std::optional<EqualizerNode::Band> EqualizerNode::band(int index) const
{
    if (index < 0 || index >= bandCount) {
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    return m_bands[index];
}

void EqualizerNode::process(float *interleavedStereo, std::size_t frames)
{
    m_filters.process(interleavedStereo, frames);
}

} // namespace streamplayer
