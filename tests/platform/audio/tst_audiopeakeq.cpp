/*
 * Checks the peaking-equaliser design function and the running PeakEqualizer against synthetic
 * interleaved stereo sine tones at 44.1 kHz. The coefficients from designPeakingEq are tested
 * directly through magnitudeDb and a pole-position check. PeakEqualizer's setBand, band lookup and
 * in-place process are then measured by RMS level. They are also compared with a hand-run biquad
 * cascade built from the same design function. process always receives a frame count, which is
 * half the float count of the buffer.
 */
#include "platform/audio/dsp/biquad.h"
#include "platform/audio/dsp/peakequalizer.h"
#include "tests/platform/audio/audiotestkit.h"

#include <QTest>
#include <cmath>
#include <numbers>

using namespace audio;

namespace {
constexpr double rate = 44100.0;

// Both channels get the same sample, and the frame count is truncated, so 1.0 s gives 44100 frames
// and 88200 floats.
std::vector<float> sine(double frequency, double amplitude, double seconds)
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> stereo(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
        stereo[2 * i] = v;
        stereo[2 * i + 1] = v;
    }
    return stereo;
}

// Poles of a normalised biquad lie inside the unit circle.
bool isStable(const BiquadCoefficients &c)
{
    // Stability triangle for the denominator 1 + a1 z^-1 + a2 z^-2: for example a1 = -1.9 and a2 =
    // 0.95 pass because 1.9 < 1.95, while any NaN coefficient fails because comparisons with NaN
    // are false.
    return std::abs(c.a2) < 1.0 && std::abs(c.a1) < 1.0 + c.a2;
}
} // namespace

class TestAudioPeakEq : public QObject
{
    Q_OBJECT

private slots:
    void responseAtCentre_data()
    {
        QTest::addColumn<double>("center");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("bandwidth");
        QTest::addColumn<double>("q");

        // Each row sets either an octave bandwidth with q 0, or bandwidth 0 with a Q; 20 kHz sits
        // just below the 22050 Hz Nyquist limit.
        QTest::newRow("1 kHz +12 dB, 0.3 octave") << 1000.0 << 12.0 << 0.3 << 0.0;
        QTest::newRow("1 kHz -15 dB, 0.3 octave") << 1000.0 << -15.0 << 0.3 << 0.0;
        QTest::newRow("20 Hz +15 dB, 1 octave") << 20.0 << 15.0 << 1.0 << 0.0;
        QTest::newRow("125 Hz +3 dB, 2 octaves") << 125.0 << 3.0 << 2.0 << 0.0;
        QTest::newRow("16 kHz -6 dB, 0.3 octave") << 16000.0 << -6.0 << 0.3 << 0.0;
        QTest::newRow("20 kHz +15 dB, 0.3 octave") << 20000.0 << 15.0 << 0.3 << 0.0;
        QTest::newRow("4 kHz +9 dB, Q 2") << 4000.0 << 9.0 << 0.0 << 2.0;
        QTest::newRow("250 Hz -9 dB, Q 0.7") << 250.0 << -9.0 << 0.0 << 0.7;
    }

    // The filter reaches its gain at the centre, stays stable, and leaves distant
    // frequencies alone.
    void responseAtCentre()
    {
        QFETCH(double, center);
        QFETCH(double, gain);
        QFETCH(double, bandwidth);
        QFETCH(double, q);

        const BiquadCoefficients c = designPeakingEq(rate, center, gain, bandwidth, q);
        QVERIFY(isStable(c));
        QVERIFY2(std::abs(magnitudeDb(c, rate, center) - gain) < 0.01,
                 qPrintable(QString::number(magnitudeDb(c, rate, center))));
        // The probe lies four octaves away and on the side that stays below Nyquist: 20000 becomes
        // 1250 Hz and 1000 becomes 62.5 Hz, while 250 becomes 4000 Hz and 20 becomes 320 Hz.
        const double far = center >= 1000.0 ? center / 16.0 : center * 16.0;
        QVERIFY2(std::abs(magnitudeDb(c, rate, far)) < 1.0,
                 qPrintable(QString::number(magnitudeDb(c, rate, far))));
    }

    void outOfRangeInputsGiveStableOrNeutralFilters_data()
    {
        QTest::addColumn<double>("center");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("bandwidth");
        QTest::addColumn<bool>("neutral");

        // neutral says whether the design must come back as the identity filter; the other rows
        // must still give a stable, finite filter.
        QTest::newRow("above Nyquist") << 30000.0 << 12.0 << 1.0 << false;
        QTest::newRow("just under Nyquist, wide") << 22000.0 << 15.0 << 4.0 << false;
        QTest::newRow("negative centre") << -100.0 << 6.0 << 1.0 << false;
        QTest::newRow("zero bandwidth falls back to Q") << 1000.0 << 6.0 << 0.0 << false;
        QTest::newRow("huge gain") << 1000.0 << 500.0 << 1.0 << false;
        QTest::newRow("NaN gain") << 1000.0 << std::nan("") << 1.0 << true;
        QTest::newRow("NaN centre") << std::nan("") << 6.0 << 1.0 << true;
        QTest::newRow("zero gain") << 1000.0 << 0.0 << 0.3 << true;
    }

