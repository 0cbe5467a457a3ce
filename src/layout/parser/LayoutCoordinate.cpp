#include "layout/parser/LayoutCoordinate.h"

#include "platform/Numbers.h"
#include "values/RegExp.h"
#include "values/RegExpMatchContext.h"

#include <cmath>

namespace
{
// Groups: parent levels (the p's), edge letter, sign, number. A sign is only
// read after an edge letter, so "-5" is no coordinate while "l-5" is.
const RegExp& CoordinatePattern()
{
    static const RegExp pattern = [] {
        RegExp compiled;
        compiled.Parse("^\\b*({p*} *{[tlbrwh]} *{[-+]}?)? *{\\z(.\\z)?}?\\b*$");
        return compiled;
    }();
    return pattern;
}
} // namespace

LayoutCoordinate LayoutCoordinate::Parse(const CString& text)
{
    RegExpMatchContext match;
    if (!CoordinatePattern().Match(text, &match))
        throw CString("Invalid coordinate: ") + text;
    LayoutCoordinate coordinate;
    coordinate.reference.parentLevels = match.GetGroupText(0).GetLength();
    const CString edge = match.GetGroupText(1);
    if (!edge.IsEmpty())
        coordinate.reference.edge = CString("tlbrwh").Find(edge[0]);
    coordinate.reference.negate = match.GetGroupText(2) == "-";
    const CString number = match.GetGroupText(3);
    const double value = number.IsEmpty() ? 0.0 : zyn::StrToD(number);
    if (!(value <= kMaxDistance))
        throw CString("Invalid coordinate: ") + text;
    coordinate.value = static_cast<float>(value);
    return coordinate;
}

float LayoutCoordinate::ParseSize(const CString& text)
{
    const double size = zyn::StrToD(text);
    if (!(std::fabs(size) <= kMaxDistance))
        throw CString("Invalid size: ") + text;
    return static_cast<float>(size);
}
