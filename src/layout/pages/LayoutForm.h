#pragma once

#include "layout/pages/ConsumerWnd.h"
#include "layout/pages/LayoutToolTips.h"
#include "platform/gui/View.h"

#include <QPointer>

#include <memory>

class FieldProducer;
class LayoutParser;
class QScrollArea;
class TagPage;

// A scrolling form view that shows a built layout page and is the consumer
// of its fields. Created with the producer, the parser and the page element;
// the page is built when the window is created, and the form scrolls over
// the layout's size plus 10 pixels.
class LayoutForm : public zyn::View, public ConsumerWnd
{
public:
    static constexpr std::uint32_t kTemplateId = 9073;

    struct Context
    {
        FieldProducer* producer = nullptr;
        LayoutParser* parser = nullptr;
        TagPage* page = nullptr;
    };

    explicit LayoutForm(QWidget* parent = nullptr);
    ~LayoutForm() override;

    // Builds the form's window and its page. False, with no window made,
    // when a part of the context is missing or the layout failed.
    bool Create(const Context& context);
    // Sets the scroll sizes to the page's size plus 10 pixels.
    void OnInitialUpdate() override;

    FieldProducer* GetProducer() override { return m_context.producer; }
    QWidget* GetWnd() override { return m_panel.data(); }
    QScrollArea* GetScrollArea() const { return m_area.data(); }
    TagPage* GetPageElement() const { return m_context.page; }
    LayoutToolTips* GetToolTips() const { return m_tips.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Context m_context;
    QPointer<QScrollArea> m_area;
    QPointer<QWidget> m_panel;
    std::unique_ptr<LayoutToolTips> m_tips;
};
