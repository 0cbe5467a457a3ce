#include "layout/parser/LayoutTag.h"

#include "persist/markup/Parser.h"

void ParseErrorSite::Raise(const CString& text) const
{
    if (m_parser)
        m_parser->ReportError(text);
    throw text;
}

void LayoutTag::SetAttribute(const CString& name, const CString& value)
{
    try
    {
        ApplyAttribute(name, value);
    }
    catch (const CString& error)
    {
        if (const auto site = m_site.lock())
            site->Raise(error);
        throw;
    }
}
