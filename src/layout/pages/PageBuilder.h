#pragma once

#include "platform/CString.h"

#include <QSize>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

class ConsumerWnd;
class IWidget;
class QFont;
class TagPage;
class TagUI;
class TagWidget;

// Turns a parsed page element into controls inside a consumer window. The
// widget elements are walked in document order: each is placed against the
// previous element or an enclosing one, takes its kind's defaults, is
// measured with its font, scaled from 96-dpi units to screen pixels and gets
// its widget and control (ids from 101; a "cancel" button gets 2). A second
// walk sets the fonts, hands the widgets to the window and initialises them.
// The fonts made for the page go to the window at the end.
//
// Layout errors are thrown as CString texts ("Bad x,y: checkbox", "Bad
// style: ...", "GetDefaultWidgetSize Failed"); LayoutParser::BuildPage shows
// them. Building rewrites the elements' x, y, width and height in pixels, so
// a page element is built once.
class PageBuilder
{
public:
    // The control id of a button whose action is "cancel".
    static constexpr int kCancelId = 2;
    // The font of elements that name none and have no default for their kind.
    static constexpr const char* kDefaultFontSpec = "8.MS Sans Serif";

    PageBuilder(ConsumerWnd& window, TagUI* ui);
    ~PageBuilder();
    PageBuilder(const PageBuilder&) = delete;
    PageBuilder& operator=(const PageBuilder&) = delete;

    // Lays the page out and creates its controls, moves it by (dx, dy), then
    // finishes the controls and hands the fonts to the window. False when a
    // control could not be made (the layout stops there, silently). Throws
    // the layout errors; controls made before an error stay in the window.
    bool Build(TagPage& page, int dx = 0, int dy = 0);

    // The size an element has when its width or height is not given: the
    // kind's base size scaled, plus its text measured in its font.
    QSize GetNaturalSize(TagWidget& element);
    // The element's font: its own, else its kind's default, else the
    // default font text; remembered in the element.
    const QFont* GetFont(TagWidget& element);
    const QFont* GetCachedFont(const CString& fontText);
    static std::unique_ptr<QFont> CreateFontFromSpec(const CString& fontText);

private:
    struct Edges
    {
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
    };

    bool LayoutChildren(TagWidget& element, Edges previous);
    bool Create(TagWidget& element, const Edges& previous);
    void PrepareLayout(TagWidget& element, const Edges& previous);
    float ApplyReference(const TagWidget& element, float value, bool horizontal, const Edges& previous) const;
    void ApplyDefaults(TagWidget& element) const;
    void FinishChildren(TagWidget& element);
    void Finish(TagWidget& element);
    void HandOverFonts();
    static Edges EdgesOf(const TagWidget& element);

    ConsumerWnd& m_window;
    TagUI* m_ui;
    TagPage* m_page = nullptr;
    int m_nextId = 100;
    std::map<std::string, std::unique_ptr<QFont>> m_fonts;
    // Made by the first walk, handed to the window by the second.
    std::unordered_map<IWidget*, std::unique_ptr<IWidget>> m_pending;
};
