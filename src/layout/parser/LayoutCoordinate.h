#pragma once

#include "platform/CString.h"

// What an x or y is measured from: the previous control's rectangle, or that
// of an enclosing element some parent levels up, and which of its edges.
struct CoordinateReference
{
    enum Edge
    {
        kNone = -1,
        kTop = 0,
        kLeft = 1,
        kBottom = 2,
        kRight = 3,
        kWidth = 4,
        kHeight = 5,
    };

    int parentLevels = 0;
    int edge = kNone;
    bool negate = false;

    friend bool operator==(const CoordinateReference&, const CoordinateReference&) = default;
};

// A parsed x or y attribute: "12", "r+4", "pl+10", "b", "t-3".
struct LayoutCoordinate
{
    // The largest distance an x, y, width or height may give, in pixels:
    // far beyond any screen, and a long chain of them still fits an int.
    static constexpr float kMaxDistance = 100000.0f;

    float value = 0;
    CoordinateReference reference;

    // Throws "Invalid coordinate: " + text when the text does not match or
    // its number is beyond kMaxDistance.
    static LayoutCoordinate Parse(const CString& text);
    // A width or height: the number the text starts with (0 when none);
    // throws "Invalid size: " + text when it is beyond kMaxDistance.
    static float ParseSize(const CString& text);
};
