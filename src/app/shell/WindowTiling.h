#pragma once

#include <QRect>
#include <QSize>

#include <cstddef>
#include <vector>

// Where Window > Tile and Cascade put the work area's windows. Each window
// keeps at least the size it needs to show its content (`needs`, one per
// window in the order they were opened); where the area cannot hold them at
// that size they overlap, and a window larger than the area itself starts at
// the area's edge and reaches past it (the area scrolls to the rest). The
// places come in stacking order, bottom to top; `active` may be past the end
// (no window active).
struct ArrangedPlace
{
    std::size_t window; // the index into the sizes given
    QRect rect;
};

// Tile: the active window first, then the others, in rows of a grid. The
// near-square grid (as many columns as the square root of the count, rounded
// up; the last row may hold fewer) is taken where every window fits it at
// its size, else the grid with the fewest rows that does; what is left of
// the area is shared out evenly. Nothing where no grid holds them side by
// side (the caller cascades them then: overlapping, their title bars in
// sight as far as the area allows, the active one on top).
std::vector<ArrangedPlace> TilePlaces(const QRect& area, const std::vector<QSize>& needs, std::size_t active);

// Cascade: each window one step (a title bar's height) right of and below
// the one before, stacked in that order, so each title bar stays in sight
// below the windows cascaded after it; the active window goes last, on top.
// Where the area is too short for that order (a window would have to move up
// over the title bar of the one before), the others go tallest first. Where
// that is still too short, the windows keep their places in the first order,
// and the active one still goes on top, whole, into the area's bottom right
// corner, leaving as much as it can of the other title bars in sight.
std::vector<ArrangedPlace> CascadePlaces(const QRect& area, const std::vector<QSize>& needs,
                                         std::size_t active, int step);
