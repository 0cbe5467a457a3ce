#include "layout/parser/TagUI.h"

#include "layout/parser/TagDflt.h"
#include "layout/parser/TagWidgets.h"

TagPage* TagUI::GetNextPage(TagPosition& position) const
{
    while (Tag* child = GetNextChild(position))
        if (child->GetName().CompareNoCase("page") == 0)
            if (auto* page = dynamic_cast<TagPage*>(child))
                return page;
    return nullptr;
}

TagDflt* TagUI::FindDefault(int kind) const
{
    TagPosition position = GetFirstChildPosition();
    while (Tag* child = GetNextChild(position))
    {
        if (child->GetName().CompareNoCase("default") != 0)
            continue;
        auto* found = dynamic_cast<TagDflt*>(child);
        if (found && found->kind == kind)
            return found;
    }
    return nullptr;
}

CString TagUI::GetDefaultFontSpec(int kind) const
{
    if (const TagDflt* ofKind = FindDefault(kind); ofKind && !ofKind->fontText.IsEmpty())
        return ofKind->fontText;
    if (const TagDflt* general = FindDefault(-1))
        return general->fontText;
    return CString();
}

void TagUI::ApplyAttribute(const CString& name, const CString& value)
{
    KeepAttribute(name, value);
}
