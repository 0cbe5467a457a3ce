#include "layout/pages/LayoutForm.h"

#include "layout/parser/LayoutParser.h"
#include "layout/parser/TagWidgets.h"

#include <QResizeEvent>
#include <QScrollArea>

LayoutForm::LayoutForm(QWidget* parent) : zyn::View(parent) {}

LayoutForm::~LayoutForm()
{
    m_tips.reset();
    // The widgets go while the panel that parents their controls is there.
    ReleasePage();
}

bool LayoutForm::Create(const Context& context)
{
    if (m_area || !context.producer || !context.parser || !context.page)
        return false;
    m_context = context;
    auto area = std::make_unique<QScrollArea>(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    auto panel = std::make_unique<QWidget>();
    m_area = area.get();
    m_panel = panel.get();
    if (!context.parser->BuildPage(*this, context.parser->GetUI(), *context.page))
    {
        ReleasePage();
        m_context = Context{};
        return false; // the area and the panel go here, unmade
    }
    m_tips = std::make_unique<LayoutToolTips>(*this, *panel);
    area->setWidget(panel.release()); // owned by the scroll area
    area->setGeometry(rect());
    area.release()->show(); // owned by this view
    return true;
}

void LayoutForm::OnInitialUpdate()
{
    zyn::View::OnInitialUpdate();
    if (!m_panel || !m_context.page)
        return;
    const QRect rect = m_context.page->GetRect();
    m_panel->resize(rect.width() + 10, rect.height() + 10);
}

void LayoutForm::resizeEvent(QResizeEvent* event)
{
    zyn::View::resizeEvent(event);
    if (m_area)
        m_area->setGeometry(rect());
}
