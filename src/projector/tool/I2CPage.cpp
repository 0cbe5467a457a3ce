#include "projector/tool/I2CPage.h"

#include "app/shell/CProjMgrApp.h"
#include "app/shell/MainFrameHost.h"
#include "layout/parser/LayoutParser.h"
#include "layout/parser/TagWidgets.h"
#include "log/streams/tostream.h"
#include "projector/executor/I2CConsumer.h"

I2CPage::I2CPage(FieldProducer* owner, LayoutParser* parser, TagPage* page) : LayoutPage(owner, parser, page)
{
    m_pageTags.push_back(page);
    m_parsers.push_back(parser);
}

void I2CPage::AddPage(TagPage* page, LayoutParser* parser)
{
    m_pageTags.push_back(page);
    m_parsers.push_back(parser);
}

int I2CPage::GetMergeMode() const
{
    return m_pageTags.empty() || !m_pageTags.front() ? TagPage::kMergeNone : m_pageTags.front()->merge;
}

void I2CPage::OnInitDialog(QWidget& panel)
{
    // The first element, as any layout page builds it.
    LayoutPage::OnInitDialog(panel);
    m_area = m_pageTags.front()->GetRect();
    for (std::size_t i = 1; i < m_pageTags.size(); ++i)
    {
        TagPage* page = m_pageTags[i];
        LayoutParser* parser = m_parsers[i];
        if (!page || !parser)
            FailCreation();
        // Measured from the area's left or top edge: beside or below
        // everything placed so far.
        int dx = 0;
        int dy = 0;
        if (page->merge == TagPage::kMergeAcross)
            dx = m_area.width();
        else if (page->merge == TagPage::kMergeDown)
            dy = m_area.height();
        else
            FailCreation();
        if (!parser->BuildPageAt(*this, parser->GetUI(), *page, dx, dy))
            FailCreation();
        m_area = m_area.united(page->GetRect());
    }
    SetPageSize(QSize(m_area.width() + 10, m_area.height() + 10));
}

void I2CPage::Report(const CString& text)
{
    if (CProjMgrApp* app = CProjMgrApp::Get())
        if (zyn::IMainFrame* frame = app->GetMainFrame())
            frame->SetStatusText(text);
    I2CConsumer::GetInstance()->GetLog() << LogError << text << "\n" << LogNormal << std::flush;
}
