/*
 * Converts between band positions, thumb locations, detents and gains in dB for one equaliser
 * band. track sets the geometry that positionAt and thumbCentre invert against each other, and
 * gainAt underlies both keyStep and gainLabel.
 */
#include "ui/player/models/equalizerbandrules.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace EqualizerBand {

namespace {

// Integer division rounding towards negative infinity.
qint64 floorDivide(qint64 numerator, qint64 denominator)
{
    const qint64 quotient = numerator / denominator;
    // C++ truncates towards zero, so -7 / 2 gives -3; here the remainder is non-zero and the signs
    // differ, so the result is -4.
    return (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) ? quotient - 1 : quotient;
}

} // namespace

Track track(double height, int lines)
{
    Track result;
    // With no lines or no height the track stays all zero, a length the callers treat as too
    // small.
    if (lines < 1 || height <= 0)
        return result;
    result.step = height / lines;
    result.top = result.step;
    result.bottom = height - result.step;
    return result;
}

double positionAt(double y, double height, int lines)
{
    const Track line = track(height, lines);
    if (line.length() <= 0)
        return 0.5;
    const double clamped = std::clamp(y, line.top, line.bottom);
    return 1.0 - (clamped - line.top) / line.length();
}

double thumbCentre(double position, double height, int lines)
{
    const Track line = track(height, lines);
    if (line.length() <= 0)
        return height / 2;
    return line.top + line.length() * (1.0 - position);
}

double snapped(double position)
{
    return (position > 0.45 && position < 0.55) ? 0.5 : position;
}

double keyStep(double position, int direction)
{
    // A hair of tolerance, so a position that stands for a whole decibel counts as on it.
    constexpr double tolerance = 1e-9;
    const double gain = gainAt(position);
    // Going up from +2 dB or from +2.4 dB both give 3; going down from +2.4 gives 2. The gain maps
    // back as gain / 30 + 0.5, so +3 dB becomes 0.6.
    const double next = direction > 0 ? std::floor(gain + tolerance) + 1 : std::ceil(gain - tolerance) - 1;
    return std::clamp(next, -15.0, 15.0) / 30.0 + 0.5;
}

int detent(double position, int lines)
{
    const int intervals = std::max(0, lines - 1);
    // With 12 lines there are 11 intervals; position 0.5 gives 5.5, which lround takes to 6.
    return static_cast<int>(std::lround(position * intervals));
}

bool crossesDetent(double from, double to, int lines)
{
    return detent(from, lines) != detent(to, lines);
}

QList<TickLine> tickLines(double width, double height, int lines)
{
    QList<TickLine> result;
    const Track line = track(height, lines);
    for (int i = 1; i < lines; ++i) {
        const double y = i * line.step;
        const bool middle = y == height / 2;
        result.append({y, middle ? 0.0 : 0.15 * width, middle ? width : 0.85 * width});
    }
    return result;
}

double gainAt(double position)
{
    return (position - 0.5) * 30.0;
}

QString gainLabel(double position, const QLocale &locale)
{
    // A gain of 2.5 dB comes back from its position as 2.5000000000000004: taken to the
    // micro-decibel first, that noise is gone before the rounding up to tenths.
    const qint64 microDecibels = qRound64(gainAt(position) * 1e6);
    // Negating before and after the floor division rounds upwards: 2,620,000 micro-dB gives 27
    // tenths, -2,190,000 gives -21.
    const qint64 tenths = -floorDivide(-microDecibels, 100'000);
    if (tenths == 0)
        return locale.toString(0);
    const bool whole = tenths % 10 == 0;
    const QString digits = locale.toString(static_cast<double>(tenths) / 10.0, 'f', whole ? 0 : 1);
    // Negative values already carry the locale's minus sign from toString.
    return tenths > 0 ? locale.positiveSign() + digits : digits;
}

} // namespace EqualizerBand
