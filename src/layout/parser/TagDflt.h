#pragma once

#include "layout/parser/LayoutTag.h"

#include <vector>

// A `default` element: values that fill the unset members of every widget
// of its kind when a page is built, or, without type, the font of all kinds.
class TagDflt : public LayoutTag
{
public:
    using LayoutTag::LayoutTag;

    int kind = -1;
    float height = -1.0f;
    float width = -1.0f;
    int style = -1;
    int extendedStyle = -1;
    CString value;
    CString hi;
    CString lo;
    int format = -1;
    CString fontText; // as written; named through the page's font cache when built
    CString disable;

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    // A style written before the type waits for it: its names are looked up
    // in the table of the kind given later.
    std::vector<CString> m_pendingStyles;
};
