#include "layout/pages/ConsumerWnd.h"

#include "layout/fields/FieldProducer.h"
#include "layout/parser/TagWidget.h"
#include "layout/widgets/IWidget.h"

#include <QFont>
#include <QWidget>

#include <algorithm>

namespace
{
// The process-wide list of consumer windows.
std::vector<ConsumerWnd*>& Windows()
{
    static std::vector<ConsumerWnd*> windows;
    return windows;
}
} // namespace

ConsumerWnd::ConsumerWnd()
{
    Windows().push_back(this);
}

ConsumerWnd::~ConsumerWnd()
{
    ReleasePage();
    std::vector<ConsumerWnd*>& windows = Windows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

void ConsumerWnd::ReleasePage()
{
    if (m_subscribedTo)
        m_subscribedTo->RemoveConsumer(this);
    m_subscribedTo = nullptr;
    m_owned.clear();
    // Taken out first, so nothing reached from a widget's destruction sees a
    // half-emptied list.
    std::vector<Entry> widgets = std::move(m_widgets);
    m_widgets.clear();
    for (Entry& entry : widgets)
    {
        if (entry.element && entry.element->widget == entry.widget.get())
        {
            entry.element->widget = nullptr;
            entry.element->font = nullptr;
        }
        if (!entry.control)
            (void)entry.widget.release(); // went with its parent window
    }
    widgets.clear();
}

const std::vector<ConsumerWnd*>& ConsumerWnd::GetWindows()
{
    return Windows();
}

void ConsumerWnd::OnFieldsRefresh(FieldProducer*, const FieldSet&) {}

void ConsumerWnd::OnFieldsChanged(FieldProducer*, const FieldSet& fields)
{
    // A copy: widgets reacting may change the fields the caller sends.
    const FieldSet changed = fields;
    for (Field* field : changed)
        for (std::size_t i = 0; i < m_widgets.size(); ++i)
        {
            if (!m_widgets[i].control)
                continue;
            IWidget* widget = m_widgets[i].widget.get();
            const std::vector<Field*> shown = widget->GetFields();
            if (std::find(shown.begin(), shown.end(), field) != shown.end())
                widget->Refresh();
        }
    UpdateAllEnableStates();
}

void ConsumerWnd::AddWidget(std::unique_ptr<IWidget> widget)
{
    if (!widget)
        return;
    if (FieldProducer* producer = GetProducer())
    {
        for (Field* field : widget->GetFields())
            producer->AddConsumer(this, field);
        m_subscribedTo = producer;
    }
    QWidget* control = widget->GetWnd();
    TagWidget* element = widget->GetTag();
    m_widgets.push_back({std::move(widget), element, control});
}

void ConsumerWnd::AddOwnedObject(std::unique_ptr<QFont> font)
{
    if (font)
        m_owned.push_back(std::move(font));
}

std::vector<IWidget*> ConsumerWnd::GetWidgets() const
{
    std::vector<IWidget*> widgets;
    widgets.reserve(m_widgets.size());
    for (const Entry& entry : m_widgets)
        if (entry.control)
            widgets.push_back(entry.widget.get());
    return widgets;
}

void ConsumerWnd::RefreshAll()
{
    for (std::size_t i = 0; i < m_widgets.size(); ++i)
    {
        if (!m_widgets[i].control)
            continue;
        m_widgets[i].widget->Refresh();
        m_widgets[i].widget->UpdateEnable();
    }
}

void ConsumerWnd::UpdateEnableStates()
{
    for (std::size_t i = 0; i < m_widgets.size(); ++i)
        if (m_widgets[i].control)
            m_widgets[i].widget->UpdateEnable();
}

void ConsumerWnd::UpdateAllEnableStates()
{
    // By index over a list that a disable expression reading the device
    // could in principle change: windows made meanwhile are reached, and a
    // window gone is not.
    const std::vector<ConsumerWnd*>& windows = Windows();
    for (std::size_t i = 0; i < windows.size(); ++i)
        windows[i]->UpdateEnableStates();
}

void ConsumerWnd::ResetAndSendAll()
{
    for (std::size_t i = 0; i < m_widgets.size(); ++i)
        if (m_widgets[i].control)
            m_widgets[i].widget->ApplyInitialValue(true);
    if (FieldProducer* producer = GetProducer())
        producer->SendAllFields(this);
}

void ConsumerWnd::CommitEdits()
{
    for (std::size_t i = 0; i < m_widgets.size(); ++i)
        if (m_widgets[i].control)
            m_widgets[i].widget->CommitEdit();
}

CString ConsumerWnd::GetTipText(const QWidget* control) const
{
    if (!control)
        return CString();
    for (const Entry& entry : m_widgets)
        if (entry.control && entry.control.data() == control)
            return entry.widget->GetTag()->tip;
    return CString();
}
