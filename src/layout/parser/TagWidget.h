#pragma once

#include "layout/parser/LayoutCoordinate.h"
#include "layout/parser/LayoutTag.h"
#include "layout/parser/WidgetKind.h"

#include <QRect>

class IWidget;
class QFont;
class TagUI;

// The common base of the widget and page elements: the attributes every
// widget element accepts, in their parsed form. Sizes and positions are in
// 96-dpi units until the page is built; -1 is unset, -2 "auto".
class TagWidget : public LayoutTag
{
public:
    static constexpr float kUnset = -1.0f;
    static constexpr float kAuto = -2.0f;

    using LayoutTag::LayoutTag;

    virtual int GetKind() const = 0;

    // The enclosing `ui` element, found through the parents; null when the
    // element is not (yet) inside one.
    TagUI* FindUI() const;
    // The element's `font` text resolved against the kind's default font.
    CString ResolveFontSpec(const CString& text) const;
    // The first widget element below the searching one's page (or parent)
    // whose id matches without regard to case, depth first in document
    // order, the searching element itself skipped; null when none.
    TagWidget* FindWidgetById(const CString& id) const;

    // Once the page is built: the pixel rectangle, each edge rounded by
    // adding 0.5 and truncating toward zero.
    QRect GetRect() const;
    // Moves the element by (dx, dy) and the controls of all its widget
    // descendants with it, within their parents; the descendants' own
    // positions stay as they are.
    void Offset(int dx, int dy);

    float x = kUnset;
    float y = kUnset;
    CoordinateReference xReference;
    CoordinateReference yReference;
    float height = kUnset;
    float width = kUnset;
    CString styleText;
    int style = -1;
    int extendedStyle = -1;
    CString value;
    CString hi;
    CString lo;
    int format = -1;
    CString fontSpec; // resolved; named through the page's font cache when built
    CString id;
    IWidget* widget = nullptr; // owned by the window that shows the page
    const QFont* font = nullptr; // the control's font, owned by that window too
    CString disable;
    CString tip;

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;
    // The kind's own attributes; false when the name is not one of them.
    virtual bool ApplyKindAttribute(const CString& name, const CString& value);
};
