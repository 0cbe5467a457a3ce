#pragma once

#include <QRect>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QWidget;

// A window's saved placement: the 44-byte record stored under
// "Settings"/"MainWindow" (eleven little-endian 32-bit integers: length,
// flags, show state, minimised position x/y, maximised position x/y, normal
// rectangle left/top/right/bottom), so stored settings keep their form.
struct WindowPlacement
{
    static constexpr std::size_t kSize = 44;
    // Show states.
    static constexpr std::int32_t kShowNormal = 1;
    static constexpr std::int32_t kShowMinimized = 2;
    static constexpr std::int32_t kShowMaximized = 3;

    std::int32_t length = static_cast<std::int32_t>(kSize);
    std::int32_t flags = 0;
    std::int32_t showCmd = kShowNormal;
    std::int32_t minX = -1;
    std::int32_t minY = -1;
    std::int32_t maxX = -1;
    std::int32_t maxY = -1;
    // The normal rectangle, right and bottom exclusive.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    QRect NormalRect() const { return QRect(left, top, right - left, bottom - top); }
    void SetNormalRect(const QRect& rect);

    std::array<std::uint8_t, kSize> ToBytes() const;
    // Empty unless the data is exactly 44 bytes.
    static std::optional<WindowPlacement> FromBytes(const std::vector<std::uint8_t>& data);

    // The placement of a top-level window now.
    static WindowPlacement Of(const QWidget& window);

    // The normal rectangle clipped to `workArea`: left and top raised, right
    // and bottom lowered; never moved. May come out empty.
    static QRect ClipToWorkArea(const QRect& normal, const QRect& workArea);
};
