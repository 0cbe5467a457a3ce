#include "layout/pages/ConsumerWnd.h"
#include "layout/pages/LayoutMetrics.h"
#include "layout/pages/PageBuilder.h"
#include "layout/widgets/EditWidget.h"
#include "layout/widgets/ProgressWidget.h"
#include "layout/widgets/SliderWidget.h"
#include "layout/widgets/TextWidget.h"

#include "layout/RecordingConsumer.h"
#include "layout/pages/LayoutPageTest.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"
#include "values/ValueTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

#include <algorithm>
#include <tuple>

namespace
{
using testing::ElementsAre;
using testing::IsEmpty;
using zyn::test::PanelFixture;

// The edges of a control: left, top, right, bottom (right and bottom
// exclusive, as the layout's rectangles are).
using Edges = std::tuple<int, int, int, int>;

Edges EdgesOf(const QWidget& control)
{
    const QRect r = control.geometry();
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

int MeasuredWidth(const QFont& font, const char* text)
{
    return QFontMetrics(font).boundingRect(QRect(), Qt::AlignLeft, QString::fromUtf8(text)).width();
}

// Two pages. The main page places a group box, two controls inside it
// against the box and against each other, an edit with its kind's default
// size below the box, a cancel button right of the edit, and a text of
// natural width. The second page has fractional positions.
constexpr const char* kTwoPages = R"(
    <default type="edit" width="60" height="20"/>
    <page id="Main">
      <groupbox id="t_box" value="Picture" x="10" y="10" width="200" height="100">
        <checkbox id="t_power" text="Power" x="pl+8" y="pt+20" width="80" height="16"/>
        <slider id="t_level" x="l" y="b+4" width="150" height="24" lo="0" hi="255"/>
      </groupbox>
      <edit id="t_level" x="10" y="b+2"/>
      <button action="Cancel" text="Stop" x="r+10" y="t" width="50" height="20"/>
      <text value="Level" x="l" y="b+5" width="auto" height="13.5"/>
    </page>
    <page id="Second">
      <text id="t_level" x="ppl+3" y="7.3" width="40.2" height="10"/>
      <progress id="t_level" lo="0" hi="255" x="5" y="b+1" width="100" height="10"/>
      <checkbox id="t_other" text="Other" disable="t_level > 100" x="5" y="b+4" width="80" height="16"/>
    </page>)";

struct ResolutionCase
{
    int dpi;
    std::vector<Edges> main;   // groupbox, checkbox, slider, edit, button; then the text's top and bottom
    std::pair<int, int> textTopBottom;
    QSize mainPageSize;
    std::vector<Edges> second; // text, progress
    int fontPixels;
};

class PageBuilding : public PanelFixture, public testing::WithParamInterface<ResolutionCase>
{
};

TEST_P(PageBuilding, ControlRectanglesIdsAndPageSizeFollowTheResolution)
{
    const ResolutionCase& expected = GetParam();
    LayoutResolutionOverride resolution(expected.dpi, expected.dpi);
    Parse(kTwoPages);
    zyn::test::RecordingLayoutPage* main = Open(0);
    zyn::test::RecordingLayoutPage* second = Open(1);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(second, nullptr);

    const std::vector<IWidget*> widgets = main->GetWidgets();
    ASSERT_EQ(widgets.size(), 6u);
    std::vector<int> ids;
    for (IWidget* widget : widgets)
        ids.push_back(zyn::ControlIdOf(*widget->GetWnd()));
    EXPECT_THAT(ids, ElementsAre(101, 102, 103, 104, 2, 106)) << "the cancel button takes 2, the counter moves on";
    for (std::size_t i = 0; i < expected.main.size(); ++i)
        EXPECT_EQ(EdgesOf(*widgets[i]->GetWnd()), expected.main[i]) << "control " << i;

    QWidget& text = *widgets[5]->GetWnd();
    EXPECT_EQ(text.font().pixelSize(), expected.fontPixels) << "8 points at the resolution";
    EXPECT_EQ(text.width(), MeasuredWidth(text.font(), "Level")) << "a text's natural width is its text";
    EXPECT_EQ(text.y(), expected.textTopBottom.first);
    EXPECT_EQ(text.y() + text.height(), expected.textTopBottom.second);
    EXPECT_EQ(main->GetNaturalSize(), expected.mainPageSize) << "the layout's extent plus 10";
    EXPECT_EQ(main->GetName(), "Main");

    const std::vector<IWidget*> others = second->GetWidgets();
    ASSERT_EQ(others.size(), 3u);
    EXPECT_EQ(zyn::ControlIdOf(*others[0]->GetWnd()), 101) << "every page counts from 101";
    for (std::size_t i = 0; i < expected.second.size(); ++i)
        EXPECT_EQ(EdgesOf(*others[i]->GetWnd()), expected.second[i]) << "second page control " << i;
    EXPECT_THAT(main->reports, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, PageBuilding,
    testing::Values(
        // 96 dpi: the file's units are pixels. The text runs from 137 to
        // 150.5, rounded to 151, so the page is 210 + 10 by 151 + 10.
        ResolutionCase{96,
                       {{10, 10, 210, 110}, {18, 30, 98, 46}, {18, 50, 168, 74}, {10, 112, 70, 132},
                        {80, 112, 130, 132}},
                       {137, 151},
                       QSize(220, 161),
                       {{3, 7, 43, 17}, {5, 18, 105, 28}},
                       11},
        // 144 dpi: everything is 1.5 times larger before rounding; 4.5
        // rounds to 5, 27.45 to 27.
        ResolutionCase{144,
                       {{15, 15, 315, 165}, {27, 45, 147, 69}, {27, 75, 252, 111}, {15, 168, 105, 198},
                        {120, 168, 195, 198}},
                       {206, 226},
                       QSize(325, 236),
                       {{5, 11, 65, 26}, {8, 27, 158, 42}},
                       16}),
    [](const testing::TestParamInfo<ResolutionCase>& info) { return std::to_string(info.param.dpi) + "dpi"; });

class Pages : public PanelFixture
{
};

TEST_F(Pages, AFieldChangeRefreshesItsWidgetsOnEveryPageAndEveryEnableState)
{
    Parse(kTwoPages);
    zyn::test::RecordingLayoutPage* main = Open(0);
    zyn::test::RecordingLayoutPage* second = Open(1);
    ASSERT_TRUE(main && second);
    auto* slider = WidgetOf<SliderWidget>(*main, "t_level");
    auto* edit = WidgetOf<EditWidget>(*main, "t_level");
    auto* text = WidgetOf<TextWidget>(*second, "t_level");
    auto* progress = WidgetOf<ProgressWidget>(*second, "t_level");
    auto* power = WidgetOf<QCheckBox>(*main, "t_power");
    auto* other = WidgetOf<QCheckBox>(*second, "t_other");
    ASSERT_TRUE(slider && edit && text && progress && power && other);
    EXPECT_TRUE(other->isEnabled());

    // A field nobody was told about changes quietly: its box must not be
    // refreshed by the change of another field.
    FieldList::GetInstance().SetValue("t_power", Value(1));
    FromDevice("t_level", Value(120));

    EXPECT_EQ(slider->value(), 120);
    EXPECT_EQ(edit->GetText(), "120");
    EXPECT_EQ(text->text(), QStringLiteral("120"));
    EXPECT_EQ(progress->value(), 120);
    EXPECT_FALSE(other->isEnabled()) << "a disable expression on another page is evaluated again"
                                     << testing::PrintToString(second->reports);
    EXPECT_FALSE(power->isChecked()) << "a widget of an unchanged field is not refreshed";

    FromDevice("t_level", Value(50));
    EXPECT_TRUE(other->isEnabled());
    EXPECT_EQ(text->text(), QStringLiteral("50"));
}

TEST_F(Pages, ADestroyedPageHearsNothingMore)
{
    Parse(kTwoPages);
    ASSERT_NE(Open(0), nullptr);
    ASSERT_NE(Open(1), nullptr);
    ConsumerWnd* gone = pages[1].get();
    EXPECT_EQ(std::count(ConsumerWnd::GetWindows().begin(), ConsumerWnd::GetWindows().end(), gone), 1);
    TagWidget* element = PageElement(1)->FindWidgetById("t_other");
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->widget, nullptr);
    pages.pop_back();
    EXPECT_EQ(std::count(ConsumerWnd::GetWindows().begin(), ConsumerWnd::GetWindows().end(), gone), 0);
    EXPECT_EQ(element->widget, nullptr) << "the parse tree outlives the page and forgets its widget";
    EXPECT_EQ(element->font, nullptr);

    // Were the page still subscribed, the producer would call freed memory
    // here (the sanitizer build stops on it).
    FromDevice("t_level", Value(7));
    EXPECT_EQ(WidgetOf<SliderWidget>(*pages[0], "t_level")->value(), 7);
}

TEST_F(Pages, ResetAndSendAllGivesEveryFieldItsLayoutValueAndSendsItUnchangedOrNot)
{
    Parse(R"(<page id="P">
               <edit id="t_a" value="5" x="0" y="0" width="40" height="20"/>
               <checkbox id="t_b" text="B" value="on" x="0" y="b" width="40" height="20"/>
             </page>)");
    zyn::test::RecordingLayoutPage* page = Open(0);
    ASSERT_NE(page, nullptr);
    zyn::test::RecordingConsumer device;
    commands.AddConsumer(&device, FieldList::GetInstance().Find("t_a"));
    commands.AddConsumer(&device, FieldList::GetInstance().Find("t_b"));
    FromDevice("t_a", Value(9));
    device.Clear();

    page->ResetAndSendAll();
    EXPECT_EQ(zyn::test::Describe(FieldList::GetInstance().Find("t_a")->GetValue()), zyn::test::Describe(Value(5)));
    EXPECT_THAT(device.Texts(), ElementsAre("changed: t_a t_b")) << "t_b kept its value and is sent all the same";
}

TEST_F(Pages, ShowingAPageReadsTheHexSettingAndRefreshes)
{
    zyn::test::TempProfile profile;
    Parse(R"(<page id="P"><text id="t_n" format="unsigned" x="0" y="0" width="60" height="20"/></page>)");
    zyn::test::RecordingLayoutPage* page = Open(0);
    ASSERT_NE(page, nullptr);
    FromDevice("t_n", Value(255u));
    page->OnActivate(true);
    EXPECT_EQ(WidgetOf<TextWidget>(*page, "t_n")->text(), QStringLiteral("255"));

    profile.profile().WriteProfileInt("Settings", "ShowHex", 1);
    page->OnActivate(false);
    EXPECT_EQ(WidgetOf<TextWidget>(*page, "t_n")->text(), QStringLiteral("255")) << "hiding does nothing";
    page->OnActivate(true);
    EXPECT_EQ(WidgetOf<TextWidget>(*page, "t_n")->text(), QStringLiteral("0xff"));
}

TEST_F(Pages, SetIdRenamesThePage)
{
    Parse(R"(<page id="Old"><rule x="0" y="0" width="10" height="2"/></page>)");
    zyn::test::RecordingLayoutPage* page = Open(0);
    ASSERT_NE(page, nullptr);
    page->SetId("New");
    EXPECT_EQ(page->GetName(), "New");
    EXPECT_EQ(PageElement(0)->id, "New");
}

// Placement rules, each on a page of its own at 96 dpi unless it says.
struct PlacementCase
{
    const char* name;
    const char* page;
    const char* id; // the element placed
    Edges edges;
    int dpi = 96;
};

class Placement : public PanelFixture, public testing::WithParamInterface<PlacementCase>
{
};

TEST_P(Placement, PlacesTheControl)
{
    LayoutResolutionOverride resolution(GetParam().dpi, GetParam().dpi);
    Parse(std::string("<page id=\"P\">") + GetParam().page + "</page>");
    zyn::test::RecordingLayoutPage* page = Open(0);
    ASSERT_NE(page, nullptr);
    IWidget* widget = WidgetOf(*page, GetParam().id);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(EdgesOf(*widget->GetWnd()), GetParam().edges);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Placement,
    testing::Values(
        PlacementCase{"FirstAgainstAnEmptyRectangle", R"(<rule id="t_r" x="r+5" y="b+5" width="10" height="2"/>)",
                      "t_r", {5, 5, 15, 7}},
        PlacementCase{"BelowAGroupBoxNotItsLastChild",
                      R"(<groupbox x="0" y="0" width="100" height="50">
                           <rule x="pl" y="pt+60" width="10" height="2"/></groupbox>
                         <rule id="t_r" x="0" y="b+2" width="10" height="2"/>)",
                      "t_r", {0, 52, 10, 54}},
        PlacementCase{"InsideAGroupBox",
                      R"(<groupbox x="20" y="30" width="100" height="50">
                           <rule id="t_r" x="pl+8" y="pt+4" width="10" height="2"/></groupbox>)",
                      "t_r", {28, 34, 38, 36}},
        PlacementCase{"AgainstThePageFromInsideAGroupBox",
                      R"(<groupbox x="20" y="30" width="100" height="50">
                           <rule id="t_r" x="ppl+8" y="ppt+4" width="10" height="2"/></groupbox>)",
                      "t_r", {8, 4, 18, 6}},
        PlacementCase{"PastThePageStopsAtThePage", R"(<rule id="t_r" x="pppr+1" y="pppt+1" width="10" height="2"/>)",
                      "t_r", {1, 1, 11, 3}},
        PlacementCase{"NegatedOffset",
                      R"(<rule x="50" y="50" width="10" height="10"/><rule id="t_r" x="l-20" y="t-5" width="10" height="2"/>)",
                      "t_r", {30, 45, 40, 47}},
        PlacementCase{"WidthAndHeightOfThePrevious",
                      R"(<rule x="50" y="50" width="30" height="10"/><rule id="t_r" x="w" y="h+1" width="10" height="2"/>)",
                      "t_r", {30, 11, 40, 13}},
        PlacementCase{"ScaledAt120Dpi", R"(<rule id="t_r" x="100" y="8" width="16" height="2"/>)", "t_r",
                      {125, 10, 145, 13}, 120},
        PlacementCase{"ADropListKeepsItsHeight", R"(<droplist id="t_d" list="a|b" x="0" y="0" width="50" height="20"/>)",
                      "t_d", {0, 0, 50, 20}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

TEST_F(Pages, DefaultsAndAutoSizes)
{
    LayoutResolutionOverride resolution(120, 120);
    Parse(R"(<default type="checkbox" width="90" height="20" value="on"/>
             <default type="button" font="12.Serif.bold"/>
             <page id="P">
               <checkbox id="t_fixed" text="Power" x="0" y="0"/>
               <checkbox id="t_auto" text="Power" x="0" y="b" width="auto"/>
               <button id="t_go" text="Go" x="0" y="b"/>
               <rule id="t_rule" x="0" y="b"/>
             </page>)");
    zyn::test::RecordingLayoutPage* page = Open(0);
    ASSERT_NE(page, nullptr);
    QWidget& fixed = *WidgetOf(*page, "t_fixed")->GetWnd();
    QWidget& automatic = *WidgetOf(*page, "t_auto")->GetWnd();
    QWidget& button = *WidgetOf(*page, "t_go")->GetWnd();
    QWidget& rule = *WidgetOf(*page, "t_rule")->GetWnd();

    EXPECT_EQ(fixed.width(), 113) << "the default's width, scaled: 90 x 1.25 = 112.5, rounded up";
    EXPECT_EQ(fixed.height(), 25);
    EXPECT_EQ(automatic.width(), 20 + MeasuredWidth(automatic.font(), " Power"))
        << "auto: the base 16 scaled to 20, and the measured text";
    EXPECT_EQ(automatic.height(), 25) << "the default's height";
    EXPECT_TRUE(dynamic_cast<QCheckBox&>(automatic).isChecked()) << "the default's value";

    EXPECT_EQ(button.font().pixelSize(), 20) << "12 points at 120 dpi";
    EXPECT_TRUE(button.font().bold());
    const QRect measured = QFontMetrics(button.font()).boundingRect(QRect(), Qt::AlignLeft, QStringLiteral("Go"));
    EXPECT_EQ(button.size(), QSize(13 + measured.width(), 10 + measured.height())) << "base 10 by 8, scaled";
    EXPECT_EQ(rule.size(), QSize(3, 3)) << "base 2 by 2 at 120 dpi: 2.5 rounds to 3";
    EXPECT_EQ(page->GetOwnedObjectCount(), 2u) << "one font per font text, handed to the window";
}

TEST_F(Pages, WindowStylesBecomeFramesAndFocus)
{
    Parse(R"(<page id="P">
               <edit id="t_framed" x="0" y="0" width="60" height="20"/>
               <edit id="t_bare" style="~clientedge" x="0" y="b" width="60" height="20"/>
               <text id="t_boxed" style="border" x="0" y="b" width="60" height="20"/>
               <button id="t_tab" text="A" action="x" x="0" y="b" width="60" height="20"/>
               <button id="t_notab" text="B" action="x" style="~tabstop" x="0" y="b" width="60" height="20"/>
             </page>)");
    zyn::test::RecordingLayoutPage* page = Open(0);
    ASSERT_NE(page, nullptr);
    auto* framed = qobject_cast<QLineEdit*>(WidgetOf<EditWidget>(*page, "t_framed")->GetEditor());
    auto* bare = qobject_cast<QLineEdit*>(WidgetOf<EditWidget>(*page, "t_bare")->GetEditor());
    ASSERT_TRUE(framed && bare);
    EXPECT_TRUE(framed->hasFrame()) << "edits have the client edge unless cleared";
    EXPECT_FALSE(bare->hasFrame());
    EXPECT_EQ(WidgetOf<TextWidget>(*page, "t_boxed")->frameShape(), QFrame::Panel);
    EXPECT_EQ(WidgetOf(*page, "t_tab")->GetWnd()->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(WidgetOf(*page, "t_notab")->GetWnd()->focusPolicy(), Qt::ClickFocus);
}

TEST_F(Pages, ADropListIsAsWideAsItsWidestItem)
{
    Parse(R"(<page id="P"><droplist id="t_d" list="A|A much longer item|B" value="A" x="0" y="0"/></page>)");
    zyn::test::RecordingLayoutPage* page = Open(0);
    ASSERT_NE(page, nullptr);
    QWidget& list = *WidgetOf(*page, "t_d")->GetWnd();
    EXPECT_EQ(list.width(), 24 + MeasuredWidth(list.font(), "A much longer item"));
}

struct LayoutErrorCase
{
    const char* name;
    const char* page;
    const char* message;
};

class PageLayoutErrors : public PanelFixture, public testing::WithParamInterface<LayoutErrorCase>
{
};

TEST_P(PageLayoutErrors, AreShownAndThePageHasNoWindow)
{
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    Parse(std::string("<page id=\"P\">") + GetParam().page + "</page>");
    EXPECT_EQ(Open(0), nullptr);
    EXPECT_EQ(pages.back()->GetWindow(), nullptr);
    EXPECT_THAT(pages.back()->GetWidgets(), IsEmpty());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, GetParam().message);
    FromDevice("t_a", Value(3)); // nothing of the failed page is called
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PageLayoutErrors,
    testing::Values(LayoutErrorCase{"MissingY", R"(<edit id="t_a" x="0" y="0"/><checkbox x="5"/>)", "Bad x,y: checkbox"},
                    LayoutErrorCase{"BadStyle", R"(<edit id="t_a" x="0" y="0" style="wobbly"/>)", "Bad style: wobbly"},
                    LayoutErrorCase{"ZeroUnits", R"(<edit id="t_a" units="0" x="0" y="0"/>)", "Bad units: 0"}),
    [](const testing::TestParamInfo<LayoutErrorCase>& info) { return info.param.name; });

// A consumer window over a plain panel, for building pages directly.
class PlainWindow : public ConsumerWnd
{
public:
    explicit PlainWindow(FieldProducer* producer) : m_producer(producer) {}
    ~PlainWindow() override { ReleasePage(); }
    FieldProducer* GetProducer() override { return m_producer; }
    QWidget* GetWnd() override { return panel.get(); }
    void Report(const CString& text) override { ADD_FAILURE() << text.str(); }

    std::unique_ptr<QWidget> panel = std::make_unique<QWidget>();

private:
    FieldProducer* m_producer;
};

TEST_F(Pages, BuildPageAtMovesTheControlsNotTheChildPositions)
{
    Parse(R"(<page id="P"><groupbox id="t_g" x="10" y="10" width="50" height="50">
               <rule id="t_r" x="pl+5" y="pt+5" width="10" height="2"/></groupbox></page>)");
    PlainWindow plain(&window);
    TagPage& element = *PageElement(0);
    ASSERT_TRUE(parser->BuildPageAt(plain, parser->GetUI(), element, 100, 40));
    const std::vector<IWidget*> widgets = plain.GetWidgets();
    ASSERT_EQ(widgets.size(), 2u);
    EXPECT_EQ(widgets[0]->GetWnd()->pos(), QPoint(110, 50));
    EXPECT_EQ(widgets[1]->GetWnd()->pos(), QPoint(115, 55));
    EXPECT_EQ(element.GetRect(), QRect(100, 40, 60, 60)) << "the page moved, its extent kept";
    EXPECT_EQ(widgets[1]->GetTag()->GetRect().topLeft(), QPoint(15, 15)) << "a child keeps its own position";
    EXPECT_EQ(plain.GetOwnedObjectCount(), 1u);
}

TEST_F(Pages, FindWidgetByIdSearchesThePageDepthFirst)
{
    Parse(R"(<page id="P"><groupbox id="t_g" x="0" y="0" width="50" height="50">
               <rule id="T_X" x="0" y="0" width="10" height="2"/></groupbox>
               <rule id="t_x" x="0" y="b" width="10" height="2"/></page>)");
    TagPage& element = *PageElement(0);
    TagWidget* inner = element.FindWidgetById("t_x");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->id, "T_X") << "the box's child comes before the later sibling";
    EXPECT_EQ(inner->FindWidgetById("t_x"), nullptr) << "the searching element is skipped, its box has no other";
    EXPECT_EQ(element.FindWidgetById("none"), nullptr);
}
} // namespace

