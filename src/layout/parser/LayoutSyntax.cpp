#include "layout/parser/LayoutSyntax.h"

#include "layout/parser/WidgetKind.h"
#include "platform/Numbers.h"

#include <cstring>
#include <span>

namespace LayoutSyntax
{
namespace
{
struct StyleName
{
    const char* name;
    int bits;
};

// Every kind's table begins with these; progress bars have no TABSTOP.
constexpr StyleName kCommon[] = {
    {"CHILD", 0x40000000}, {"VISIBLE", 0x10000000},      {"DISABLED", 0x08000000}, {"CLIPSIBLINGS", 0x04000000},
    {"BORDER", 0x00800000}, {"GROUP", WidgetStyle::kGroup},
};
constexpr StyleName kTabStop[] = {{"TABSTOP", WidgetStyle::kTabStop}};

constexpr StyleName kButtons[] = {
    {"PUSHBUTTON", 0x0},   {"DEFPUSHBUTTON", 0x1}, {"CHECKBOX", 0x2},        {"AUTOCHECKBOX", 0x3},
    {"RADIOBUTTON", 0x4},  {"3STATE", 0x5},        {"AUTO3STATE", 0x6},      {"GROUPBOX", 0x7},
    {"USERBUTTON", 0x8},   {"AUTORADIOBUTTON", 0x9}, {"LEFTTEXT", 0x20},     {"TEXT", 0x0},
    {"LEFT", 0x100},       {"RIGHT", 0x200},       {"CENTER", 0x300},        {"TOP", 0x400},
    {"BOTTOM", 0x800},     {"VCENTER", 0xC00},     {"PUSHLIKE", 0x1000},     {"MULTILINE", 0x2000},
    {"NOTIFY", 0x4000},    {"FLAT", 0x8000},       {"RIGHTBUTTON", 0x20},
};
constexpr StyleName kSliders[] = {
    {"AUTOTICKS", 0x1}, {"VERT", 0x2},        {"HORZ", 0x0},           {"TOP", 0x4},          {"BOTTOM", 0x0},
    {"LEFT", 0x4},      {"RIGHT", 0x0},       {"BOTH", 0x8},           {"NOTICKS", 0x10},     {"ENABLESELRANGE", 0x20},
    {"FIXEDLENGTH", 0x40}, {"NOTHUMB", 0x80}, {"TOOLTIPS", 0x100},
};
constexpr StyleName kEdits[] = {
    {"VSCROLL", 0x200000}, {"HSCROLL", 0x100000}, {"LEFT", 0x0},         {"CENTER", 0x1},      {"RIGHT", 0x2},
    {"MULTILINE", 0x4},    {"UPPERCASE", 0x8},    {"LOWERCASE", 0x10},   {"PASSWORD", 0x20},   {"AUTOVSCROLL", 0x40},
    {"AUTOHSCROLL", 0x80}, {"NOHIDESEL", 0x100},  {"OEMCONVERT", 0x400}, {"READONLY", 0x800}, {"WANTRETURN", 0x1000},
    {"NUMBER", 0x2000},
};
constexpr StyleName kStatics[] = {
    {"VSCROLL", 0x200000},    {"HSCROLL", 0x100000},   {"LEFT", 0x0},          {"CENTER", 0x1},
    {"RIGHT", 0x2},           {"CENTERIMAGE", 0x200},  {"BLACKRECT", 0x4},     {"GRAYRECT", 0x5},
    {"WHITERECT", 0x6},       {"BLACKFRAME", 0x7},     {"GRAYFRAME", 0x8},     {"WHITEFRAME", 0x9},
    {"SIMPLE", 0xB},          {"LEFTNOWORDWRAP", 0xC}, {"ETCHEDHORZ", 0x10},   {"ETCHEDVERT", 0x11},
    {"ETCHEDFRAME", 0x12},    {"NOPREFIX", 0x80},      {"RIGHTJUST", 0x400},   {"SUNKEN", 0x1000},
    {"ENDELLIPSIS", 0x4000},  {"PATHELLIPSIS", 0x8000}, {"WORDELLIPSIS", 0xC000}, {"NOTIFY", 0x100},
    {"REALSIZEIMAGE", 0x800}, {"BITMAP", 0xE},
};
constexpr StyleName kDroplists[] = {
    {"VSCROLL", 0x200000},     {"HSCROLL", 0x100000},  {"SIMPLE", 0x1},           {"DROPDOWN", 0x2},
    {"DROPDOWNLIST", 0x3},     {"AUTOHSCROLL", 0x40},  {"OEMCONVERT", 0x80},      {"SORT", 0x100},
    {"HASSTRINGS", 0x200},     {"NOINTEGRALHEIGHT", 0x400}, {"DISABLENOSCROLL", 0x800}, {"UPPERCASE", 0x2000},
    {"LOWERCASE", 0x4000},
};
constexpr StyleName kProgress[] = {{"SMOOTH", 0x1}, {"VERTICAL", 0x4}};
constexpr StyleName kExtended[] = {
    {"TRANSPARENT", 0x20}, {"WINDOWEDGE", 0x100}, {"CLIENTEDGE", WidgetStyle::kExClientEdge}, {"STATICEDGE", 0x20000}};

std::span<const StyleName> KindTable(int kind)
{
    switch (kind)
    {
    case WidgetKind::kCheckBox:
    case WidgetKind::kRadio:
    case WidgetKind::kButton:
    case WidgetKind::kGroupBox:
        return kButtons;
    case WidgetKind::kSlider:
        return kSliders;
    case WidgetKind::kEdit:
        return kEdits;
    case WidgetKind::kText:
    case WidgetKind::kRule:
        return kStatics;
    case WidgetKind::kDroplist:
        return kDroplists;
    case WidgetKind::kProgress:
        return kProgress;
    default:
        return {};
    }
}

const StyleName* Lookup(std::span<const StyleName> table, const CString& name)
{
    for (const StyleName& entry : table)
        if (name.CompareNoCase(entry.name) == 0)
            return &entry;
    return nullptr;
}

// Kinds outside 0..10 (and pages, whose style text is never parsed) have no
// style names at all, not even the common ones.
const StyleName* LookupKindStyle(int kind, const CString& name)
{
    const bool known = kind >= WidgetKind::kCheckBox && kind <= WidgetKind::kProgress && kind != WidgetKind::kPage;
    if (!known)
        return nullptr;
    if (const StyleName* found = Lookup(kCommon, name))
        return found;
    if (kind != WidgetKind::kProgress)
        if (const StyleName* found = Lookup(kTabStop, name))
            return found;
    return Lookup(KindTable(kind), name);
}

std::vector<CString> SplitAt(const CString& text, char separator)
{
    std::vector<CString> items;
    int start = 0;
    for (;;)
    {
        const int at = text.Find(separator, start);
        if (at < 0)
        {
            items.push_back(text.Mid(start));
            return items;
        }
        items.push_back(text.Mid(start, at - start));
        start = at + 1;
    }
}

bool StartsWithNoCase(const CString& text, const char* prefix, int length)
{
    return text.GetLength() >= length && text.Left(length).CompareNoCase(prefix) == 0;
}
} // namespace

int ParseValueFormat(const CString& text)
{
    static constexpr struct
    {
        const char* name;
        int format;
    } kNames[] = {
        {"integer", kFormatInteger},       {"unsigned", kFormatUnsigned},      {"text", kFormatText},
        {"data", kFormatData},             {"ieee-float", kFormatIeeeFloat},   {"ieee_float", kFormatIeeeFloat},
        {"ieee-double", kFormatIeeeDouble}, {"ieee_double", kFormatIeeeDouble},
    };
    for (const auto& entry : kNames)
        if (text.CompareNoCase(entry.name) == 0)
            return entry.format;
    // The digit count follows the name; a missing or unreadable count is 0.
    if (StartsWithNoCase(text, "float", 5))
    {
        const int bits = zyn::StrToL(text.Mid(5), nullptr, 10);
        if (bits < 1 || bits > 24)
            throw CString("Bad float format: ") + text;
        return kFormatFloatBase + bits;
    }
    if (StartsWithNoCase(text, "decimal", 7))
    {
        const int digits = zyn::StrToL(text.Mid(7), nullptr, 10);
        if (digits < 1 || digits > 15)
            throw CString("Bad decimal format: ") + text;
        return kFormatDecimalBase + digits;
    }
    throw CString("Bad format: ") + text;
}

char ListSeparator(const CString& text)
{
    for (const char separator : {'|', '+', ','})
        if (text.Find(separator) >= 0)
            return separator;
    return ' ';
}

std::vector<CString> ParseList(const CString& text)
{
    return SplitAt(text, ListSeparator(text));
}

int DefaultStyle(int kind)
{
    constexpr int base = 0x40000000 | 0x10000000 | WidgetStyle::kGroup; // CHILD, VISIBLE, GROUP
    constexpr int tab = WidgetStyle::kTabStop;
    switch (kind)
    {
    case WidgetKind::kCheckBox:
        return base | tab | 0x3; // AUTOCHECKBOX
    case WidgetKind::kRadio:
        return base | tab | 0x9; // AUTORADIOBUTTON
    case WidgetKind::kSlider:
        return base | tab | 0x1; // AUTOTICKS
    case WidgetKind::kEdit:
        return base | tab | 0x80; // AUTOHSCROLL
    case WidgetKind::kText:
        return base;
    case WidgetKind::kButton:
        return base | tab;
    case WidgetKind::kDroplist:
        return base | tab | 0x200000 | 0x3 | 0x200; // VSCROLL, DROPDOWNLIST, HASSTRINGS
    case WidgetKind::kGroupBox:
        return base | 0x7; // GROUPBOX
    case WidgetKind::kRule:
        return base | 0x12; // ETCHEDFRAME
    case WidgetKind::kProgress:
        return base;
    default:
        return 0;
    }
}

int DefaultExtendedStyle(int kind)
{
    return kind == WidgetKind::kEdit ? WidgetStyle::kExClientEdge : 0;
}

void ParseStyle(int kind, const CString& text, int& style, int& extendedStyle)
{
    if (style == -1)
        style = DefaultStyle(kind);
    if (extendedStyle == -1)
        extendedStyle = DefaultExtendedStyle(kind);
    for (CString item : ParseList(text))
    {
        bool clear = false;
        if (!item.IsEmpty() && (item[0] == '~' || item[0] == '!'))
        {
            clear = true;
            item = item.Mid(1);
        }
        int* target = &style;
        const StyleName* entry = LookupKindStyle(kind, item);
        if (!entry)
        {
            entry = Lookup(kExtended, item);
            target = &extendedStyle;
        }
        if (!entry)
            throw CString("Bad style: ") + item;
        if (clear)
            *target &= ~entry->bits;
        else
            *target |= entry->bits;
    }
}

CString FontSpec::ToText() const
{
    CString text;
    auto join = [&text](const CString& part) {
        if (!text.IsEmpty())
            text += '.';
        text += part;
    };
    if (size != 0)
        join(CString(zyn::FormatInt(size)));
    if (!face.IsEmpty())
        join(face);
    if (bold)
        join("bold");
    if (italic)
        join("italic");
    if (underline)
        join("underline");
    return text;
}

FontSpec ParseFontSpec(const CString& text)
{
    FontSpec fontText;
    for (const CString& part : SplitAt(text, '.'))
    {
        if (part.IsEmpty())
            continue;
        if (zyn::IsDigit(part[0]))
            fontText.size = zyn::StrToL(part, nullptr, 10);
        else if (part.CompareNoCase("bold") == 0)
            fontText.bold = true;
        else if (part.CompareNoCase("italic") == 0)
            fontText.italic = true;
        else if (part.CompareNoCase("underline") == 0)
            fontText.underline = true;
        else
            fontText.face = part;
    }
    return fontText;
}

CString MergeFontSpec(const CString& attribute, const CString& defaultSpec)
{
    if (defaultSpec.IsEmpty())
        return attribute;
    const FontSpec given = ParseFontSpec(attribute);
    FontSpec merged = ParseFontSpec(defaultSpec);
    if (given.size != 0)
        merged.size = given.size;
    if (!given.face.IsEmpty())
        merged.face = given.face;
    merged.bold = merged.bold || given.bold;
    merged.italic = merged.italic || given.italic;
    merged.underline = merged.underline || given.underline;
    return merged.ToText();
}

CString UnescapeText(const CString& text)
{
    CString result = text;
    result.Replace("\\n", "\n");
    result.Replace("\\r", "\r");
    result.Replace("\\t", "\t");
    return result;
}

bool IsNoWord(const CString& text)
{
    return text.CompareNoCase("no") == 0 || text == "0" || text.CompareNoCase("false") == 0 ||
           text.CompareNoCase("off") == 0;
}
} // namespace LayoutSyntax
