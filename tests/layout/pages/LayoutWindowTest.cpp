#include "layout/pages/LayoutForm.h"
#include "layout/pages/LayoutMetrics.h"
#include "layout/pages/LayoutToolTips.h"

#include "app/tools/CSelectionView.h"
#include "layout/pages/LayoutPageTest.h"
#include "layout/widgets/TextWidget.h"
#include "support/TempProfile.h"
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QToolTip>

#include <cstdio>

namespace
{
using zyn::test::PanelFixture;
using zyn::test::RecordingLayoutPage;

class LayoutWindows : public PanelFixture
{
protected:
    ~LayoutWindows() override { QToolTip::hideText(); }

    // Asks the control for its tip as the pointer resting on it does; the
    // tip's text, empty when none shows.
    static QString TipOf(QWidget& control)
    {
        QToolTip::hideText();
        const QPoint at(control.width() / 2, control.height() / 2);
        QHelpEvent help(QEvent::ToolTip, at, control.mapToGlobal(at));
        QApplication::sendEvent(&control, &help);
        // A tip hides with a delay: a request nobody answered is the sign.
        return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    static QLabel* TipLabel()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->inherits("QTipLabel") && window->isVisible())
                return qobject_cast<QLabel*>(window);
        return nullptr;
    }
};

TEST_F(LayoutWindows, ToolTipsComeFromTheControlsElementDisabledOnesIncluded)
{
    const std::string longTip(60, 'w');
    Parse(R"(<page id="P">
               <edit id="t_e" tip="Brightness of the lamp" x="0" y="0" width="80" height="20"/>
               <button id="t_b" text="Go" action="x" disable="1" tip="Not now" x="0" y="b+4" width="60" height="20"/>
               <rule id="t_r" x="0" y="b+4" width="80" height="10"/>
               <checkbox id="t_c" text="Long" tip=")" + longTip + " " + longTip + R"(" x="0" y="b+4" width="80" height="20"/>
             </page>)");
    RecordingLayoutPage* page = Open(0);
    ASSERT_NE(page, nullptr);
    host->show();
    page->GetWindow()->show();
    page->UpdateAllEnableStates();

    QWidget& edit = *WidgetOf(*page, "t_e")->GetWnd();
    EXPECT_EQ(TipOf(edit), QStringLiteral("Brightness of the lamp"));
    QWidget& button = *WidgetOf(*page, "t_b")->GetWnd();
    ASSERT_FALSE(button.isEnabled());
    EXPECT_EQ(TipOf(button), QStringLiteral("Not now"));
    EXPECT_EQ(TipOf(*WidgetOf(*page, "t_r")->GetWnd()), QString()) << "a control without tip shows none";

    EXPECT_EQ(TipOf(*WidgetOf(*page, "t_c")->GetWnd()), QString::fromStdString(longTip + " " + longTip));
    QLabel* label = TipLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->width(), LayoutToolTips::kMaxTipWidth);
    EXPECT_GE(label->height(), 2 * label->fontMetrics().height()) << "a long tip wraps";

    EXPECT_EQ(page->GetTipText(nullptr), "");
    EXPECT_EQ(page->GetTipText(page->GetWnd()), "") << "the panel is no widget's control";
}

TEST_F(LayoutWindows, PageAndFormAreTheLayoutPlusTen)
{
    Parse(R"(<page id="P"><rule x="0" y="0" width="300" height="200"/></page>)");
    RecordingLayoutPage* page = Open(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetNaturalSize(), QSize(310, 210));
    EXPECT_EQ(page->GetPanel()->size(), QSize(310, 210));

    // The form builds its own copy: building rewrites an element.
    LayoutParser formParser;
    ASSERT_TRUE(formParser.ParseText(R"(<panel><ui><page id="P"><rule x="0" y="0" width="300" height="200"/></page></ui></panel>)", "form"));
    TagPosition position = formParser.GetUI()->GetFirstChildPosition();
    TagPage* formPage = formParser.GetUI()->GetNextPage(position);
    class Form : public LayoutForm
    {
    public:
        using LayoutForm::LayoutForm;
        void Report(const CString& text) override { ADD_FAILURE() << text.str(); }
    } form;
    form.OnInitialUpdate(); // no window yet: nothing to size
    EXPECT_FALSE(form.Create({&window, &formParser, nullptr})) << "a missing page element";
    EXPECT_FALSE(form.Create({nullptr, &formParser, formPage})) << "a missing producer";
    EXPECT_EQ(form.GetScrollArea(), nullptr);
    ASSERT_TRUE(form.Create({&window, &formParser, formPage}));
    form.OnInitialUpdate();
    ASSERT_NE(form.GetWnd(), nullptr);
    EXPECT_EQ(form.GetWnd()->size(), QSize(310, 210));
    EXPECT_EQ(form.GetWidgets().size(), 1u);
}

TEST_F(LayoutWindows, AFormWithABadLayoutIsNotCreated)
{
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    Parse(R"(<page id="P"><rule x="0"/></page>)");
    class Form : public LayoutForm
    {
    public:
        using LayoutForm::LayoutForm;
        void Report(const CString&) override {}
    } form;
    EXPECT_FALSE(form.Create({&window, parser.get(), PageElement(0)}));
    EXPECT_EQ(form.GetScrollArea(), nullptr);
    EXPECT_TRUE(form.GetWidgets().empty());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Bad x,y: rule");
}

