#pragma once

#include <cmath>

namespace audio {

// Normalised biquad coefficients (a0 == 1).
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    bool isIdentity() const { return b0 == 1.0 && b1 == 0.0 && b2 == 0.0 && a1 == 0.0 && a2 == 0.0; }
};

// Peaking equaliser after the Audio EQ Cookbook. The width is `bandwidthOctaves` when it is
// positive, otherwise `q`. The centre is kept below Nyquist and the width within sane limits,
// so the result is always a stable filter.
BiquadCoefficients designPeakingEq(double sampleRate, double centerHz, double gainDb, double bandwidthOctaves,
                                   double q);

// Magnitude response in dB at `frequencyHz`.
double magnitudeDb(const BiquadCoefficients &c, double sampleRate, double frequencyHz);

// Transposed direct form II state of one channel.
struct BiquadState
{
    double z1 = 0.0, z2 = 0.0;

    float process(const BiquadCoefficients &c, float input)
    {
        const double x = input;
        const double y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return static_cast<float>(y);
    }

    // During silence the state decays towards denormal numbers, which are very slow to compute
    // with; far below audibility it is simply set to rest.
    void flushDenormals()
    {
        if (std::fabs(z1) < 1e-20 && std::fabs(z2) < 1e-20) {
            z1 = 0.0;
            z2 = 0.0;
        }
    }
};

} // namespace audio
