#pragma once

#include "persist/Parser.h"

#include <memory>

class LayoutTag;
class ParseErrorSite;
class TagUI;

// The parser of panel files: the mark-up parser with the panel language's
// elements. Element names match without regard to case; any other element
// is a generic one, kept in the tree and ignored by the layout. Parsers of
// richer languages derive from it, make their own elements first and hand
// every other name to LayoutParser::CreateTag.
//
// An element's attribute error ends the parse; it is reported located at the
// line and column the parser had reached, like the parser's own errors.
class LayoutParser : public Parser
{
public:
    explicit LayoutParser(std::ostream* errorStream = nullptr);
    LayoutParser(const LayoutParser& other);
    ~LayoutParser() override;

    // The `ui` element below the parsed document's root; null when nothing
    // was parsed or the root holds none.
    TagUI* GetUI() const;

    // The text as ReportError locates it at the current position:
    // "Error at line: L, column: C\n" + text.
    CString LocateError(const CString& text);

protected:
    std::unique_ptr<Tag> CreateTag(const CString& name) override;
    // Gives an element this parser makes the place to locate its attribute
    // errors; derived parsers call it for their own elements.
    void Adopt(LayoutTag& tag) const;

private:
    std::shared_ptr<ParseErrorSite> m_site;
};
