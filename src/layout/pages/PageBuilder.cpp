#include "layout/pages/PageBuilder.h"

#include "layout/pages/ConsumerWnd.h"
#include "layout/pages/LayoutMetrics.h"
#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/TagDflt.h"
#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/ControlStyle.h"
#include "layout/widgets/IWidget.h"
#include "layout/widgets/WidgetFactory.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace
{
// The natural-size table: base size in 96-dpi pixels and whether the kind's
// text is measured and added.
struct NaturalRow
{
    int width;
    int height;
    bool measures;
};

NaturalRow NaturalRowOf(int kind)
{
    switch (kind)
    {
    case WidgetKind::kCheckBox:
    case WidgetKind::kRadio:
        return {16, 6, true};
    case WidgetKind::kSlider:
        return {16, 16, false};
    case WidgetKind::kEdit:
        return {8, 8, true};
    case WidgetKind::kText:
        return {0, 0, true};
    case WidgetKind::kButton:
        return {10, 8, true};
    case WidgetKind::kDroplist:
        return {24, 8, true};
    case WidgetKind::kGroupBox:
        return {8, 8, true};
    case WidgetKind::kRule:
        return {2, 2, false};
    case WidgetKind::kProgress:
        return {16, 16, false};
    default:
        return {0, 0, false};
    }
}

// The text a kind is measured with.
CString MeasuredText(const TagWidget& element)
{
    if (const auto* box = dynamic_cast<const TagChkBox*>(&element))
        return " " + box->text;
    if (const auto* radio = dynamic_cast<const TagRadio*>(&element))
        return " " + radio->text;
    if (const auto* button = dynamic_cast<const TagButton*>(&element))
        return button->text;
    return element.value;
}

bool IsLaidOut(const TagWidget& element)
{
    return element.GetKind() != WidgetKind::kPage && element.GetKind() != WidgetKind::kNone;
}

float Scale(float value, int dpi)
{
    return value * static_cast<float>(dpi) / 96.0f;
}
} // namespace

PageBuilder::PageBuilder(ConsumerWnd& window, TagUI* ui) : m_window(window), m_ui(ui) {}

PageBuilder::~PageBuilder()
{
    // Controls made before an error stay in the window, as do the fonts.
    for (auto& [key, widget] : m_pending)
        m_window.AddWidget(std::move(widget));
    m_pending.clear();
    HandOverFonts();
}

bool PageBuilder::Build(TagPage& page, int dx, int dy)
{
    m_nextId = 100;
    m_page = &page;
    page.x = 0;
    page.y = 0;
    page.width = 0;
    page.height = 0;
    if (!LayoutChildren(page, Edges{}))
        return false;
    if (dx != 0 || dy != 0)
        page.Offset(dx, dy);
    FinishChildren(page);
    HandOverFonts();
    return true;
}

PageBuilder::Edges PageBuilder::EdgesOf(const TagWidget& element)
{
    return {element.x, element.y, element.x + element.width, element.y + element.height};
}

bool PageBuilder::LayoutChildren(TagWidget& element, Edges previous)
{
    TagPosition position = element.GetFirstChildPosition();
    while (Tag* child = element.GetNextChild(position))
    {
        auto* widgetElement = dynamic_cast<TagWidget*>(child);
        if (!widgetElement || !IsLaidOut(*widgetElement))
            continue;
        if (!Create(*widgetElement, previous))
            return false;
        const Edges placed = EdgesOf(*widgetElement);
        // The first child of a group box is placed against the group box;
        // the next sibling against the box again, not its last child.
        if (!LayoutChildren(*widgetElement, placed))
            return false;
        previous = placed;
        m_page->width = std::max(m_page->width, placed.right);
        m_page->height = std::max(m_page->height, placed.bottom);
    }
    return true;
}

float PageBuilder::ApplyReference(const TagWidget& element, float value, bool horizontal,
                                  const Edges& previous) const
{
    const CoordinateReference& reference = horizontal ? element.xReference : element.yReference;
    if (reference.negate)
        value = -value;
    Edges from = previous;
    if (reference.parentLevels > 0)
    {
        const Tag* at = &element;
        for (int level = 0; level < reference.parentLevels; ++level)
        {
            at = at ? at->GetParent() : nullptr;
            const auto* enclosing = dynamic_cast<const TagWidget*>(at);
            if (!enclosing)
                break;
            from = EdgesOf(*enclosing);
        }
    }
    switch (reference.edge)
    {
    case CoordinateReference::kTop:
        return value + from.top;
    case CoordinateReference::kLeft:
        return value + from.left;
    case CoordinateReference::kBottom:
        return value + from.bottom;
    case CoordinateReference::kRight:
        return value + from.right;
    case CoordinateReference::kWidth:
        return value + std::fabs(from.right - from.left);
    case CoordinateReference::kHeight:
        return value + std::fabs(from.bottom - from.top);
    default:
        return value;
    }
}

void PageBuilder::ApplyDefaults(TagWidget& element) const
{
    if (const TagDflt* defaults = m_ui ? m_ui->FindDefault(element.GetKind()) : nullptr)
    {
        if (element.height == TagWidget::kUnset)
            element.height = defaults->height;
        if (element.width == TagWidget::kUnset)
            element.width = defaults->width;
        if (element.style == -1)
            element.style = defaults->style;
        if (element.extendedStyle == -1)
            element.extendedStyle = defaults->extendedStyle;
        if (element.value.IsEmpty())
            element.value = defaults->value;
        if (element.hi.IsEmpty())
            element.hi = defaults->hi;
        if (element.lo.IsEmpty())
            element.lo = defaults->lo;
        if (element.disable.IsEmpty())
            element.disable = defaults->disable;
        if (element.format == -1)
            element.format = defaults->format;
    }
    if (!element.styleText.IsEmpty())
        LayoutSyntax::ParseStyle(element.GetKind(), element.styleText, element.style, element.extendedStyle);
}

