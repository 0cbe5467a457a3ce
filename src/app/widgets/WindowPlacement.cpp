#include "app/widgets/WindowPlacement.h"

#include <QWidget>

#include <algorithm>

void WindowPlacement::SetNormalRect(const QRect& rect)
{
    left = rect.left();
    top = rect.top();
    right = rect.left() + rect.width();
    bottom = rect.top() + rect.height();
}

std::array<std::uint8_t, WindowPlacement::kSize> WindowPlacement::ToBytes() const
{
    const std::int32_t fields[11] = {length, flags, showCmd, minX,  minY,  maxX,
                                     maxY,   left,  top,     right, bottom};
    std::array<std::uint8_t, kSize> bytes{};
    for (int i = 0; i < 11; ++i)
    {
        const auto value = static_cast<std::uint32_t>(fields[i]);
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
    return bytes;
}

std::optional<WindowPlacement> WindowPlacement::FromBytes(const std::vector<std::uint8_t>& data)
{
    if (data.size() != kSize)
        return std::nullopt;
    std::int32_t fields[11];
    for (int i = 0; i < 11; ++i)
    {
        std::uint32_t value = 0;
        for (int b = 0; b < 4; ++b)
            value |= static_cast<std::uint32_t>(data[i * 4 + b]) << (8 * b);
        fields[i] = static_cast<std::int32_t>(value);
    }
    WindowPlacement p;
    p.length = fields[0];
    p.flags = fields[1];
    p.showCmd = fields[2];
    p.minX = fields[3];
    p.minY = fields[4];
    p.maxX = fields[5];
    p.maxY = fields[6];
    p.left = fields[7];
    p.top = fields[8];
    p.right = fields[9];
    p.bottom = fields[10];
    return p;
}

WindowPlacement WindowPlacement::Of(const QWidget& window)
{
    WindowPlacement p;
    if (window.isMinimized())
        p.showCmd = kShowMinimized;
    else if (window.isMaximized())
        p.showCmd = kShowMaximized;
    // The normal rectangle is the frame's outer rectangle when not maximised
    // or minimised; otherwise the size it comes back to.
    const QRect normal =
        (window.isMaximized() || window.isMinimized()) ? window.normalGeometry() : window.geometry();
    p.SetNormalRect(normal);
    return p;
}

QRect WindowPlacement::ClipToWorkArea(const QRect& normal, const QRect& workArea)
{
    const int l = std::max(normal.left(), workArea.left());
    const int t = std::max(normal.top(), workArea.top());
    const int r = std::min(normal.left() + normal.width(), workArea.left() + workArea.width());
    const int b = std::min(normal.top() + normal.height(), workArea.top() + workArea.height());
    return QRect(l, t, r - l, b - t);
}
