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
    float value = 0;
    CoordinateReference reference;

    // Throws "Invalid coordinate: " + text when the text does not match.
    static LayoutCoordinate Parse(const CString& text);
};
