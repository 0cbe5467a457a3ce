#include "app/shell/WindowTiling.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
// `total` split into parts of at least `least` each, the rest shared evenly
// (the first parts take the odd pixels); evenly when they do not fit.
std::vector<int> Share(int total, const std::vector<int>& least)
{
    const int count = static_cast<int>(least.size());
    std::vector<int> parts(least.size(), 0);
    const int needed = std::accumulate(least.begin(), least.end(), 0);
    const bool fits = needed <= total;
    const int spare = fits ? total - needed : total;
    for (int i = 0; i < count; ++i)
        parts[static_cast<std::size_t>(i)] =
            (fits ? least[static_cast<std::size_t>(i)] : 0) + spare / count + (i < spare % count ? 1 : 0);
    return parts;
}

// A window's place along one axis of [low, high), wanted at `start`: its
// preferred length cut to what is left from there, but never below `least`
// (nor beyond the whole span), moved back towards `low` as far as it must to
// end inside. Answers the start and the length.
std::pair<int, int> Fit(int start, int preferred, int least, int low, int high)
{
    const int room = high - start;
    const int length = std::min(std::max(least, std::min(preferred, room)), high - low);
    return {std::max(low, std::min(start, high - length)), length};
}

// The cascade in `order`.
std::vector<CascadePlace> Cascade(const QRect& area, const std::vector<QSize>& preferred,
                                  const std::vector<QSize>& minimums, const std::vector<std::size_t>& order,
                                  int step)
{
    std::vector<CascadePlace> places;
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        const std::size_t window = order[i];
        const int offset = static_cast<int>(i) * step;
        const auto [x, width] = Fit(area.left() + offset, preferred[window].width(), minimums[window].width(),
                                    area.left(), area.right() + 1);
        const auto [y, height] = Fit(area.top() + offset, preferred[window].height(),
                                     minimums[window].height(), area.top(), area.bottom() + 1);
        places.push_back({window, QRect(x, y, width, height)});
    }
    return places;
}

// Each window starts at least a step below the one before it, so none
// covers the title bar of one stacked under it.
bool KeepsTitleBars(const std::vector<CascadePlace>& places, int step)
{
    for (std::size_t i = 1; i < places.size(); ++i)
        if (places[i].rect.top() < places[i - 1].rect.top() + step)
            return false;
    return true;
}
} // namespace

std::vector<CascadePlace> CascadePlaces(const QRect& area, const std::vector<QSize>& preferred,
                                        const std::vector<QSize>& minimums, std::size_t active, int step)
{
    const std::size_t n = std::min(preferred.size(), minimums.size());
    if (n == 0 || area.isEmpty())
        return {};
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto activeLast = [&](std::vector<std::size_t> windows)
    {
        if (const auto it = std::find(windows.begin(), windows.end(), active); it != windows.end())
            std::rotate(it, it + 1, windows.end());
        return windows;
    };
    std::vector<std::size_t> tallestFirst = order;
    std::stable_sort(tallestFirst.begin(), tallestFirst.end(),
                     [&](std::size_t a, std::size_t b)
                     { return minimums[a].height() > minimums[b].height(); });
    // Where no order keeps every title bar in sight, the first: the active
    // window on top, each one at least its minimum, inside the area.
    const std::vector<std::size_t> orders[] = {activeLast(order), activeLast(tallestFirst), tallestFirst};
    for (const std::vector<std::size_t>& candidate : orders)
        if (std::vector<CascadePlace> places = Cascade(area, preferred, minimums, candidate, step);
            KeepsTitleBars(places, step))
            return places;
    return Cascade(area, preferred, minimums, orders[0], step);
}

std::vector<QRect> TileRects(const QRect& area, const std::vector<QSize>& minimums)
{
    const int n = static_cast<int>(minimums.size());
    std::vector<QRect> rects;
    if (n == 0 || area.isEmpty())
        return rects;
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    const int rows = (n + columns - 1) / columns;

    std::vector<int> rowLeast(static_cast<std::size_t>(rows), 0);
    for (int i = 0; i < n; ++i)
        rowLeast[static_cast<std::size_t>(i / columns)] =
            std::max(rowLeast[static_cast<std::size_t>(i / columns)], minimums[static_cast<std::size_t>(i)].height());
    const std::vector<int> heights = Share(area.height(), rowLeast);

    int top = area.top();
    for (int row = 0; row < rows; ++row)
    {
        const int first = row * columns;
        const int last = std::min(n, first + columns);
        std::vector<int> least;
        for (int i = first; i < last; ++i)
            least.push_back(minimums[static_cast<std::size_t>(i)].width());
        const std::vector<int> widths = Share(area.width(), least);
        int left = area.left();
        for (int i = first; i < last; ++i)
        {
            const int width = widths[static_cast<std::size_t>(i - first)];
            rects.emplace_back(left, top, width, heights[static_cast<std::size_t>(row)]);
            left += width;
        }
        top += heights[static_cast<std::size_t>(row)];
    }
    return rects;
}
