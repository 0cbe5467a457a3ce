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
} // namespace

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
