#include "app/shell/WindowTiling.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
// `total` split into parts of at least `least` each, the rest shared evenly
// (the first parts take the odd pixels). Only called where they fit.
std::vector<int> Share(int total, const std::vector<int>& least)
{
    const int count = static_cast<int>(least.size());
    std::vector<int> parts(least.size(), 0);
    const int spare = total - std::accumulate(least.begin(), least.end(), 0);
    for (int i = 0; i < count; ++i)
        parts[static_cast<std::size_t>(i)] =
            least[static_cast<std::size_t>(i)] + spare / count + (i < spare % count ? 1 : 0);
    return parts;
}

// A window's start along one axis of [low, high), wanted at `start`: moved
// back towards `low` as far as it must to end inside, never before `low`.
int Fit(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

// The windows in the order they were opened, the active one (if any) moved
// to the front or to the end.
std::vector<std::size_t> ActiveFirst(std::size_t count, std::size_t active)
{
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (active < count)
        std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(active),
                    order.begin() + static_cast<std::ptrdiff_t>(active) + 1);
    return order;
}

std::vector<std::size_t> ActiveLast(std::size_t count, std::size_t active)
{
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (active < count)
        std::rotate(order.begin() + static_cast<std::ptrdiff_t>(active),
                    order.begin() + static_cast<std::ptrdiff_t>(active) + 1, order.end());
    return order;
}

// `order` in rows of `columns`: the windows' places where every one fits at
// its size, else nothing.
std::vector<QRect> Grid(const QRect& area, const std::vector<QSize>& needs,
                        const std::vector<std::size_t>& order, std::size_t columns)
{
    const std::size_t n = order.size();
    const std::size_t rows = (n + columns - 1) / columns;
    std::vector<int> rowNeeds(rows, 0);
    for (std::size_t i = 0; i < n; ++i)
        rowNeeds[i / columns] = std::max(rowNeeds[i / columns], needs[order[i]].height());
    if (std::accumulate(rowNeeds.begin(), rowNeeds.end(), 0) > area.height())
        return {};
    const std::vector<int> heights = Share(area.height(), rowNeeds);
    std::vector<QRect> rects;
    int top = area.top();
    for (std::size_t row = 0; row < rows; ++row)
    {
        const std::size_t first = row * columns;
        const std::size_t last = std::min(n, first + columns);
        std::vector<int> widthNeeds;
        for (std::size_t i = first; i < last; ++i)
            widthNeeds.push_back(needs[order[i]].width());
        if (std::accumulate(widthNeeds.begin(), widthNeeds.end(), 0) > area.width())
            return {};
        const std::vector<int> widths = Share(area.width(), widthNeeds);
        int left = area.left();
        for (std::size_t i = first; i < last; ++i)
        {
            const int width = widths[i - first];
            rects.emplace_back(left, top, width, heights[row]);
            left += width;
        }
        top += heights[row];
    }
    return rects;
}

// The cascade in `order`: each window a step further than the one before,
// moved back as far as it must to end inside the area.
std::vector<ArrangedPlace> Cascade(const QRect& area, const std::vector<QSize>& needs,
                                   const std::vector<std::size_t>& order, int step)
{
    std::vector<ArrangedPlace> places;
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        const QSize size = needs[order[i]];
        const int offset = static_cast<int>(i) * step;
        const int x = Fit(area.left() + offset, size.width(), area.left(), area.right() + 1);
        const int y = Fit(area.top() + offset, size.height(), area.top(), area.bottom() + 1);
        places.push_back({order[i], QRect(QPoint(x, y), size)});
    }
    return places;
}

// Each window starts at least a step below the one before it, so none
// covers the title bar of one stacked under it.
bool KeepsTitleBars(const std::vector<ArrangedPlace>& places, int step)
{
    for (std::size_t i = 1; i < places.size(); ++i)
        if (places[i].rect.top() < places[i - 1].rect.top() + step)
            return false;
    return true;
}
} // namespace

std::vector<ArrangedPlace> TilePlaces(const QRect& area, const std::vector<QSize>& needs, std::size_t active)
{
    const std::size_t n = needs.size();
    if (n == 0 || area.isEmpty())
        return {};
    const std::vector<std::size_t> order = ActiveFirst(n, active);

    // The near-square grid, then the others from one row on.
    std::vector<std::size_t> columnCounts{
        static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))))};
    for (std::size_t rows = 1; rows <= n; ++rows)
        if (const std::size_t columns = (n + rows - 1) / rows;
            std::find(columnCounts.begin(), columnCounts.end(), columns) == columnCounts.end())
            columnCounts.push_back(columns);
    for (const std::size_t columns : columnCounts)
        if (const std::vector<QRect> rects = Grid(area, needs, order, columns); !rects.empty())
        {
            // Side by side, none covers another; the active one goes last
            // all the same.
            std::vector<ArrangedPlace> places;
            for (std::size_t i = n; i-- > 0;)
                places.push_back({order[i], rects[i]});
            return places;
        }

    return {};
}

std::vector<ArrangedPlace> CascadePlaces(const QRect& area, const std::vector<QSize>& needs,
                                         std::size_t active, int step)
{
    const std::size_t n = needs.size();
    if (n == 0 || area.isEmpty())
        return {};
    const std::vector<std::size_t> activeLast = ActiveLast(n, active);
    std::vector<std::size_t> othersTallestFirst = activeLast;
    std::stable_sort(othersTallestFirst.begin(), othersTallestFirst.end() - (active < n ? 1 : 0),
                     [&](std::size_t a, std::size_t b) { return needs[a].height() > needs[b].height(); });
    for (const std::vector<std::size_t>& order : {activeLast, othersTallestFirst})
        if (std::vector<ArrangedPlace> places = Cascade(area, needs, order, step);
            KeepsTitleBars(places, step))
            return places;

    // Too short for a true cascade. The last window (the active one) goes
    // into the bottom right corner, so more of the title bars under it show
    // above it and to its left.
    std::vector<ArrangedPlace> places = Cascade(area, needs, activeLast, step);
    if (active < n)
    {
        QRect& last = places.back().rect;
        last.moveTo(Fit(area.right() + 1, last.width(), area.left(), area.right() + 1),
                    Fit(area.bottom() + 1, last.height(), area.top(), area.bottom() + 1));
    }
    return places;
}
