#include "log/core/OutputSettings.h"
#include "log/view/CColorCombo.h"
#include "log/view/COutputFontPage.h"
#include "log/view/COutputPage.h"
#include "log/view/LogColorCombo.h"
#include "log/view/LogViewCtrl.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/RegisteredMessages.h"
#include "support/GuiApp.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>

namespace zyn::test
{
namespace
{
class OutputPagesTest : public ::testing::Test
{
protected:
    OutputPagesTest() : m_saved(OutputSettings::GetInstance()) { GuiApp(); }
    ~OutputPagesTest() override { OutputSettings::GetInstance() = m_saved; }

    OutputSettings& settings() { return OutputSettings::GetInstance(); }
    template <typename W>
    W* Control(QWidget& page, int id)
    {
        auto* control = dynamic_cast<W*>(FindControl(page, id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }

    TempProfile profile;

private:
    OutputSettings m_saved;
};

TEST_F(OutputPagesTest, LineCountOutsideItsRangeIsShownAs2000AndWrittenBackSo)
{
    settings().outputLines = 50;
    COutputPage page;
    page.OnInitDialog();
    EXPECT_EQ(Control<QLineEdit>(page, 9016)->text(), "2000");
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(settings().outputLines, 2000);
}

TEST_F(OutputPagesTest, OkAcceptsOnlyLineCountsFrom100To20000EvenWhenUnlimited)
{
    const struct
    {
        const char* text;
        bool unlimited;
        bool accepted;
    } cases[] = {
        {"99", false, false},  {"100", false, true},  {"20000", false, true}, {"20001", false, false},
        {"", false, false},    {"50", true, false},   {"4000", true, true},   {"99999999999", false, false},
    };
    for (const auto& c : cases)
    {
        settings().outputLines = 1000;
        COutputPage page;
        page.OnInitDialog();
        Control<QLineEdit>(page, 9016)->setText(QString::fromLatin1(c.text));
        Control<QCheckBox>(page, 9017)->setChecked(c.unlimited);
        ScriptedMessageBox boxes(c.accepted ? std::initializer_list<int>{} : std::initializer_list<int>{IDOK});
        EXPECT_EQ(page.OnApply(), c.accepted) << c.text;
        if (c.accepted)
        {
            EXPECT_EQ(settings().outputLines, std::stoi(c.text));
            EXPECT_EQ(settings().unlimitedOutput, c.unlimited);
        }
        else
        {
            ASSERT_EQ(boxes.shown().size(), 1u) << c.text;
            EXPECT_EQ(boxes.shown()[0].text, "Please enter an integer between 100 and 20000.");
            EXPECT_EQ(settings().outputLines, 1000) << c.text;
        }
    }
}

TEST_F(OutputPagesTest, EnablingRulesFollowTheirCheckBoxes)
{
    settings().unlimitedOutput = true;
    settings().logToFile = false;
    settings().enableDebugLogging = true;
    settings().logFileName = "run.txt";
    settings().debugLoggingFilename = "raw.dat";
    COutputPage page;
    page.OnInitDialog();
    EXPECT_FALSE(Control<QLineEdit>(page, 9016)->isEnabled());
    EXPECT_FALSE(Control<QLabel>(page, 9018)->isEnabled());
    for (int id : {9020, 9021, 9022, 9028, 9029, 9079})
        EXPECT_FALSE(FindControl(page, id)->isEnabled()) << id;
    for (int id : {9024, 9025, 9026, 9118})
        EXPECT_TRUE(FindControl(page, id)->isEnabled()) << id;

    Control<QCheckBox>(page, 9017)->click();
    Control<QCheckBox>(page, 9019)->click();
    Control<QCheckBox>(page, 9023)->click();
    EXPECT_TRUE(Control<QLineEdit>(page, 9016)->isEnabled());
    for (int id : {9020, 9021, 9022, 9028, 9029, 9079})
        EXPECT_TRUE(FindControl(page, id)->isEnabled()) << id;
    for (int id : {9024, 9025, 9026, 9118})
        EXPECT_FALSE(FindControl(page, id)->isEnabled()) << id;

    ASSERT_TRUE(page.OnApply());
    EXPECT_FALSE(settings().unlimitedOutput);
    EXPECT_TRUE(settings().logToFile);
    EXPECT_FALSE(settings().enableDebugLogging);
    EXPECT_EQ(settings().logFileName, "run.txt");
    EXPECT_EQ(settings().debugLoggingFilename, "raw.dat");
}

TEST_F(OutputPagesTest, TheFocusMessageTurnsLoggingOnAndSelectsTheFileName)
{
    settings().logToFile = false;
    settings().logFileName = "run.txt";
    QWidget window;
    auto* page = new COutputPage(&window); // owned by the window
    page->OnInitDialog();
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(PostRegisteredMessage(page, RegisterWindowMessage("zyn quillane output page focus")));
    QApplication::processEvents();
    EXPECT_TRUE(Control<QCheckBox>(*page, 9019)->isChecked());
    auto* file = Control<QLineEdit>(*page, 9020);
    EXPECT_TRUE(file->isEnabled());
    EXPECT_EQ(file->selectedText(), "run.txt");
    EXPECT_EQ(QApplication::focusWidget(), file);
    ASSERT_TRUE(page->OnApply());
    EXPECT_TRUE(settings().logToFile);
}

TEST_F(OutputPagesTest, SpeedSliderMapsDelaysToItsFourSteps)
{
    settings().redrawDelay = 500;
    COutputFontPage page;
    page.OnInitDialog();
    auto* slider = Control<QSlider>(page, 9082);
    EXPECT_EQ(slider->value(), 2);
    EXPECT_EQ(Control<QLabel>(page, 9093)->text(), "A medium delay between updates (0.4 sec)");
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 3);
    const char* texts[] = {"As fast as possible (no delay)", "A small delay between updates (0.2 sec)",
                           "A medium delay between updates (0.4 sec)", "A larger delay between updates (0.6 sec)"};
    for (int position : {0, 1, 2, 3})
    {
        slider->setValue(position);
        EXPECT_EQ(page.RedrawDelay(), position * 200);
        EXPECT_EQ(Control<QLabel>(page, 9093)->text(), texts[position]);
    }
    EXPECT_STREQ(COutputFontPage::SpeedText(5000), texts[3]);
}

TEST_F(OutputPagesTest, SizeBoxTakesTenthsOfAPoint)
{
    settings().fontSize = 105;
    COutputFontPage page;
    page.OnInitDialog();
    auto* size = Control<QComboBox>(page, 9035);
    EXPECT_EQ(size->currentText(), "10.5");
    size->setEditText(QStringLiteral("12"));
    EXPECT_EQ(page.FontSize(), 120);
    size->setEditText(QStringLiteral("10.5"));
    EXPECT_EQ(page.FontSize(), 105);
    size->setCurrentIndex(size->findText(QStringLiteral("24")));
    EXPECT_EQ(page.FontSize(), 240);
}

// The Font box shows the font the panes are drawn in: the stored family, or
// where this system lacks it, the one drawn in its place; the stored name
// stays until the user picks another.
TEST_F(OutputPagesTest, TheFontBoxShowsTheFontInUse)
{
    // A family the system draws as itself: the list also offers aliases
    // ("Serif"), which stay shown as picked though another family draws them.
    const QStringList families = QFontDatabase::families(QFontDatabase::Latin);
    const auto own = std::find_if(families.rbegin(), families.rend(),
                                  [](const QString& family)
                                  {
                                      return QFontInfo(logview::MakeLogFont(CString::FromQString(family))).family() ==
                                             family;
                                  });
    ASSERT_NE(own, families.rend());
    for (const CString& stored : {CString::FromQString(*own), CString("Zyn No Such Family")})
    {
        SCOPED_TRACE(stored.str());
        settings().fontName = stored;
        COutputFontPage page;
        page.OnInitDialog();
        const QString inUse = QFontInfo(logview::MakeLogFont(stored)).family();
        ASSERT_FALSE(inUse.isEmpty());
        EXPECT_EQ(Control<QComboBox>(page, 9034)->currentText(), inUse);
        ASSERT_TRUE(page.OnApply());
        EXPECT_EQ(settings().fontName, stored);
    }
}

TEST_F(OutputPagesTest, EmptyFontNameKeepsTheDialogOpen)
{
    settings().fontName = "";
    COutputFontPage page;
    page.OnInitDialog();
    ScriptedMessageBox boxes({IDOK});
    EXPECT_FALSE(page.OnApply());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Please choose a font");
    EXPECT_EQ(boxes.shown()[0].type & MB_ICONMASK, MB_ICONINFORMATION);
}

TEST_F(OutputPagesTest, PlainColoursAreTheOtherRowsDefaults)
{
    settings().styles[OutputSettings::PlainStyle].textColor = CColorCombo::kDefaultText;
    settings().styles[OutputSettings::PlainStyle].backColor = CColorCombo::kDefaultBack;
    settings().styles[OutputSettings::WarningStyle].backColor = CColorCombo::kDefaultBack;
    settings().styles[OutputSettings::ErrorStyle].backColor = 0x00ff00;
    COutputFontPage page;
    page.OnInitDialog();
    // Window colours on the offscreen platform: black on white.
    EXPECT_EQ(page.SampleBack(OutputSettings::WarningStyle), 0xffffffu);

    auto* plainBack = Control<LogColorCombo>(page, 9037);
    const int blue = plainBack->findText(QStringLiteral("Dark Blue"));
    plainBack->setCurrentIndex(blue);
    emit plainBack->activated(blue);
    EXPECT_EQ(page.Style(OutputSettings::PlainStyle).backColor, 0xc00000u);
    EXPECT_EQ(page.SampleBack(OutputSettings::WarningStyle), 0xc00000u);
    EXPECT_EQ(page.SampleBack(OutputSettings::ErrorStyle), 0x00ff00u);
    // The warning row's automatic entry now paints in the plain background.
    auto* warningBack = Control<LogColorCombo>(page, 9042);
    EXPECT_EQ(warningBack->ItemColor(0), CColorCombo::kDefaultBack);
    EXPECT_EQ(WordFromColor(warningBack->PaintColor(warningBack->ItemColor(0))), 0xc00000u);
    EXPECT_EQ(warningBack->currentIndex(), 0);
}

TEST_F(OutputPagesTest, ColourCombosSelectByColourWord)
{
    LogColorCombo text;
    EXPECT_EQ(text.ItemColor(0), CColorCombo::kDefaultText);
    EXPECT_EQ(text.itemText(1), "Pick a color");
    EXPECT_EQ(text.ItemColor(1), 0x3808080u);
    ASSERT_EQ(text.count(), 10);
    EXPECT_EQ(text.itemText(2), "Black");
    EXPECT_EQ(text.itemText(9), "Dark Blue");

    LogColorCombo back;
    back.SetBackground(true);
    back.Fill(0, 0xffffff);
    EXPECT_EQ(back.ItemColor(0), CColorCombo::kDefaultBack);

    EXPECT_TRUE(text.SelectColor(0x0000c0));
    EXPECT_EQ(text.currentText(), "Dark Red");
    EXPECT_FALSE(text.SelectColor(0x123456));
    EXPECT_EQ(text.currentText(), "Dark Red");
    // A custom word becomes the custom entry's colour in the log combo ...
    EXPECT_TRUE(text.SelectColor(0x3123456));
    EXPECT_EQ(text.currentIndex(), 1);
    EXPECT_EQ(text.ItemColor(1), 0x3123456u);

    // ... while the base combo selects its custom entry unchanged.
    CColorCombo plain;
    plain.AddItem({0x000000, "Black"});
    plain.AddItem({0x3808080, "Pick"});
    EXPECT_TRUE(plain.SelectColor(0x3abcdef));
    EXPECT_EQ(plain.currentIndex(), 1);
    EXPECT_EQ(plain.ItemColor(1), 0x3808080u);
    EXPECT_EQ(plain.GetColor(), 0x3808080u);
}
} // namespace
} // namespace zyn::test