namespace
{
TEST_F(Pages, ControlsAndFontsMadeBeforeALayoutErrorStayInTheWindow)
{
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    Parse(R"(<page id="P"><edit id="t_a" x="0" y="0" width="40" height="20"/><checkbox text="x" x="5"/></page>)");
    PlainWindow plain(&window);
    EXPECT_FALSE(parser->BuildPage(plain, parser->GetUI(), *PageElement(0)));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Bad x,y: checkbox");
    EXPECT_EQ(plain.GetWidgets().size(), 1u);
    EXPECT_EQ(plain.GetOwnedObjectCount(), 1u);
    FromDevice("t_a", Value(4)); // subscribed like any other of its widgets
    EXPECT_EQ(WidgetOf<EditWidget>(plain, "t_a")->GetText(), "4");
}

TEST(LayoutResolution, IsTheScreensUnlessSet)
{
    zyn::test::EnsureApplication();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(LayoutMetrics::DpiX(), static_cast<int>(screen->logicalDotsPerInchX() + 0.5));
    {
        LayoutResolutionOverride resolution(144, 120);
        EXPECT_EQ(LayoutMetrics::DpiX(), 144);
        EXPECT_EQ(LayoutMetrics::DpiY(), 120);
        EXPECT_EQ(LayoutMetrics::ScaleY(6), 8) << "7.5 rounds half away from zero";
    }
    EXPECT_EQ(LayoutMetrics::DpiY(), static_cast<int>(screen->logicalDotsPerInchY() + 0.5));
    EXPECT_EQ(LayoutMetrics::MulDiv(-5, 3, 2), -8);
}
} // namespace
