#pragma once

#include <QList>
#include <QLocale>
#include <QString>

// The rules of one band control of the equaliser: where a tap or a drag puts the thumb, how a
// position near the middle is pulled onto it, which detent a position lies in, where the tick
// lines are drawn, and the gain label of a position. Positions run from 0 (bottom, -15 dB) over
// 0.5 (0 dB) to 1 (top, +15 dB); locations are in the control's own points, y growing downwards.
namespace EqualizerBand {

// Steps of the track of every band control on the equaliser screen.
inline constexpr int steps = 12;

// The track of a control `height` points tall: one step is height / lines; the track runs from
// one step below the top (position 1) to one step above the bottom (position 0).
struct Track
{
    double step = 0;
    double top = 0;
    double bottom = 0;
    double length() const { return bottom - top; }
};
Track track(double height, int lines = steps);

// The position for a location on the track; above the track gives 1, below it 0. A control too
// small for a track (fewer than 3 steps, or no height) gives the middle.
double positionAt(double y, double height, int lines = steps);
// Where the thumb's centre lies for `position`.
double thumbCentre(double position, double height, int lines = steps);

// A tap stores its position pulled onto the middle when it lies strictly between 0.45 and 0.55;
// a drag leaves its positions as they are until it ends, when the same pull applies.
double snapped(double position);

// A keyboard step: the position of the next whole decibel above (direction > 0) or below the
// position's gain, within -15 to +15 dB.
double keyStep(double position, int direction);

// The detent of a position: position × (lines − 1), rounded to the nearest whole number with
// halves away from zero; the middle (0.5) is the boundary between detents 5 and 6.
int detent(double position, int lines = steps);
// Whether a change from `from` to `to` moves into another detent (which gives feedback).
bool crossesDetent(double from, double to, int lines = steps);

// One horizontal tick line: the line through the middle spans the full width, the others run
// from 15 % to 85 % of it.
struct TickLine
{
    double y = 0;
    double left = 0;
    double right = 0;
};
// The lines at y = i × step for i = 1 … lines − 1.
QList<TickLine> tickLines(double width, double height, int lines = steps);

// The gain of a position in dB: (position − 0.5) × 30.
double gainAt(double position);
// The gain label of a position: the gain rounded upwards (towards positive infinity) to a tenth
// of a decibel, in `locale`'s digits, with a sign on every value but zero and whole numbers
// without decimals ("+2.7" for 2.62, "-2.1" for -2.19, "+7" for 6.92, "0", "+15"). The
// position's binary noise is removed first, so 2.5 dB does not turn into "+2.6".
QString gainLabel(double position, const QLocale &locale = QLocale());

} // namespace EqualizerBand