    void outOfRangeInputsGiveStableOrNeutralFilters()
    {
        QFETCH(double, center);
        QFETCH(double, gain);
        QFETCH(double, bandwidth);
        QFETCH(bool, neutral);

        // q is 0 in every row, so the zero-bandwidth row gives the design no width at all.
        const BiquadCoefficients c = designPeakingEq(rate, center, gain, bandwidth, 0.0);
        QCOMPARE(c.isIdentity(), neutral);
        // Neutral rows must also pass both checks; the a coefficients are only checked for
        // finiteness through isStable.
        QVERIFY(isStable(c));
        QVERIFY(std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2));
    }

    // The running equaliser: a boosted band raises its tone, another tone passes unchanged, a
    // band limited to one channel leaves the other alone, and a flattened band is exact again.
    void equalizerOnSamples()
    {
        PeakEqualizer eq(rate);
        // The fields run index, bandwidth in octaves, Q, centre, gain in dB, channel, which
        // mirrors the reference design in equalizerMatchesBandByBandFiltering. Channel -1 means
        // both channels and 0 means left; indices 12 and -1 are rejected.
        QVERIFY(eq.setBand({6, 0.3f, 0.0f, 1000.0f, 12.0f, -1}));
        QVERIFY(!eq.setBand({12, 0.3f, 0.0f, 1000.0f, 12.0f, -1}));
        QVERIFY(!eq.setBand({-1, 0.3f, 0.0f, 1000.0f, 12.0f, -1}));
        QCOMPARE(eq.band(6)->gainDb, 12.0f);
        QVERIFY(!eq.band(12));

        auto boosted = sine(1000.0, 0.1, 1.0);
        eq.process(boosted.data(), boosted.size() / 2);
        // The skipped 44100 floats are the first 22050 frames, half a second, so the filter's
        // start-up transient is left out.
        const std::vector<float> settled(boosted.begin() + 44100, boosted.end()); // last half second
        // A sine of amplitude 0.1 has an RMS of 0.1/√2 ≈ 0.0707, so this ratio in dB is the gain
        // actually applied.
        QVERIFY(std::abs(AudioTestKit::toDb(AudioTestKit::rms(settled) / (0.1 / std::sqrt(2.0))) - 12.0) <
                0.5);

        auto low = sine(100.0, 0.1, 1.0);
        // eq still holds its state from the 1 kHz run, and this level is measured over the whole
        // buffer; 100 Hz is more than three octaves from the narrow band.
        eq.process(low.data(), low.size() / 2);
        QVERIFY(std::abs(AudioTestKit::toDb(AudioTestKit::rms(low) / (0.1 / std::sqrt(2.0)))) < 0.5);

        PeakEqualizer leftOnly(rate);
        QVERIFY(leftOnly.setBand({6, 0.3f, 0.0f, 1000.0f, 12.0f, 0}));
        auto tone = sine(1000.0, 0.1, 1.0);
        leftOnly.process(tone.data(), tone.size() / 2);
        // A boost of +12 dB is about ×4, so the filtered left channel must exceed three times the
        // right, which stays at input level.
        QVERIFY(AudioTestKit::rms(tone, 0) > 3.0 * AudioTestKit::rms(tone, 1));

        // A narrow low band rings for long after the sound stops; it comes to rest instead of
        // decaying through denormal numbers, which are very slow to compute with.
        PeakEqualizer narrow(rate);
        QVERIFY(narrow.setBand({0, 0.05f, 0.0f, 20.0f, 12.0f, -1}));
        auto ringing = sine(20.0, 0.5, 0.5);
        // Appends 50 seconds of silence, 2 × 44100 × 50 floats.
        ringing.resize(ringing.size() + 2 * 44100 * 50, 0.0f);
        // The buffer is processed in 10 ms blocks of 441 frames, and the last block is clipped by
        // min.
        for (std::size_t frame = 0; frame < ringing.size() / 2; frame += 441) { // as the output pulls
            narrow.process(ringing.data() + 2 * frame,
                           std::min<std::size_t>(441, ringing.size() / 2 - frame));
        }
        QVERIFY(ringing.back() == 0.0f); // exactly: QCOMPARE would accept any tiny value

        // With its gain set to 0 the band must leave the samples bit-identical, even though eq
        // carries filter state from earlier runs.
        QVERIFY(eq.setBand({6, 0.3f, 0.0f, 1000.0f, 0.0f, -1}));
        const auto original = sine(1000.0, 0.1, 0.1);
        auto flat = original;
        eq.process(flat.data(), flat.size() / 2);
        QVERIFY(flat == original);
    }

    void equalizerMatchesBandByBandFiltering_data()
    {
        QTest::addColumn<QList<float>>("gains");
        QTest::addColumn<QList<int>>("channels");

        const QList<int> both(PeakEqualizer::bands, -1);
        QTest::newRow("rock") << QList<float>{5, 5, 4, 3, 1.5f, -0.5f, -1, 0.5f, 2.5f, 3.5f, 4.5f, 5} << both;
        QTest::newRow("flat bands between") << QList<float>{0, 6, 0, 0, -9, 0, 0, 12, 0, 0, 0, -3} << both;
        // Channel assignments cycle left, right, both across the bands.
        QTest::newRow("one side each") << QList<float>{6, -6, 6, -6, 6, -6, 6, -6, 6, -6, 6, -6}
                                       << QList<int>{0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1, -1};
        QTest::newRow("left only") << QList<float>{5, 5, 4, 3, 1.5f, -0.5f, -1, 0.5f, 2.5f, 3.5f, 4.5f, 5}
                                   << QList<int>(PeakEqualizer::bands, 0);
    }

    // All bands at once, both channels together, give what each band on its own does to each
    // channel in turn; a channel a band leaves alone passes it bit for bit.
    void equalizerMatchesBandByBandFiltering()
    {
        QFETCH(QList<float>, gains);
        QFETCH(QList<int>, channels);

        // These centres are indexed by band up to PeakEqualizer::bands, so the array needs at
        // least that many entries.
        const float centres[] = {20, 32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 20000};
        PeakEqualizer eq(rate);
        std::vector<BiquadCoefficients> reference;
        std::vector<int> referenceChannel;
        for (int band = 0; band < PeakEqualizer::bands; ++band) {
            QVERIFY(eq.setBand({band, 0.3f, 0.0f, centres[band], gains[band], channels[band]}));
            // The reference is the same design kept in double precision, with bandwidth 0.3 and Q
            // 0.
            reference.push_back(designPeakingEq(rate, centres[band], gains[band], 0.3, 0.0));
            referenceChannel.push_back(channels[band]);
        }

        // Different material on each side: a sweep-like mix on the left, a low tone on the right.
        std::vector<float> input = sine(997.0, 0.2, 0.5);
        const std::vector<float> low = sine(61.0, 0.3, 0.5);
        const std::vector<float> high = sine(15000.0, 0.1, 0.5);
        // Even indices are left: the left channel gets 997 Hz plus 15 kHz, and the right channel
        // is replaced by 61 Hz.
        for (std::size_t i = 0; i < input.size(); i += 2) {
            input[i] += high[i];
            input[i + 1] = low[i + 1];
        }

        std::vector<float> processed = input;
        // Blocks of 882 frames, 20 ms each, make the filter state carry across calls.
        for (std::size_t frame = 0; frame < processed.size() / 2; frame += 882) { // as the output pulls
            eq.process(processed.data() + 2 * frame,
                       std::min<std::size_t>(882, processed.size() / 2 - frame));
        }

        for (int ch = 0; ch < 2; ++ch) {
            std::vector<double> expected;
            for (std::size_t i = ch; i < input.size(); i += 2) {
                expected.push_back(input[i]);
            }
            bool untouched = true;
            for (std::size_t band = 0; band < reference.size(); ++band) {
                // Bands at zero gain, and bands restricted to the other channel, are skipped; the
                // rest are cascaded in band order.
                if (reference[band].isIdentity() ||
                    (referenceChannel[band] != -1 && referenceChannel[band] != ch)) {
                    continue;
                }
                untouched = false;
                // Transposed direct form II with state zeroed for each band, so a band's input is
                // the previous band's full output.
                double z1 = 0.0, z2 = 0.0;
                const BiquadCoefficients &c = reference[band];
                for (double &x : expected) {
                    const double y = c.b0 * x + z1;
                    z1 = c.b1 * x - c.a1 * y + z2;
                    z2 = c.b2 * x - c.a2 * y;
                    x = y;
                }
            }
            double worst = 0.0;
            for (std::size_t n = 0; n < expected.size(); ++n) {
                const float got = processed[2 * n + ch];
                // When no band applies to this channel, any difference from the input fails at
                // once.
                if (untouched && got != input[2 * n + ch]) {
                    QFAIL(qPrintable(QStringLiteral("channel %1 changed at frame %2").arg(ch).arg(n)));
                }
                worst = std::max(worst, std::abs(double(got) - expected[n]));
            }
            // A tolerance of 1e-5 covers the rounding gap between the float processing and this
            // double-precision reference.
            QVERIFY2(worst < 1e-5, qPrintable(QStringLiteral("channel %1 off by %2").arg(ch).arg(worst)));
        }
    }

    // Cost of one second of stereo through all 12 bands (run with -iterations N for figures).
    void benchmarkTwelveBands()
    {
        PeakEqualizer eq(rate);
        const float centres[] = {20, 32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 20000};
        for (int band = 0; band < PeakEqualizer::bands; ++band) {
            // Gains alternate between -6 dB and +6 dB across the bands.
            QVERIFY(eq.setBand({band, 0.3f, 0.0f, centres[band], band % 2 ? 6.0f : -6.0f, -1}));
        }
        auto second = sine(440.0, 0.1, 1.0);
        // Every iteration filters the same buffer in place, so later passes run on material that
        // is already filtered.
        QBENCHMARK
        {
            eq.process(second.data(), second.size() / 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestAudioPeakEq)
#include "tst_audiopeakeq.moc"
