#pragma once

#include "app/tools/CSelectionPage.h"
#include "layout/pages/ConsumerWnd.h"
#include "layout/pages/LayoutToolTips.h"

#include <memory>

class FieldProducer;
class LayoutParser;
class TagPage;

// A page of a selection view that shows a built layout page and is the
// consumer of its fields. The page is built when the page window is created
// (a layout error leaves the page without a window); the page lays out at
// the layout's size plus 10 pixels. Being shown reads the hexadecimal
// display setting and refreshes every control.
class LayoutPage : public CSelectionPage, public ConsumerWnd
{
public:
    static constexpr std::uint32_t kTemplateId = 9073;

    LayoutPage(FieldProducer* producer, LayoutParser* parser, TagPage* page);
    ~LayoutPage() override;

    // False when the layout could not be built: the page stays without a window.
    bool CreatePage(QWidget* parent) override;
    // The page element's id.
    CString GetName() const override;
    void OnActivate(bool active) override;
    // Renames the page: the page element's id attribute.
    void SetId(const CString& name);

    FieldProducer* GetProducer() override { return m_producer; }
    QWidget* GetWnd() override { return GetPanel(); }
    TagPage* GetPageElement() const { return m_page; }
    LayoutParser* GetParser() const { return m_parser; }
    LayoutToolTips* GetToolTips() const { return m_tips.get(); }

protected:
    void OnInitDialog(QWidget& panel) override;
    // For pages that build more in OnInitDialog: ends the creation as a
    // failed layout does (the page stays without a window).
    [[noreturn]] static void FailCreation();

private:
    FieldProducer* m_producer;
    LayoutParser* m_parser;
    TagPage* m_page;
    std::unique_ptr<LayoutToolTips> m_tips;
};
