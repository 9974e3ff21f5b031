#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the popover of `size` stands for a click at `anchor` on a screen whose free area is
// `screen`: centred on the anchor horizontally, below it when the anchor is in the top half of the
// screen (a panel at the top), above it in the bottom half, and moved inside the screen where it
// would stick out. A popover larger than the screen keeps its top left corner on the screen.
QRect popoverGeometry(QPoint anchor, QSize size, QRect screen);
