#pragma once

#include <QRect>
#include <QSize>

#include <cstddef>
#include <vector>

// Window > Tile: the places of the work area's windows side by side, in rows
// of a near-square grid (as many columns as the square root of the count,
// rounded up; the last row may hold fewer). Within a row each window gets at
// least its minimum width and the row at least the tallest minimum height of
// its windows; what is left of the area is shared out evenly. Where the
// minimums do not fit, the row or column is shared out evenly instead, and
// the caller keeps each window at its minimum (the windows then overlap).
std::vector<QRect> TileRects(const QRect& area, const std::vector<QSize>& minimums);

// Window > Cascade: each window one step (a title bar's height) right of and
// below the one before, at its preferred size where the area has room, at
// least its minimum, inside the area. The windows are stacked in that order,
// so each title bar stays in sight below the windows cascaded after it: the
// active window goes last (on top); where the area is too short for that
// order (a window would have to move up over the title bar of the one
// before), the others go tallest minimum first, then, where that is still too
// short, every window tallest minimum first. Where no order fits, the windows
// keep their minimum and overlap.
struct CascadePlace
{
    std::size_t window; // the index into the sizes given
    QRect rect;
};
// The places in stacking order, bottom to top; `active` may be past the end
// (no window active).
std::vector<CascadePlace> CascadePlaces(const QRect& area, const std::vector<QSize>& preferred,
                                        const std::vector<QSize>& minimums, std::size_t active, int step);
