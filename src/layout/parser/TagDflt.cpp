#include "layout/parser/TagDflt.h"

#include "layout/parser/LayoutCoordinate.h"
#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/WidgetKind.h"

namespace
{
int ParseKind(const CString& text)
{
    static constexpr struct
    {
        const char* name;
        int kind;
    } kKinds[] = {
        {"checkbox", WidgetKind::kCheckBox}, {"radio", WidgetKind::kRadio},       {"slider", WidgetKind::kSlider},
        {"edit", WidgetKind::kEdit},         {"text", WidgetKind::kText},         {"button", WidgetKind::kButton},
        {"droplist", WidgetKind::kDroplist}, {"groupbox", WidgetKind::kGroupBox}, {"rule", WidgetKind::kRule},
        {"progress", WidgetKind::kProgress},
    };
    for (const auto& entry : kKinds)
        if (text.CompareNoCase(entry.name) == 0)
            return entry.kind;
    throw CString("Bad value for type= option: ") + text;
}
} // namespace

void TagDflt::ApplyAttribute(const CString& name, const CString& text)
{
    using namespace LayoutSyntax;
    if (name.CompareNoCase("type") == 0)
    {
        kind = ParseKind(text);
        const std::vector<CString> pending = std::move(m_pendingStyles);
        m_pendingStyles.clear();
        for (const CString& styleText : pending)
            ParseStyle(kind, styleText, style, extendedStyle);
    }
    else if (name.CompareNoCase("height") == 0)
        height = LayoutCoordinate::ParseSize(text);
    else if (name.CompareNoCase("width") == 0)
        width = LayoutCoordinate::ParseSize(text);
    else if (name.CompareNoCase("style") == 0)
    {
        if (kind == -1)
            m_pendingStyles.push_back(text);
        else
            ParseStyle(kind, text, style, extendedStyle);
    }
    else if (name.CompareNoCase("value") == 0)
        value = UnescapeText(text);
    else if (name.CompareNoCase("hi") == 0)
        hi = text;
    else if (name.CompareNoCase("lo") == 0)
        lo = text;
    else if (name.CompareNoCase("format") == 0)
        format = ParseValueFormat(text);
    else if (name.CompareNoCase("font") == 0)
        fontText = text;
    else if (name.CompareNoCase("disable") == 0)
        disable = text;
    else
        throw CString("Unrecognized default attribute: ") + name;
}
