#pragma once

#include <QRect>
#include <QSize>

#include <vector>

// Window > Tile: the places of the work area's windows side by side, in rows
// of a near-square grid (as many columns as the square root of the count,
// rounded up; the last row may hold fewer). Within a row each window gets at
// least its minimum width and the row at least the tallest minimum height of
// its windows; what is left of the area is shared out evenly. Where the
// minimums do not fit, the row or column is shared out evenly instead, and
// the caller keeps each window at its minimum (the windows then overlap).
std::vector<QRect> TileRects(const QRect& area, const std::vector<QSize>& minimums);
