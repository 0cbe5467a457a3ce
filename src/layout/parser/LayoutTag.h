#pragma once

#include "persist/markup/TagGroup.h"

#include <memory>

class Parser;

// Where the parser that made an element stands while it reads: an element's
// attribute error is raised at the parser's current line and column. The
// parser detaches it when it goes, so elements that outlive their parser
// raise their errors unlocated.
class ParseErrorSite
{
public:
    explicit ParseErrorSite(Parser* parser) : m_parser(parser) {}

    void Detach() { m_parser = nullptr; }
    // Raises the text located by the parser (through its ReportError), or
    // as it is without a parser.
    [[noreturn]] void Raise(const CString& text) const;

private:
    Parser* m_parser;
};

// The base of the panel-language elements (and of the command elements built
// on them): attributes go to ApplyAttribute, whose error texts come out
// located at the attribute that caused them.
class LayoutTag : public TagGroup
{
public:
    using TagGroup::TagGroup;

    void SetAttribute(const CString& name, const CString& value) final;
    void SetErrorSite(std::weak_ptr<const ParseErrorSite> site) { m_site = std::move(site); }

protected:
    // Throws a CString text for a name or value the element does not accept.
    virtual void ApplyAttribute(const CString& name, const CString& value) = 0;
    // Keeps the pair in the generic attribute list of Tag.
    void KeepAttribute(const CString& name, const CString& value) { TagGroup::SetAttribute(name, value); }

private:
    std::weak_ptr<const ParseErrorSite> m_site;
};
