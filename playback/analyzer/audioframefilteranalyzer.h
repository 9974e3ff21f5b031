#pragma once

#include <QList>
#include <QObject>

// Settings of the analysis, with the values the model is created with.
struct AudioFrameFilterConfiguration
{
    Q_GADGET
    Q_PROPERTY(int bufferSize MEMBER bufferSize)
    Q_PROPERTY(int sampleAmount MEMBER sampleAmount)
    Q_PROPERTY(int downsampleFactor MEMBER downsampleFactor)
    Q_PROPERTY(float magnitudeLimit MEMBER magnitudeLimit)

public:
    int bufferSize = 8192;
    int sampleAmount = 200;
    int downsampleFactor = 8;
    float magnitudeLimit = 100.0f;

    friend bool operator==(const AudioFrameFilterConfiguration &,
                           const AudioFrameFilterConfiguration &) = default;
};

// Observable model of a spectrum analysis of audio frames: its settings and a buffer of
// magnitudes. Nothing in the program runs the analysis yet; the model only holds its values.
class AudioFrameFilterAnalyzer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        QList<float> fftMagnitudes READ fftMagnitudes WRITE setFftMagnitudes NOTIFY fftMagnitudesChanged)
    Q_PROPERTY(AudioFrameFilterConfiguration config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing WRITE setIsAnalyzing NOTIFY isAnalyzingChanged)

public:
    using Configuration = AudioFrameFilterConfiguration;

    explicit AudioFrameFilterAnalyzer(QObject *parent = nullptr);

    static AudioFrameFilterAnalyzer *shared();

    QList<float> fftMagnitudes() const { return m_fftMagnitudes; }
    void setFftMagnitudes(const QList<float> &magnitudes);

    Configuration config() const { return m_config; }
    void setConfig(const Configuration &config);

    bool isAnalyzing() const { return m_isAnalyzing; }
    void setIsAnalyzing(bool analyzing);

signals:
    void fftMagnitudesChanged();
    void configChanged();
    void isAnalyzingChanged();

private:
    Configuration m_config;
    QList<float> m_fftMagnitudes;
    bool m_isAnalyzing = false;
};
