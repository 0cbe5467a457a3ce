#include "log/view/LogDisplayList.h"

#include "platform/Numbers.h"

#include <string_view>

namespace logview
{
char dl_escape::Decode(const char* f, const char* l)
{
    const std::string_view entity(f, static_cast<std::size_t>(l - f + 1));
    if (entity == "&lt;")
        return '<';
    if (entity == "&gt;")
        return '>';
    if (entity == "&amp;")
        return '&';
    if (entity == "&quot;")
        return '"';
    if (entity == "&#39;")
        return '\'';
    return '?';
}

dl_color::dl_color(int k, const char* f, const char* l)
    : dl_tag(k, f, l), color(k == LogToken::Foreground ? LogColor::kDefaultText : LogColor::kDefaultBack)
{
    if (IsClosing())
        return;
    const char* quote = f;
    while (quote <= l && *quote != '"')
        ++quote;
    if (quote > l)
        return;
    // Up to six hex digits, as a "%06x" scan reads them.
    std::uint32_t value = 0;
    int digits = 0;
    for (const char* p = quote + 1; p <= l && digits < 6; ++p, ++digits)
    {
        const int d = zyn::HexDigitValue(*p);
        if (d < 0)
            break;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    if (digits > 0)
        color = value;
}

void dl_style::Resolve()
{
    int inherited = 0;
    for (const dl_item* item = previous; item; item = item->previous)
    {
        if (item->kind >= LogToken::Bold && item->kind <= LogToken::Underline)
        {
            inherited = static_cast<const dl_style*>(item)->bits;
            break;
        }
    }
    const int bit = kind == LogToken::Bold ? 1 : kind == LogToken::Italic ? 2 : 4;
    bits = IsClosing() ? (inherited & ~bit) : (inherited | bit);
}

std::unique_ptr<dl_run> MakeRunItem(int kind, const char* first, const char* last)
{
    switch (kind)
    {
    case LogToken::Text:
        return std::make_unique<dl_text>(first, last);
    case LogToken::Entity:
        return std::make_unique<dl_escape>(first, last);
    case LogToken::Foreground:
    case LogToken::Background:
        return std::make_unique<dl_color>(kind, first, last);
    case LogToken::Bold:
    case LogToken::Italic:
    case LogToken::Underline:
        return std::make_unique<dl_style>(kind, first, last);
    case LogToken::Debug:
    case LogToken::Warning:
    case LogToken::Error:
    case LogToken::Table:
    case LogToken::Row:
    case LogToken::Column:
        return std::make_unique<dl_tag>(kind, first, last);
    default:
        return nullptr;
    }
}
} // namespace logview
