#pragma once

#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/fields/FieldProducerGroup.h"
#include "layout/pages/LayoutPage.h"
#include "layout/parser/LayoutParser.h"
#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"
#include "layout/parser/ValueFormat.h"
#include "layout/widgets/IWidget.h"
#include "platform/gui/ControlIds.h"
#include "support/GuiApplication.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zyn::test
{
// A layout page whose reports are written down.
class RecordingLayoutPage : public LayoutPage
{
public:
    using LayoutPage::LayoutPage;
    void Report(const CString& text) override { reports.push_back(text.str()); }
    std::vector<std::string> reports;
};

// A parsed panel file with its pages, and the window and command producers
// of a panel document joined in one group. Fields of these tests begin with
// "t_" and are deleted afterwards.
class PanelFixture : public testing::Test
{
protected:
    PanelFixture()
    {
        EnsureApplication();
        group.Add(&window);
        group.Add(&commands);
        commands.SetNotifyOwn(false);
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
    }
    ~PanelFixture() override
    {
        pages.clear();
        FieldList::GetInstance().DeleteByPrefix("t_");
        FieldList::GetInstance().DeleteByPrefix("_Source");
        ValueFormat::SetHexDisplay(false);
    }

    // Parses the panel text (the children of its `ui` element); a parse error
    // fails the test.
    void Parse(const std::string& ui)
    {
        std::ostringstream errors;
        parser = std::make_unique<LayoutParser>(&errors);
        ASSERT_TRUE(parser->ParseText("<panel><ui>" + ui + "</ui></panel>", "panel")) << errors.str();
    }

    TagPage* PageElement(std::size_t index) const
    {
        TagPosition position = parser->GetUI()->GetFirstChildPosition();
        TagPage* page = nullptr;
        for (std::size_t i = 0; i <= index; ++i)
            page = parser->GetUI()->GetNextPage(position);
        return page;
    }

    // Makes the page of that index and its window; null when its window
    // could not be made.
    RecordingLayoutPage* Open(std::size_t index)
    {
        pages.push_back(std::make_unique<RecordingLayoutPage>(&window, parser.get(), PageElement(index)));
        RecordingLayoutPage* page = pages.back().get();
        return page->CreatePage(host.get()) ? page : nullptr;
    }

    // A change as a device read stores it: through the command producer.
    void FromDevice(const char* name, const Value& value)
    {
        commands.SetFieldAndNotify(FieldList::GetInstance().GetOrCreate(name), value);
    }

    // The first widget of the page of that class whose element has that id.
    template <class W = IWidget>
    static W* WidgetOf(const ConsumerWnd& page, const char* id)
    {
        for (IWidget* widget : page.GetWidgets())
            if (widget->GetTag()->id.CompareNoCase(id) == 0)
                if (auto* found = dynamic_cast<W*>(widget))
                    return found;
        return nullptr;
    }

    std::unique_ptr<QWidget> host; // made once the application exists
    FieldProducer window{FieldProducer::kImmediate};
    FieldProducer commands{FieldProducer::kImmediate};
    FieldProducerGroup group;
    std::unique_ptr<LayoutParser> parser;
    std::vector<std::unique_ptr<RecordingLayoutPage>> pages;
};
} // namespace zyn::test
