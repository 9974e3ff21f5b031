/*
 * popoverAnchor picks the point the popover opens at, and popoverGeometry centres the window on
 * it, flips it above or below by screen half, then clamps each axis into the screen through
 * clampedStart.
 */
#include "app/shell/popoverplacement.h"

#include <algorithm>

namespace {

// Start 950, length 100, area 0 to 1000: lastStart is 900, giving 900; a length past the area
// makes lastStart fall below areaStart, and max keeps areaStart.
int clampedStart(int start, int length, int areaStart, int areaLength)
{
    const int lastStart = areaStart + areaLength - length;
    return std::max(areaStart, std::min(start, lastStart));
}

} // namespace

QRect popoverGeometry(QPoint anchor, QSize size, QRect screen)
{
    const bool anchorInTopHalf = anchor.y() < screen.top() + screen.height() / 2;
    const int top = anchorInTopHalf ? anchor.y() : anchor.y() - size.height();
    const int left = anchor.x() - size.width() / 2;
    return {clampedStart(left, size.width(), screen.left(), screen.width()),
            clampedStart(top, size.height(), screen.top(), screen.height()), size.width(), size.height()};
}

QPoint popoverAnchor(std::optional<QPoint> lastActivation, QRect screen, QRect workArea)
{
    if (lastActivation)
        return *lastActivation;
    const int top = workArea.top() - screen.top();
    const int bottom = screen.bottom() - workArea.bottom();
    const int left = workArea.left() - screen.left();
    const int right = screen.right() - workArea.right();
    // Ties resolve top, then bottom, then left; std::min(top, 1) sets the anchor one pixel above a
    // top gap, or on the edge when top is 0.
    const int widest = std::max({top, bottom, left, right});
    // Just outside the work area, on the panel, as the pointer is on a click on the item.
    if (widest <= 0 || widest == top)
        return {workArea.right(), workArea.top() - std::min(top, 1)};
    if (widest == bottom)
        return {workArea.right(), workArea.bottom() + 1};
    if (widest == left)
        return {workArea.left() - 1, workArea.top()};
    return {workArea.right() + 1, workArea.top()};
}
