#pragma once

#include "layout/parser/LayoutTag.h"

class TagDflt;
class TagPage;

// The `ui` element: the per-kind defaults and the pages of a panel file.
class TagUI : public LayoutTag
{
public:
    using LayoutTag::LayoutTag;

    // The next child element named `page` (any case) from the position on,
    // moving the position past it; null at the end.
    TagPage* GetNextPage(TagPosition& position) const;
    // The first `default` child of that kind (-1: the first without type).
    TagDflt* FindDefault(int kind) const;
    // The font text of the first `default` of the kind when it has one, else
    // that of the first `default` without type; empty when neither has one.
    CString GetDefaultFontSpec(int kind) const;

protected:
    // The `ui` element has no attributes of its own; any it carries are kept.
    void ApplyAttribute(const CString& name, const CString& value) override;
};
