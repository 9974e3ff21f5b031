#include "app/shell/popoverplacement.h"

#include <algorithm>

namespace {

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
