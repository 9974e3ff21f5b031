/*
 * Holds an observable model of a spectrum analysis, with its settings, a magnitude buffer and an
 * analysing flag. Each setter compares the new value with the stored one and emits its change
 * signal only when the value really differs. shared() hands out one instance for the whole
 * process.
 */
#include "playback/analyzer/audioframefilteranalyzer.h"

AudioFrameFilterAnalyzer::AudioFrameFilterAnalyzer(QObject *parent)
    : QObject(parent)
    , m_fftMagnitudes(m_config.sampleAmount, 0.0f)
{}

AudioFrameFilterAnalyzer *AudioFrameFilterAnalyzer::shared()
{
    // Made on the first call, with no parent, and never deleted.
    static auto *instance = new AudioFrameFilterAnalyzer;
    return instance;
}

void AudioFrameFilterAnalyzer::setFftMagnitudes(const QList<float> &magnitudes)
{
    if (magnitudes == m_fftMagnitudes) {
        return;
    }
    m_fftMagnitudes = magnitudes;
    emit fftMagnitudesChanged();
}

void AudioFrameFilterAnalyzer::setConfig(const Configuration &config)
{
    if (config == m_config) {
        return;
    }
    m_config = config;
    emit configChanged();
}

void AudioFrameFilterAnalyzer::setIsAnalyzing(bool analyzing)
{
    if (analyzing == m_isAnalyzing) {
        return;
    }
    m_isAnalyzing = analyzing;
    emit isAnalyzingChanged();
}
