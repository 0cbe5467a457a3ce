#include "layout/parser/TagWidgets.h"

#include "layout/parser/LayoutSyntax.h"

namespace
{
bool Is(const CString& name, const char* expected)
{
    return name.CompareNoCase(expected) == 0;
}
} // namespace

bool TagChkBox::ApplyKindAttribute(const CString& name, const CString& value)
{
    if (!Is(name, "text"))
        return false;
    text = LayoutSyntax::UnescapeText(value);
    return true;
}

bool TagRadio::ApplyKindAttribute(const CString& name, const CString& value)
{
    if (!Is(name, "text"))
        return false;
    text = LayoutSyntax::UnescapeText(value);
    return true;
}

bool TagSlider::ApplyKindAttribute(const CString& name, const CString& value)
{
    CString* const targets[] = {&tickfreq, &lobuddy, &hibuddy, &valuebuddy, &lock, &units};
    const char* const names[] = {"tickfreq", "lobuddy", "hibuddy", "valuebuddy", "lock", "units"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (Is(name, names[i]))
        {
            *targets[i] = value;
            return true;
        }
    return false;
}

bool TagEdit::ApplyKindAttribute(const CString& name, const CString& value)
{
    if (Is(name, "units"))
        units = value;
    else if (Is(name, "offset"))
        offset = value;
    else
        return false;
    return true;
}

bool TagText::ApplyKindAttribute(const CString& name, const CString& value)
{
    if (Is(name, "units"))
        units = value;
    else if (Is(name, "pattern"))
        pattern = value;
    else
        return false;
    return true;
}

bool TagButton::ApplyKindAttribute(const CString& name, const CString& value)
{
    if (Is(name, "action"))
        action = value;
    else if (Is(name, "options"))
        options = value;
    else if (Is(name, "text"))
        text = LayoutSyntax::UnescapeText(value);
    else
        return false;
    return true;
}

bool TagDroplist::ApplyKindAttribute(const CString& name, const CString& value)
{
    // `list` and `listexpr` share one text, as do `values` and `valuesexpr`:
    // the later attribute wins and says whether it is an expression.
    if (Is(name, "list") || Is(name, "listexpr"))
    {
        list = value;
        listIsExpression = Is(name, "listexpr");
    }
    else if (Is(name, "values") || Is(name, "valuesexpr"))
    {
        values = value;
        valuesIsExpression = Is(name, "valuesexpr");
    }
    else if (Is(name, "force"))
        force = !LayoutSyntax::IsNoWord(value);
    else
        return false;
    return true;
}

bool TagPage::ApplyKindAttribute(const CString& name, const CString& value)
{
    if (Is(name, "merge"))
    {
        if (Is(value, "across"))
            merge = kMergeAcross;
        else if (Is(value, "down"))
            merge = kMergeDown;
        else if (Is(value, "no") || Is(value, "none") || Is(value, "false") || Is(value, "off"))
            merge = kMergeNone;
        else
            throw CString("Bad value for <page> merge= option: ") + value;
        return true;
    }
    if (Is(name, "lazy"))
    {
        if (!(Is(value, "no") || Is(value, "false") || Is(value, "off")))
            throw CString("Bad value for <page> lazy= option: ") + value;
        lazy = false;
        return true;
    }
    return false;
}
