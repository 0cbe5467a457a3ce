#include "layout/parser/TagWidget.h"

#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/TagDflt.h"
#include "layout/parser/TagUI.h"

namespace
{
float ParseSize(const CString& text)
{
    if (text.CompareNoCase("auto") == 0)
        return TagWidget::kAuto;
    return LayoutCoordinate::ParseSize(text);
}

TagWidget* SearchBelow(const Tag& start, const CString& id, const TagWidget* skip)
{
    TagPosition position = start.GetFirstChildPosition();
    while (Tag* child = start.GetNextChild(position))
    {
        auto* element = dynamic_cast<TagWidget*>(child);
        if (!element)
            continue;
        if (element != skip && element->id.CompareNoCase(id) == 0)
            return element;
        if (TagWidget* found = SearchBelow(*element, id, skip))
            return found;
    }
    return nullptr;
}
} // namespace

TagUI* TagWidget::FindUI() const
{
    for (Tag* parent = GetParent(); parent; parent = parent->GetParent())
        if (auto* ui = dynamic_cast<TagUI*>(parent))
            return ui;
    return nullptr;
}

CString TagWidget::ResolveFontSpec(const CString& text) const
{
    const TagUI* ui = FindUI();
    return LayoutSyntax::MergeFontSpec(text, ui ? ui->GetDefaultFontSpec(GetKind()) : CString());
}

TagWidget* TagWidget::FindWidgetById(const CString& wanted) const
{
    const Tag* start = this;
    if (GetKind() != WidgetKind::kPage)
        start = GetParent();
    return start ? SearchBelow(*start, wanted, this) : nullptr;
}

void TagWidget::ApplyAttribute(const CString& name, const CString& text)
{
    using namespace LayoutSyntax;
    if (name.CompareNoCase("id") == 0)
        id = text;
    else if (name.CompareNoCase("x") == 0 || name.CompareNoCase("y") == 0)
    {
        const LayoutCoordinate coordinate = LayoutCoordinate::Parse(text);
        const bool isX = name.CompareNoCase("x") == 0;
        (isX ? x : y) = coordinate.value;
        (isX ? xReference : yReference) = coordinate.reference;
    }
    else if (name.CompareNoCase("width") == 0)
        width = ParseSize(text);
    else if (name.CompareNoCase("height") == 0)
        height = ParseSize(text);
    else if (name.CompareNoCase("style") == 0)
        styleText = text;
    else if (name.CompareNoCase("value") == 0)
        value = UnescapeText(text);
    else if (name.CompareNoCase("hi") == 0)
        hi = text;
    else if (name.CompareNoCase("lo") == 0)
        lo = text;
    else if (name.CompareNoCase("format") == 0)
        format = ParseValueFormat(text);
    else if (name.CompareNoCase("font") == 0)
        fontSpec = ResolveFontSpec(text);
    else if (name.CompareNoCase("disable") == 0)
        disable = text;
    else if (name.CompareNoCase("tip") == 0)
        tip = UnescapeText(text);
    else if (!ApplyKindAttribute(name, text))
        throw CString("Unrecognized attribute: ") + name;
}

bool TagWidget::ApplyKindAttribute(const CString&, const CString&)
{
    return false;
}