TEST_F(LayoutWindows, InASelectionViewAPageIsBuiltWhenFirstShownAndABadOneStaysWithoutWindow)
{
    zyn::test::TempProfile profile;
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    profile.profile().WriteProfileInt("Settings", "ShowHex", 1);
    Parse(R"(<page id="Status"><text id="t_n" format="unsigned" x="0" y="0" width="60" height="20"/></page>
             <page id="Broken"><rule x="0"/></page>)");
    FieldList::GetInstance().SetValue("t_n", Value(26u));
    RecordingLayoutPage status(&window, parser.get(), PageElement(0));
    RecordingLayoutPage broken(&window, parser.get(), PageElement(1));
    {
        CSelectionView view;
        view.resize(500, 300);
        view.AddPage(&status);
        view.AddPage(&broken);
        view.OnInitialUpdate(); // shows the first page
        ASSERT_NE(status.GetWindow(), nullptr);
        EXPECT_EQ(view.GetCurrentPage(), &status);
        EXPECT_EQ(WidgetOf<TextWidget>(status, "t_n")->text(), QStringLiteral("0x1a"))
            << "shown: the hex setting read and the page refreshed";
        EXPECT_EQ(broken.GetWindow(), nullptr) << "built on first need";

        view.SelectPage(1, false);
        EXPECT_EQ(broken.GetWindow(), nullptr);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "Bad x,y: rule");
    }
    // The view let go of the page's window: the page goes on showing changes.
    FromDevice("t_n", Value(27u));
    EXPECT_EQ(WidgetOf<TextWidget>(status, "t_n")->text(), QStringLiteral("0x1b"));

    // A page whose window Qt deleted must not call the controls that went
    // with it (the sanitizer build stops on it).
    std::unique_ptr<QWidget> window(status.GetWindow());
    window.reset();
    EXPECT_TRUE(status.GetWidgets().empty());
    FromDevice("t_n", Value(28u));
    status.RefreshAll();
}

// One control of each kind, most at their natural size, at two
// resolutions. Written under the build folder to be looked at; the checks
// catch controls laid over one another and texts cut short.
class Screenshots : public PanelFixture, public testing::WithParamInterface<int>
{
};

TEST_P(Screenshots, APageWithEveryKind)
{
    const int dpi = GetParam();
    LayoutResolutionOverride resolution(dpi, dpi);
    FieldList::GetInstance().SetValue("t_level", Value(60));
    Parse(R"(<page id="Every kind">
      <groupbox value="Picture" x="8" y="8" width="320" height="150">
        <checkbox id="t_power" text="Lamp power" value="on" x="pl+10" y="pt+20"/>
        <radio id="t_mode1" text="Front projection" value="1" x="l" y="b+6"/>
        <radio id="t_mode2" text="Rear" style="~group" x="r+12" y="t"/>
        <text value="Brightness" format="text" x="pl+10" y="b+12"/>
        <slider id="t_level" lo="0" hi="100" tickfreq="10" x="r+6" y="t-4" width="150" height="24"/>
        <edit id="t_level" x="r+6" y="t+4" width="auto"  value="100"/>
      </groupbox>
      <droplist id="t_input" list="HDMI 1|HDMI 2|DisplayPort|Test pattern" value="HDMI 1" x="8" y="b+10"/>
      <button action="apply" text="Apply settings" x="r+10" y="t"/>
      <button action="cancel" text="Cancel" x="r+10" y="t"/>
      <rule style="etchedhorz" x="8" y="b+8" width="320" height="2"/>
      <progress id="t_level" lo="0" hi="100" x="8" y="b+8" width="320" height="14"/>
    </page>)");
    RecordingLayoutPage* page = Open(0);
    ASSERT_NE(page, nullptr);
    host->resize(page->GetNaturalSize() + QSize(20, 20));
    host->show();
    page->GetWindow()->resize(page->GetNaturalSize());
    page->GetWindow()->show();
    page->RefreshAll();
    zyn::test::RunEventLoopFor(50);

    const std::vector<IWidget*> widgets = page->GetWidgets();
    for (std::size_t i = 0; i < widgets.size(); ++i)
    {
        QWidget& control = *widgets[i]->GetWnd();
        EXPECT_TRUE(QRect(QPoint(0, 0), page->GetNaturalSize()).contains(control.geometry()))
            << "control " << i << " lies inside the page";
        for (std::size_t j = i + 1; j < widgets.size(); ++j)
        {
            QWidget& other = *widgets[j]->GetWnd();
            if (qobject_cast<QGroupBox*>(&control) || qobject_cast<QGroupBox*>(&other))
                continue; // a frame around others
            EXPECT_FALSE(control.geometry().intersects(other.geometry()))
                << "controls " << i << " and " << j << " overlap";
        }
        if (auto* button = qobject_cast<QAbstractButton*>(&control))
        {
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                << button->text().toStdString() << " has room for its text";
        }
    }

    const QPixmap shot = page->GetWindow()->grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file =
        QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("layout-page-%1dpi.png").arg(dpi));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}

INSTANTIATE_TEST_SUITE_P(Resolutions, Screenshots, testing::Values(96, 144),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "dpi"; });
} // namespace
