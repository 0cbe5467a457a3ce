#pragma once

#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/pages/IConsumerWnd.h"
#include "layout/parser/LayoutParser.h"
#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/IWidget.h"
#include "layout/widgets/WidgetFactory.h"
#include "support/GuiApplication.h"

#include <QRect>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zyn::test
{
// A window that shows a page of widgets the way the consumer windows do:
// it owns the widgets, subscribes to their fields, refreshes the widgets of
// changed fields and then re-evaluates every disable expression. Reports
// are written down. The page is built from panel mark-up with absolute
// positions: each widget element on the page, in document order.
class WidgetTestPage : public IConsumerWnd
{
public:
    explicit WidgetTestPage(FieldProducer& producer) : m_producer(producer)
    {
        EnsureApplication();
        m_window = std::make_unique<QWidget>();
        m_window->resize(480, 360);
    }

    ~WidgetTestPage() override
    {
        m_producer.RemoveConsumer(this);
        m_widgets.clear(); // before the window that parents the controls
    }

    // Parses the mark-up (the widget elements of one page) and creates the
    // widgets; a parse error fails the calling test through the text.
    std::string Build(const std::string& pageMarkup)
    {
        std::ostringstream errors;
        m_parser = std::make_unique<LayoutParser>(&errors);
        if (!m_parser->ParseText("<p><ui><page>" + pageMarkup + "</page></ui></p>", "page"))
            return errors.str();
        TagPosition position = m_parser->GetUI()->GetFirstChildPosition();
        TagPage* page = m_parser->GetUI()->GetNextPage(position);
        int id = 101;
        std::vector<IWidget*> created;
        CreateBelow(*page, id, created);
        for (IWidget* widget : created)
            widget->Initialize();
        return {};
    }

    // The widget of the element with that id (first match), else null.
    template <class W = IWidget>
    W* Widget(const char* id) const
    {
        for (const auto& widget : m_widgets)
            if (widget->GetTag()->id.CompareNoCase(id) == 0)
                return dynamic_cast<W*>(widget.get());
        return nullptr;
    }
    template <class W = IWidget>
    W* WidgetAt(std::size_t index) const
    {
        return index < m_widgets.size() ? dynamic_cast<W*>(m_widgets[index].get()) : nullptr;
    }

    FieldProducer* GetProducer() override { return &m_producer; }
    QWidget* GetWnd() override { return m_window.get(); }
    void AddWidget(std::unique_ptr<IWidget> widget) override
    {
        for (Field* field : widget->GetFields())
            m_producer.AddConsumer(this, field);
        m_widgets.push_back(std::move(widget));
    }
    void RefreshAll() override
    {
        for (const auto& widget : m_widgets)
        {
            widget->Refresh();
            widget->UpdateEnable();
        }
    }
    void UpdateAllEnableStates() override
    {
        for (const auto& widget : m_widgets)
            widget->UpdateEnable();
    }
    void ResetAndSendAll() override
    {
        for (const auto& widget : m_widgets)
            widget->ApplyInitialValue(true);
        m_producer.SendAllFields(this);
    }
    void Report(const CString& text) override { reports.push_back(text.str()); }
    void CommitEdits() override
    {
        for (const auto& widget : m_widgets)
            widget->CommitEdit();
    }
    CString GetTipText(const QWidget* control) const override
    {
        for (const auto& widget : m_widgets)
            if (widget->GetWnd() == control)
                return widget->GetTag()->tip;
        return {};
    }
    void OnFieldsRefresh(FieldProducer*, const FieldSet&) override {}
    void OnFieldsChanged(FieldProducer*, const FieldSet& fields) override
    {
        const FieldSet changed = fields;
        for (Field* field : changed)
            for (const auto& widget : m_widgets)
            {
                const std::vector<Field*> shown = widget->GetFields();
                if (std::find(shown.begin(), shown.end(), field) != shown.end())
                    widget->Refresh();
            }
        UpdateAllEnableStates();
    }

    std::vector<std::string> reports;

private:
    void CreateBelow(Tag& parent, int& id, std::vector<IWidget*>& created)
    {
        TagPosition position = parent.GetFirstChildPosition();
        while (Tag* child = parent.GetNextChild(position))
        {
            auto* element = dynamic_cast<TagWidget*>(child);
            if (!element || element->GetKind() == WidgetKind::kPage)
                continue;
            if (!element->styleText.IsEmpty())
                LayoutSyntax::ParseStyle(element->GetKind(), element->styleText, element->style,
                                         element->extendedStyle);
            const QRect rect(static_cast<int>(std::max(element->x, 0.0f)), static_cast<int>(std::max(element->y, 0.0f)),
                             element->width > 0 ? static_cast<int>(element->width) : 120,
                             element->height > 0 ? static_cast<int>(element->height) : 24);
            std::unique_ptr<IWidget> widget = CreateWidget(*this, *element, rect, id++);
            if (!widget)
                continue;
            created.push_back(widget.get());
            AddWidget(std::move(widget));
            CreateBelow(*element, id, created);
        }
    }

    FieldProducer& m_producer;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<LayoutParser> m_parser;
    std::vector<std::unique_ptr<IWidget>> m_widgets;
};
} // namespace zyn::test
