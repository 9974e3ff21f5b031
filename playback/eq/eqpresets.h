#pragma once

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>

// Number of equaliser bands: 20 Hz, 32 Hz, 64 Hz, 125 Hz, 250 Hz, 500 Hz, 1 kHz, 2 kHz, 4 kHz,
// 8 kHz, 16 kHz, 20 kHz, in this order everywhere (gain lists, sliders, engine filters).
inline constexpr std::size_t eqBandCount = 12;

// One of the 22 built-in equaliser presets. Its string ("presset00" ... "presset21") is what the
// equaliser memory stores, so the names and their spelling must never change.
class EQPresets
{
    Q_GADGET
    Q_PROPERTY(QString id READ toString CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QList<float> gains READ gains CONSTANT)

public:
    enum Case {
        presset00,
        presset01,
        presset02,
        presset03,
        presset04,
        presset05,
        presset06,
        presset07,
        presset08,
        presset09,
        presset10,
        presset11,
        presset12,
        presset13,
        presset14,
        presset15,
        presset16,
        presset17,
        presset18,
        presset19,
        presset20,
        presset21,
    };
    Q_ENUM(Case)

    static constexpr std::size_t caseCount = 22;

    constexpr EQPresets() = default;
    constexpr EQPresets(Case value) // NOLINT(google-explicit-constructor): a case is a preset
        : m_case(value)
    {}

    constexpr Case value() const { return m_case; }

    // "presset00" ... "presset21".
    QString toString() const;
    // Only an exact, case-sensitive match of one of the 22 names gives a preset.
    static std::optional<EQPresets> fromString(const QString &text);

    // The English title, which is also the localisation key of the displayed title.
    const char *titleKey() const;
    QString title() const;

    // The 12 gains in dB, band order as above.
    const std::array<float, eqBandCount> &gainArray() const;
    QList<float> gains() const;

    // Every preset, presset00 first.
    static QList<EQPresets> allCases();

    friend constexpr bool operator==(EQPresets lhs, EQPresets rhs) { return lhs.m_case == rhs.m_case; }

private:
    Case m_case = presset00;
};

size_t qHash(EQPresets preset, size_t seed = 0);

// Gain in dB to slider position (0.0 to 1.0): -15 dB is 0.0, 0 dB is 0.5, +15 dB is 1.0.
double eqPositionForGain(float gain);
// Slider position to gain in dB, rounded to a float: the inverse of eqPositionForGain(), so every
// float gain comes back bit for bit from its own position.
float eqGainForPosition(double position);

// The first preset of `candidates` whose gains equal, bit for bit, the gains of the given slider
// positions; none when no preset has exactly those gains (or as many of them).
std::optional<EQPresets> matchingPreset(const QList<EQPresets> &candidates, const QList<double> &positions);

Q_DECLARE_METATYPE(EQPresets)
