#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// Where the popover of `size` stands for a click at `anchor` on a screen whose free area is
// `screen`: centred on the anchor horizontally, below it when the anchor is in the top half of the
// screen (a panel at the top), above it in the bottom half, and moved inside the screen where it
// would stick out. A popover larger than the screen keeps its top left corner on the screen.
QRect popoverGeometry(QPoint anchor, QSize size, QRect screen);

// The anchor of a popover opened without a click on the status item (the item's menu, a second
// start): the item's place at its last activation, so it opens where a click would open it. Before
// any activation, the panel's edge: the side where the screen's work area leaves the widest gap to
// the whole screen (the room the panel keeps for itself), at the end of it where trays sit (the
// right end of a panel at the top or bottom, the top end of one at a side). Without a gap, the top
// right corner of the work area.
QPoint popoverAnchor(std::optional<QPoint> lastActivation, QRect screen, QRect workArea);
