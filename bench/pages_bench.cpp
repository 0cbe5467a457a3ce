// A field shown by 200 widgets on 10 layout pages: one change of it, as a
// device read stores it, refreshes the 20 widgets of each page, and each page
// then re-evaluates the enabled state of every control of every page.
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/fields/FieldProducerGroup.h"
#include "layout/pages/LayoutPage.h"
#include "layout/parser/LayoutParser.h"
#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"

#include "WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QWidget>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int kPages = 10;
constexpr int kWidgetsPerPage = 20;

// Four each of texts, sliders, edits, progress bars and drop lists, all on
// one field; every other one with a disable expression over it.
std::string GeneratePanel()
{
    static const char* const kKinds[] = {
        R"(<text id="pc_b_level" format="unsigned" x="0" y="b+2" width="60" height="16")",
        R"(<slider id="pc_b_level" lo="0" hi="255" x="0" y="b+2" width="120" height="20")",
        R"(<edit id="pc_b_level" hi="255" lo="0" x="0" y="b+2" width="60" height="20")",
        R"(<progress id="pc_b_level" lo="0" hi="255" x="0" y="b+2" width="120" height="12")",
        R"(<droplist id="pc_b_level" list="Off|Low|Mid|High" values="0|1|2|3" x="0" y="b+2" width="80" height="20")",
    };
    std::ostringstream text;
    text << "<projector><ui>\n";
    for (int page = 0; page < kPages; ++page)
    {
        text << "<page id=\"Page " << page << "\">\n";
        for (int i = 0; i < kWidgetsPerPage; ++i)
        {
            text << kKinds[i % 5];
            if (i % 2 == 1)
                text << R"( disable="pc_b_level > 1000")";
            text << "/>\n";
        }
        text << "</page>\n";
    }
    text << "</ui></projector>\n";
    return text.str();
}

class BenchPage : public LayoutPage
{
public:
    using LayoutPage::LayoutPage;
    void Report(const CString&) override {}
};

struct Panel
{
    Panel()
    {
        group.Add(&window);
        group.Add(&commands);
        commands.SetNotifyOwn(false);
        parser.ParseText(GeneratePanel(), "bench");
        TagPosition position = parser.GetUI()->GetFirstChildPosition();
        while (TagPage* element = parser.GetUI()->GetNextPage(position))
        {
            pages.push_back(std::make_unique<BenchPage>(&window, &parser, element));
            pages.back()->CreatePage(&host);
        }
        field = FieldList::GetInstance().GetOrCreate("pc_b_level");
    }
    ~Panel()
    {
        pages.clear();
        FieldList::GetInstance().DeleteByPrefix("pc_b_");
    }

    std::size_t WidgetCount() const
    {
        std::size_t count = 0;
        for (const auto& page : pages)
            count += page->GetWidgets().size();
        return count;
    }

    QWidget host;
    FieldProducer window{FieldProducer::kImmediate};
    FieldProducer commands{FieldProducer::kImmediate};
    FieldProducerGroup group;
    LayoutParser parser;
    std::vector<std::unique_ptr<BenchPage>> pages;
    Field* field = nullptr;
};

void BM_FieldChangeOverTenPages(benchmark::State& state)
{
    Panel panel;
    if (panel.WidgetCount() != kPages * kWidgetsPerPage)
    {
        state.SkipWithError("the panel did not build");
        return;
    }
    int value = 0;
    for (auto _ : state)
    {
        value = (value + 1) % 256;
        panel.commands.SetFieldAndNotify(panel.field, Value(value));
    }
    if (static_cast<int>(panel.field->GetValue()) != value)
        state.SkipWithError("the last change did not arrive");
    state.counters["widgets"] = static_cast<double>(panel.WidgetCount());
}
BENCHMARK(BM_FieldChangeOverTenPages)->Unit(benchmark::kMicrosecond);

void BM_UpdateAllEnableStates(benchmark::State& state)
{
    Panel panel;
    for (auto _ : state)
        panel.pages.front()->UpdateAllEnableStates();
    state.counters["widgets"] = static_cast<double>(panel.WidgetCount());
}
BENCHMARK(BM_UpdateAllEnableStates)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return zyn::bench::RunWithWidgets(argc, argv);
}
