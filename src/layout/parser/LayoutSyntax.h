#pragma once

#include "platform/CString.h"

#include <vector>

// The small syntaxes of the panel language: value formats, lists, styles,
// font specs and text escapes. Every error is a CString text thrown by value.
namespace LayoutSyntax
{
// Format numbers: 0 integer, 1 unsigned, N + 1 for floatN (1..24), 26 text,
// N + 26 for decimalN (1..15), 42 data, 43 ieee-float, 44 ieee-double.
constexpr int kFormatUnset = -1;
constexpr int kFormatInteger = 0;
constexpr int kFormatUnsigned = 1;
constexpr int kFormatFloatBase = 1;
constexpr int kFormatText = 26;
constexpr int kFormatDecimalBase = 26;
constexpr int kFormatData = 42;
constexpr int kFormatIeeeFloat = 43;
constexpr int kFormatIeeeDouble = 44;

// The format number a format name stands for; throws "Bad float format: ",
// "Bad decimal format: " or "Bad format: " followed by the text.
int ParseValueFormat(const CString& text);

// The separator of a list text: '|' when the text holds one, else '+', else
// ',', else a blank.
char ListSeparator(const CString& text);
// The pieces between separators, in order, empty ones included; an empty
// text gives one empty item.
std::vector<CString> ParseList(const CString& text);

// Applies a style list to the style bits of a kind. An unset (-1) style or
// extended style first takes the kind's default. Items starting with '~' or
// '!' clear bits, others set them; names are looked up in the kind's table,
// then in the extended table. Throws "Bad style: " + item.
void ParseStyle(int kind, const CString& text, int& style, int& extendedStyle);
// The style and extended style a kind has when nothing sets one.
int DefaultStyle(int kind);
int DefaultExtendedStyle(int kind);

// A parsed font description: "8.MS Sans Serif.bold".
struct FontSpec
{
    int size = 0; // points, 0 when not given
    CString face;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    // The text form: size, face and the flags joined by '.'.
    CString ToText() const;
};
FontSpec ParseFontSpec(const CString& text);
// The attribute's font description merged over the default's: each part from the
// attribute when it gives one, else from the default.
CString MergeFontSpec(const CString& attribute, const CString& defaultSpec);

// \n, \r and \t (two characters each) become line feed, carriage return and
// tab, in that order.
CString UnescapeText(const CString& text);

// True for "no", "0", "false", "off" in any case.
bool IsNoWord(const CString& text);
} // namespace LayoutSyntax
