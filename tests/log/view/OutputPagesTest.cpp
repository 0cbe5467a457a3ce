/*
 * Drives the two output preference pages and the colour combos through their controls and checks
 * what reaches the process-wide OutputSettings. A page test first puts values into the settings,
 * then builds a page and calls OnInitDialog, which the checks rely on to load those values into
 * the controls. Controls are found by numeric id and edited, and the result is read back through
 * OnApply or the page's getters. Message boxes get scripted answers, so a refused OnApply can be
 * checked by the text it showed.
 */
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
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zyn::test
{
namespace
{
// The settings object is shared by the whole process, so the fixture copies it before a test and
// puts it back afterwards. Without that, values set by one test would leak into the next.
class OutputPagesTest : public ::testing::Test
{
protected:
    // GuiApp() is called here, ahead of every test body, because Qt needs its application object
    // before the first widget is built.
    OutputPagesTest() : m_saved(OutputSettings::GetInstance()) { GuiApp(); }
    // Runs after a failed ASSERT too, since that only returns from the test body, so the settings
    // are put back in that case as well.
    ~OutputPagesTest() override { OutputSettings::GetInstance() = m_saved; }

    OutputSettings& settings() { return OutputSettings::GetInstance(); }
    template <typename W>
    W* Control(QWidget& page, int id)
    {
        // A control of another class than W casts to null. That is recorded as a failure with the
        // id, but the null is still returned and the test goes on.
        auto* control = dynamic_cast<W*>(FindControl(page, id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }

    // Declared before m_saved on purpose: members are built in this order, so the profile is in
    // place when m_saved is copied from GetInstance(), and it outlives the restore in the
    // destructor.
    TempProfile profile;

private:
    OutputSettings m_saved;
};

TEST_F(OutputPagesTest, LineCountOutsideItsRangeIsShownAs2000AndWrittenBackSo)
{
    // 50 is below the lower limit of 100. The page replaces it with 2000 rather than raising it to
    // 100, and applying the untouched page stores that 2000.
    settings().outputLines = 50;
    COutputPage page;
    page.OnInitDialog();
    EXPECT_EQ(Control<QLineEdit>(page, 9016)->text(), "2000");
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(settings().outputLines, 2000);
}

TEST_F(OutputPagesTest, OkAcceptsOnlyLineCountsFrom100To20000EvenWhenUnlimited)
{
    // The cases stand on both sides of each limit (99 and 100, 20000 and 20001), with an empty box
    // and a number too large for a 32-bit int. The 50 with unlimited ticked shows that the box
    // does not switch the range check off.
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
        // Set again in each round because an accepted case overwrites it. No case uses 1000, so
        // finding it afterwards proves that a refusal stored nothing.
        settings().outputLines = 1000;
        COutputPage page;
        page.OnInitDialog();
        Control<QLineEdit>(page, 9016)->setText(QString::fromLatin1(c.text));
        Control<QCheckBox>(page, 9017)->setChecked(c.unlimited);
        // A refused case gets one answer to give, an accepted one none, as no box is expected
        // there. The type is spelled out on both sides because bare braces cannot be operands of
        // the conditional operator.
        ScriptedMessageBox boxes(c.accepted ? std::initializer_list<int>{} : std::initializer_list<int>{IDOK});
        EXPECT_EQ(page.OnApply(), c.accepted) << c.text;
        if (c.accepted)
        {
            // Only accepted texts get here, so std::stoi is not given the empty or the oversized
            // one, on which it would throw.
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
    // Each of the three boxes starts opposite to the state the clicks below leave it in, so both
    // directions of each rule are seen.
    settings().unlimitedOutput = true;
    settings().logToFile = false;
    settings().enableDebugLogging = true;
    settings().logFileName = "run.txt";
    settings().debugLoggingFilename = "raw.dat";
    COutputPage page;
    page.OnInitDialog();
    EXPECT_FALSE(Control<QLineEdit>(page, 9016)->isEnabled());
    EXPECT_FALSE(Control<QLabel>(page, 9018)->isEnabled());
    // These follow the log-to-file box 9019, which starts unticked; the next group follows the
    // debug logging box 9023, which starts ticked.
    for (int id : {9020, 9021, 9022, 9028, 9029, 9079})
        EXPECT_FALSE(FindControl(page, id)->isEnabled()) << id;
    for (int id : {9024, 9025, 9026, 9118})
        EXPECT_TRUE(FindControl(page, id)->isEnabled()) << id;

    // click() acts as a user does, toggling the box and emitting clicked(), which setChecked()
    // does not emit.
    Control<QCheckBox>(page, 9017)->click();
    Control<QCheckBox>(page, 9019)->click();
    Control<QCheckBox>(page, 9023)->click();
    EXPECT_TRUE(Control<QLineEdit>(page, 9016)->isEnabled());
    for (int id : {9020, 9021, 9022, 9028, 9029, 9079})
        EXPECT_TRUE(FindControl(page, id)->isEnabled()) << id;
    for (int id : {9024, 9025, 9026, 9118})
        EXPECT_FALSE(FindControl(page, id)->isEnabled()) << id;

    // Both file names must survive, although the debug logging controls are disabled by now: a
    // greyed control still keeps its value.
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
    // QApplication::focusWidget() reports a widget only in the active window, so the window has to
    // be shown and activated before the focus check below can hold.
    QApplication::setActiveWindow(&window);
    // The message is posted, not handled on the spot, so processEvents() must run before the
    // controls are checked.
    ASSERT_TRUE(PostRegisteredMessage(page, RegisterWindowMessage("zyn quillane output page focus")));
    QApplication::processEvents();
    EXPECT_TRUE(Control<QCheckBox>(*page, 9019)->isChecked());
    auto* file = Control<QLineEdit>(*page, 9020);
    EXPECT_TRUE(file->isEnabled());
    // The whole name is selected, so typing at once replaces it.
    EXPECT_EQ(file->selectedText(), "run.txt");
    EXPECT_EQ(QApplication::focusWidget(), file);
    ASSERT_TRUE(page->OnApply());
    EXPECT_TRUE(settings().logToFile);
}

TEST_F(OutputPagesTest, SpeedSliderMapsDelaysToItsFourSteps)
{
    // The steps are 200 apart, so 500 falls between step 2 (400) and step 3 (600). It settles on
    // step 2, and the label then reads 0.4 sec, not 0.5.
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
    // A value far beyond the last step still gets the last text. The comparison is by characters,
    // not by pointer.
    EXPECT_STREQ(COutputFontPage::SpeedText(5000), texts[3]);
}

TEST_F(OutputPagesTest, SizeBoxTakesTenthsOfAPoint)
{
    // Sizes are stored in tenths of a point, so 105 is shown as 10.5, and a typed 12 comes back as
    // 120.
    settings().fontSize = 105;
    COutputFontPage page;
    page.OnInitDialog();
    auto* size = Control<QComboBox>(page, 9035);
    EXPECT_EQ(size->currentText(), "10.5");
    // setEditText changes only the text, not the selected row, so FontSize() has to go by what is
    // typed. The last case picks a row instead, and both ways must give tenths.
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
    // QFontInfo reports the family really drawn, so equality with the requested name means that
    // nothing was substituted.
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
        // For the missing family the box shows the substitute. Saving the box's text on apply
        // would replace the stored name, which must stay as it was.
        EXPECT_EQ(settings().fontName, stored);
    }
}

// Ticking "Show fixed-width fonts" leaves the font in use in the box, listed
// among the fixed-width ones even where it is not one of them.
TEST_F(OutputPagesTest, FixedWidthFontsKeepTheFontInUseShown)
{
    zyn::test::ExpectPageSays("preferences.html", "Show fixed-width fonts lists only those, and the font in use "
                                                  "even where it is not one of them, so the box keeps showing it");
    QStringList families = QFontDatabase::families(QFontDatabase::Latin);
    // A common one first, for the picture.
    if (families.removeOne(QStringLiteral("DejaVu Sans")))
        families.prepend(QStringLiteral("DejaVu Sans"));
    // The font in use must be proportional, or it would be in the fixed-width list anyway and the
    // test would prove nothing.
    const auto proportional =
        std::find_if(families.begin(), families.end(),
                     [](const QString& family)
                     {
                         return !QFontDatabase::isFixedPitch(family) &&
                                QFontInfo(logview::MakeLogFont(CString::FromQString(family))).family() == family;
                     });
    ASSERT_NE(proportional, families.end()) << "a proportional family this system draws as itself";
    settings().fontName = CString::FromQString(*proportional);
    COutputFontPage page;
    page.OnInitDialog();
    auto* fonts = Control<QComboBox>(page, 9034);
    ASSERT_EQ(fonts->currentText(), *proportional);
    Control<QCheckBox>(page, 9056)->click();
    EXPECT_EQ(fonts->currentText(), *proportional);
    int others = 0;
    // The font in use is the one entry allowed not to be fixed-width. The others are counted so
    // that a list holding nothing else is noticed further down.
    for (int i = 0; i < fonts->count(); ++i)
        if (fonts->itemText(i) != *proportional)
        {
            EXPECT_TRUE(QFontDatabase::isFixedPitch(fonts->itemText(i))) << fonts->itemText(i).toStdString();
            ++others;
        }
    EXPECT_LT(fonts->count(), families.size()) << "only the fixed-width ones and the font in use";
    // Refilling the list must not count as a choice, so the stored name is still what the page
    // returns.
    EXPECT_EQ(page.FontName(), settings().fontName) << "nothing chosen";
    // expandedTo takes the larger width and the larger height, so the picture is at least 560 by
    // 440 and no control is squeezed below the size hint.
    page.resize(page.sizeHint().expandedTo(QSize(560, 440)));
    page.show();
    RunEventLoopFor(30);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString shot =
        QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("preferences-font-fixed-width.png"));
    ASSERT_TRUE(page.grab().save(shot, "PNG"));
    std::printf("screenshot: %s\n", shot.toUtf8().constData());

    // A fixed-width font chosen from the list is then the one in use.
    ASSERT_GT(others, 0);
    // Picks a row other than the current one, because Qt emits no change signal when the index
    // stays the same. With the font in use at row 0 this is row 1, which exists since others is
    // above zero.
    const int fixed = fonts->currentIndex() == 0 ? 1 : 0;
    fonts->setCurrentIndex(fixed);
    EXPECT_EQ(page.FontName(), CString::FromQString(fonts->itemText(fixed)));
    // Unticked, every family again, the one chosen shown.
    Control<QCheckBox>(page, 9056)->click();
    EXPECT_EQ(fonts->count(), families.size());
    EXPECT_EQ(CString::FromQString(fonts->currentText()), page.FontName());
}

// The samples are drawn in the font the panes will draw with: the family (or
// the fixed-width one drawn in place of a family this system lacks), the
// size with its floor of one point, and each row's style.
TEST_F(OutputPagesTest, TheSamplesUseThePanesFont)
{
    zyn::test::ExpectPageSays("preferences.html", "with a sample drawn in the font and size the panes will use");
    // The sizes are 10.5, 0.4 and 14 points; the 0.4 is the one that meets the floor. Naming the
    // pair type on the first entry lets the loop deduce the type of the whole list.
    for (const auto& [name, size] : {std::pair<const char*, int>{"Zyn No Such Family", 105}, {"Zyn No Such Family", 4},
                                     {"DejaVu Sans", 140}})
    {
        SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
        settings().fontName = name;
        settings().fontSize = size;
        const auto set = [this](OutputSettings::Style style, bool bold, bool italic, bool underline)
        {
            settings().styles[style].bold = bold;
            settings().styles[style].italic = italic;
            settings().styles[style].underline = underline;
        };
        set(OutputSettings::PlainStyle, false, false, false);
        set(OutputSettings::WarningStyle, true, false, false);
        set(OutputSettings::ErrorStyle, false, true, true);
        // GetLogFont could otherwise hand out fonts made for the previous round's settings.
        logview::ReleaseLogFonts();
        COutputFontPage page;
        page.OnInitDialog();
        const struct
        {
            OutputSettings::Style style;
            // The style bits GetLogFont takes, matching the flags set above: bold alone is 1,
            // italic with underline is 6.
            int bits;
        } rows[] = {{OutputSettings::PlainStyle, 0}, {OutputSettings::WarningStyle, 1}, {OutputSettings::ErrorStyle, 6}};
        for (const auto& row : rows)
        {
            const QFont sample = page.SampleFont(row.style);
            const QFont& pane = logview::GetLogFont(row.bits);
            EXPECT_EQ(sample, pane) << sample.toString().toStdString() << " / " << pane.toString().toStdString();
            // Equal QFont objects only ask for the same thing; QFontInfo compares the family and
            // size the system really supplies.
            EXPECT_EQ(QFontInfo(sample).family(), QFontInfo(pane).family());
            EXPECT_EQ(QFontInfo(sample).pointSizeF(), QFontInfo(pane).pointSizeF());
        }
    }
    // The fixture is about to restore the settings, so fonts made from this test's values must not
    // stay behind.
    logview::ReleaseLogFonts();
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
    // The type word also carries the buttons, so it is masked down to the icon before the
    // comparison.
    EXPECT_EQ(boxes.shown()[0].type & MB_ICONMASK, MB_ICONINFORMATION);
}

TEST_F(OutputPagesTest, PlainColoursAreTheOtherRowsDefaults)
{
    // The warning row is left on the automatic background and the error row gets a colour of its
    // own, so only the first should follow a change of the plain row.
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
    // Qt emits activated() only for a user's choice, not for setCurrentIndex(), so the test sends
    // it itself to make the page take the new colour.
    emit plainBack->activated(blue);
    // Colour words keep red in the lowest byte and blue in the highest of the three, so Dark Blue
    // is 0xc00000 and Dark Red 0x0000c0.
    EXPECT_EQ(page.Style(OutputSettings::PlainStyle).backColor, 0xc00000u);
    EXPECT_EQ(page.SampleBack(OutputSettings::WarningStyle), 0xc00000u);
    EXPECT_EQ(page.SampleBack(OutputSettings::ErrorStyle), 0x00ff00u);
    // The warning row's automatic entry now paints in the plain background.
    auto* warningBack = Control<LogColorCombo>(page, 9042);
    // The entry keeps its automatic colour word and stays selected; only the colour it is painted
    // in is worked out from the plain row.
    EXPECT_EQ(warningBack->ItemColor(0), CColorCombo::kDefaultBack);
    EXPECT_EQ(WordFromColor(warningBack->PaintColor(warningBack->ItemColor(0))), 0xc00000u);
    EXPECT_EQ(warningBack->currentIndex(), 0);
}

TEST_F(OutputPagesTest, ColourCombosSelectByColourWord)
{
    // A new combo is already filled: the automatic entry at 0, the custom one at 1 and eight named
    // colours from 2 to 9.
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
    // Without the 0x3000000 part the word is an ordinary colour, which must match an entry. This
    // one matches none, so the call returns false and the selection stays. The same digits with
    // that part are taken as a custom colour below.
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
    // Matches the custom entry although the lower digits differ. The word passed in is not kept,
    // so GetColor() returns the entry's own 0x3808080.
    EXPECT_TRUE(plain.SelectColor(0x3abcdef));
    EXPECT_EQ(plain.currentIndex(), 1);
    EXPECT_EQ(plain.ItemColor(1), 0x3808080u);
    EXPECT_EQ(plain.GetColor(), 0x3808080u);
}
} // namespace
} // namespace zyn::test
