#include "layout/pages/LayoutPage.h"

#include "layout/parser/LayoutParser.h"
#include "layout/parser/TagWidgets.h"
#include "layout/parser/ValueFormat.h"
#include "platform/settings/Profile.h"

namespace
{
// Thrown through the selection page's creation when the layout failed; the
// failure was shown already.
struct BuildFailed
{
};
} // namespace

LayoutPage::LayoutPage(FieldProducer* producer, LayoutParser* parser, TagPage* page)
    : CSelectionPage(page ? page->id : CString(), kTemplateId), m_producer(producer), m_parser(parser), m_page(page)
{
}

LayoutPage::~LayoutPage()
{
    // The widgets go while the panel that parents their controls is there.
    ReleasePage();
}

bool LayoutPage::CreatePage(QWidget* parent)
{
    if (GetWindow())
        return true;
    try
    {
        return CSelectionPage::CreatePage(parent);
    }
    catch (const BuildFailed&)
    {
        // The window and panel went with the failed creation, and the
        // controls with them.
        m_tips.reset();
        ReleasePage();
        return false;
    }
}

void LayoutPage::OnInitDialog(QWidget& panel)
{
    if (!m_producer || !m_parser || !m_page)
        throw BuildFailed{};
    if (!m_parser->BuildPage(*this, m_parser->GetUI(), *m_page))
        throw BuildFailed{};
    const QRect rect = m_page->GetRect();
    SetPageSize(QSize(rect.width() + 10, rect.height() + 10));
    m_tips = std::make_unique<LayoutToolTips>(*this, panel);
}

void LayoutPage::FailCreation()
{
    throw BuildFailed{};
}

CString LayoutPage::GetName() const
{
    return m_page ? m_page->id : CSelectionPage::GetName();
}

void LayoutPage::SetId(const CString& name)
{
    if (m_page)
        m_page->SetAttribute("id", name);
}

void LayoutPage::OnActivate(bool active)
{
    if (!active)
        return;
    ValueFormat::SetHexDisplay(zyn::GetProfile().GetProfileInt("Settings", "ShowHex", 0) != 0);
    RefreshAll();
}
