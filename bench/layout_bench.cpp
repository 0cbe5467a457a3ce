// A generated panel of 2,000 widgets: parsing the file alone, and parsing it
// and binding every widget to its field (control, initial value, producer
// subscription, slider buddies). Goal: below 50 ms for the whole.
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/pages/IConsumerWnd.h"
#include "layout/parser/LayoutParser.h"
#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/IWidget.h"
#include "layout/widgets/WidgetFactory.h"

#include "WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QRect>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kWidgets = 2000;

std::string GeneratePanel()
{
    static const char* const kRows[] = {
        R"(<checkbox id="pc_w%d" text="Option %d" value="on" x="r+4" y="%d"/>)",
        R"(<radio id="pc_w%d" text="Choice %d" style="~group" x="r+4" y="%d"/>)",
        R"(<slider id="pc_w%d" lo="0" hi="%d" units="2" format="decimal1" tickfreq="10" x="r+4" y="%d" width="120"/>)",
        R"(<edit id="pc_w%d" value="%d" hi="4095" lo="0" x="r+4" y="%d" disable="pc_lock != 0"/>)",
        R"(<text id="pc_w%d" format="decimal2" pattern="%%s V" value="%d" x="r+4" y="%d"/>)",
        R"(<droplist id="pc_w%d" list="Off|Low|Mid|High" values="0|1|2|3" value="%d" x="r+4" y="%d"/>)",
        R"(<button id="pc_w%d" action="apply" text="Apply %d" x="r+4" y="%d"/>)",
        R"(<progress id="pc_w%d" lo="0" hi="%d" x="r+4" y="%d"/>)",
    };
    std::string text = "<projector>\n<ui>\n<default type=\"edit\" width=\"60\" height=\"20\"/>\n<page id=\"Bench\">\n";
    char line[512];
    for (int i = 0; i < kWidgets; ++i)
    {
        const int row = i / 8;
        std::snprintf(line, sizeof line, kRows[i % 8], i, 100 + i % 50, 10 + row * 24);
        text += line;
        text += '\n';
    }
    text += "</page>\n</ui>\n</projector>\n";
    return text;
}

// The binding a consumer window does: owns widgets, subscribes their fields.
class BenchWindow : public IConsumerWnd
{
public:
    explicit BenchWindow(FieldProducer& producer) : m_producer(producer), m_window(std::make_unique<QWidget>()) {}
    ~BenchWindow() override
    {
        m_producer.RemoveConsumer(this);
        m_widgets.clear();
    }

    FieldProducer* GetProducer() override { return &m_producer; }
    QWidget* GetWnd() override { return m_window.get(); }
    void AddWidget(std::unique_ptr<IWidget> widget) override
    {
        for (Field* field : widget->GetFields())
            m_producer.AddConsumer(this, field);
        m_widgets.push_back(std::move(widget));
    }
    void RefreshAll() override {}
    void UpdateAllEnableStates() override
    {
        for (const auto& widget : m_widgets)
            widget->UpdateEnable();
    }
    void ResetAndSendAll() override {}
    void Report(const CString&) override {}
    void CommitEdits() override {}
    CString GetTipText(const QWidget*) const override { return {}; }
    void OnFieldsRefresh(FieldProducer*, const FieldSet&) override {}
    void OnFieldsChanged(FieldProducer*, const FieldSet&) override {}

    std::size_t Count() const { return m_widgets.size(); }

private:
    FieldProducer& m_producer;
    std::unique_ptr<QWidget> m_window;
    std::vector<std::unique_ptr<IWidget>> m_widgets;
};

void Bind(LayoutParser& parser, BenchWindow& window)
{
    TagPosition position = parser.GetUI()->GetFirstChildPosition();
    TagPage* page = parser.GetUI()->GetNextPage(position);
    std::vector<IWidget*> created;
    int id = 101;
    TagPosition inPage = page->GetFirstChildPosition();
    int x = 0;
    while (Tag* child = page->GetNextChild(inPage))
    {
        auto& element = dynamic_cast<TagWidget&>(*child);
        if (!element.styleText.IsEmpty())
            LayoutSyntax::ParseStyle(element.GetKind(), element.styleText, element.style, element.extendedStyle);
        std::unique_ptr<IWidget> widget =
            CreateWidget(window, element, QRect(x, static_cast<int>(element.y), 80, 20), id++);
        x = (x + 84) % 672;
        created.push_back(widget.get());
        window.AddWidget(std::move(widget));
    }
    for (IWidget* widget : created)
        widget->Initialize();
}

void BM_ParsePanel(benchmark::State& state)
{
    const std::string text = GeneratePanel();
    for (auto _ : state)
    {
        LayoutParser parser;
        if (!parser.ParseText(text, "bench.projector"))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parser.GetUI());
    }
    state.counters["widgets"] = kWidgets;
}
BENCHMARK(BM_ParsePanel)->Unit(benchmark::kMillisecond);

void BM_ParseAndBindPanel(benchmark::State& state)
{
    const std::string text = GeneratePanel();
    FieldList::GetInstance().SetValue("pc_lock", Value(0));
    FieldProducer producer(FieldProducer::kImmediate);
    for (auto _ : state)
    {
        auto parser = std::make_unique<LayoutParser>();
        if (!parser->ParseText(text, "bench.projector"))
            state.SkipWithError("parse failed");
        auto window = std::make_unique<BenchWindow>(producer);
        Bind(*parser, *window);
        window->UpdateAllEnableStates();
        benchmark::DoNotOptimize(window->Count());
        state.PauseTiming(); // tearing the controls down is not binding
        window.reset();
        parser.reset();
        FieldList::GetInstance().DeleteByPrefix("pc_w");
        state.ResumeTiming();
    }
    state.counters["widgets"] = kWidgets;
}
BENCHMARK(BM_ParseAndBindPanel)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return zyn::bench::RunWithWidgets(argc, argv);
}
