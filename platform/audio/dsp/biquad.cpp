/*
 * Designs a peaking-equaliser biquad from centre, gain and width, and evaluates any biquad's
 * magnitude response at one frequency. Out-of-range inputs are clamped to the limits below. A
 * non-finite or zero gain, a non-finite centre or a non-positive sample rate returns default
 * identity coefficients.
 */
#include "platform/audio/dsp/biquad.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace audio {

namespace {
constexpr double minCenterHz = 10.0;
constexpr double maxCenterFraction = 0.48; // of the sample rate, just under Nyquist
constexpr double minBandwidth = 0.01;      // octaves
constexpr double maxBandwidth = 10.0;
constexpr double minQ = 0.05;
constexpr double maxQ = 100.0;
constexpr double maxGainDb = 48.0;
} // namespace

BiquadCoefficients designPeakingEq(double sampleRate, double centerHz, double gainDb, double bandwidthOctaves,
                                   double q)
{
    // Zero gain returns the identity, so isIdentity() holds and a flat band can be skipped
    // entirely.
    if (!std::isfinite(gainDb) || gainDb == 0.0 || !std::isfinite(centerHz) || sampleRate <= 0.0) {
        return {};
    }
    gainDb = std::clamp(gainDb, -maxGainDb, maxGainDb);
    centerHz = std::clamp(centerHz, minCenterHz, sampleRate * maxCenterFraction);

    // a is the square root of the linear gain: +6 dB gives 10^(6/40) ≈ 1.41.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * centerHz / sampleRate;
    const double sinW0 = std::sin(w0);
    const double cosW0 = std::cos(w0);
    double alpha = 0.0;
    // A positive, finite bandwidth wins over q. A q that is not finite or not positive falls back
    // to 1/√2.
    if (std::isfinite(bandwidthOctaves) && bandwidthOctaves > 0.0) {
        const double bw = std::clamp(bandwidthOctaves, minBandwidth, maxBandwidth);
        alpha = sinW0 * std::sinh(std::numbers::ln2 / 2.0 * bw * w0 / sinW0);
    } else {
        const double safeQ =
            std::isfinite(q) && q > 0.0 ? std::clamp(q, minQ, maxQ) : 1.0 / std::numbers::sqrt2;
        alpha = sinW0 / (2.0 * safeQ);
    }
    // Near Nyquist the octave form grows without bound; beyond this the band only gets wider.
    alpha = std::min(alpha, 1e3);

    // Every coefficient is divided by a0 so that the result is normalised with a0 == 1.
    const double a0 = 1.0 + alpha / a;
    BiquadCoefficients c;
    c.b0 = (1.0 + alpha * a) / a0;
    c.b1 = -2.0 * cosW0 / a0;
    c.b2 = (1.0 - alpha * a) / a0;
    c.a1 = -2.0 * cosW0 / a0;
    c.a2 = (1.0 - alpha / a) / a0;
    return c;
}

double magnitudeDb(const BiquadCoefficients &c, double sampleRate, double frequencyHz)
{
    // Evaluates H at z = e^{jw}, where z1 and z2 are z^-1 and z^-2. The identity filter gives |h|
    // = 1, which is 0 dB.
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

} // namespace audio
