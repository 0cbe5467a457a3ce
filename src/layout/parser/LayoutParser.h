#pragma once

#include "persist/markup/Parser.h"

#include <memory>

class ConsumerWnd;
class LayoutTag;
class ParseErrorSite;
class TagPage;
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

    // Builds the page element into the window (see PageBuilder). A layout
    // error is shown in a message box, text alone, and answers false; a
    // control that could not be made stops the layout and answers true.
    bool BuildPage(ConsumerWnd& window, TagUI* ui, TagPage& page);
    // The same, with the page moved by (dx, dy) pixels before its controls
    // are finished: a part merged beside or below another page.
    bool BuildPageAt(ConsumerWnd& window, TagUI* ui, TagPage& page, int dx, int dy);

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