void PageBuilder::PrepareLayout(TagWidget& element, const Edges& previous)
{
    if (element.x == TagWidget::kUnset || element.y == TagWidget::kUnset)
        throw CString("Bad x,y: ") + element.GetName();
    element.x = ApplyReference(element, Scale(element.x, LayoutMetrics::DpiX()), true, previous);
    element.y = ApplyReference(element, Scale(element.y, LayoutMetrics::DpiY()), false, previous);
    ApplyDefaults(element);
    const QSize natural = GetNaturalSize(element);
    element.width = element.width < 0 ? static_cast<float>(natural.width())
                                      : Scale(element.width, LayoutMetrics::DpiX());
    element.height = element.height < 0 ? static_cast<float>(natural.height())
                                        : Scale(element.height, LayoutMetrics::DpiY());
}

bool PageBuilder::Create(TagWidget& element, const Edges& previous)
{
    PrepareLayout(element, previous);
    ++m_nextId;
    int id = m_nextId;
    if (const auto* button = dynamic_cast<const TagButton*>(&element))
        if (button->action.CompareNoCase("cancel") == 0)
            id = kCancelId;
    // A drop list's rectangle is its closed height: its list opens in a
    // popup of its own.
    std::unique_ptr<IWidget> widget = CreateWidget(m_window, element, element.GetRect(), id);
    if (!widget)
        return false;
    IWidget* key = widget.get();
    m_pending.emplace(key, std::move(widget));
    return true;
}

void PageBuilder::FinishChildren(TagWidget& element)
{
    TagPosition position = element.GetFirstChildPosition();
    while (Tag* child = element.GetNextChild(position))
    {
        auto* widgetElement = dynamic_cast<TagWidget*>(child);
        if (!widgetElement || !IsLaidOut(*widgetElement))
            continue;
        Finish(*widgetElement);
        FinishChildren(*widgetElement);
    }
}

void PageBuilder::Finish(TagWidget& element)
{
    auto pending = m_pending.find(element.widget);
    if (pending == m_pending.end())
        return;
    std::unique_ptr<IWidget> widget = std::move(pending->second);
    m_pending.erase(pending);
    ApplyControlStyle(*widget);
    if (const QFont* font = GetFont(element))
        if (QWidget* control = widget->GetWnd())
            control->setFont(*font);
    IWidget& added = *widget;
    m_window.AddWidget(std::move(widget));
    added.Initialize();
}

void PageBuilder::HandOverFonts()
{
    for (auto& [fontText, font] : m_fonts)
        m_window.AddOwnedObject(std::move(font));
    m_fonts.clear();
}

const QFont* PageBuilder::GetFont(TagWidget& element)
{
    CString fontText = element.fontSpec;
    if (fontText.IsEmpty() && m_ui)
        fontText = m_ui->GetDefaultFontSpec(element.GetKind());
    if (fontText.IsEmpty())
        fontText = kDefaultFontSpec;
    element.font = GetCachedFont(fontText);
    return element.font;
}

const QFont* PageBuilder::GetCachedFont(const CString& fontText)
{
    std::unique_ptr<QFont>& cached = m_fonts[fontText.str()];
    if (!cached)
        cached = CreateFontFromSpec(fontText);
    return cached.get();
}

std::unique_ptr<QFont> PageBuilder::CreateFontFromSpec(const CString& text)
{
    const LayoutSyntax::FontSpec fontText = LayoutSyntax::ParseFontSpec(text);
    const CString face = fontText.face.IsEmpty() ? CString("MS Sans Serif") : fontText.face.Left(32);
    const int tenths = fontText.size == 0 ? 80 : fontText.size * 10;
    auto font = std::make_unique<QFont>(LayoutMetrics::MapFace(face).ToQString());
    // A point size for the layout's resolution, which may not be the one Qt
    // renders at: the height is given in pixels.
    font->setPixelSize(std::max(1, LayoutMetrics::MulDiv(tenths, LayoutMetrics::DpiY(), 720)));
    if (fontText.bold)
        font->setWeight(QFont::Bold);
    font->setItalic(fontText.italic);
    font->setUnderline(fontText.underline);
    return font;
}

QSize PageBuilder::GetNaturalSize(TagWidget& element)
{
    const NaturalRow row = NaturalRowOf(element.GetKind());
    const QSize base(LayoutMetrics::ScaleX(row.width), LayoutMetrics::ScaleY(row.height));
    if (!row.measures)
        return base;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw CString("GetDefaultWidgetSize Failed");
    const QFont* font = GetFont(element);
    if (!font)
        throw CString("GetDefaultWidgetSize Failed");
    const QFontMetrics metrics(*font);
    const auto measure = [&](const CString& text) {
        const QRect bounds = metrics.boundingRect(QRect(), Qt::AlignLeft, text.ToQString());
        return base + bounds.size();
    };
    QSize natural = measure(MeasuredText(element));
    if (const auto* list = dynamic_cast<const TagDroplist*>(&element); list && !list->listIsExpression)
        for (const CString& item : LayoutSyntax::ParseList(list->list))
            natural = natural.expandedTo(measure(item));
    return natural;
}
