#include "layout/fields/FieldProducerGroup.h"
#include "layout/parser/ValueFormat.h"
#include "layout/widgets/ButtonCommands.h"
#include "layout/widgets/ButtonWidget.h"
#include "layout/widgets/ChkBoxWidget.h"
#include "layout/widgets/DroplistWidget.h"
#include "layout/widgets/EditWidget.h"
#include "layout/widgets/ProgressWidget.h"
#include "layout/widgets/RadioWidget.h"
#include "layout/widgets/SliderWidget.h"
#include "layout/widgets/TextWidget.h"

#include "layout/RecordingConsumer.h"
#include "layout/widgets/WidgetTestPage.h"
#include "support/FakeClock.h"
#include "values/ValueTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

namespace
{
using testing::ElementsAre;
using testing::IsEmpty;
using zyn::test::Describe;
using zyn::test::RecordingConsumer;
using zyn::test::WidgetTestPage;

Value FieldValue(const char* name)
{
    Field* field = FieldList::GetInstance().Find(name);
    return field ? field->GetValue() : Value(CString("<no field>"));
}

bool HasValue(const char* name)
{
    Field* field = FieldList::GetInstance().Find(name);
    return field && field->HasValue();
}

CString Source()
{
    return static_cast<CString>(FieldValue("_Source"));
}

// One immediate window producer and a command producer in one group, with a
// recording "device" consumer on the command side that notes "_Source" at
// every change it is told of. Fields of these tests begin with "t_".
class Widgets : public testing::Test
{
protected:
    Widgets()
    {
        group.Add(&window);
        group.Add(&commands);
        commands.SetNotifyOwn(false);
        device.onChanged = [this](FieldProducer*, const FieldSet& fields) {
            for (Field* field : fields)
                sourcesSeen.push_back(field->GetName().str() + "<-" + Source().str());
        };
    }
    ~Widgets() override
    {
        page.reset();
        FieldList::GetInstance().DeleteByPrefix("t_");
        FieldList::GetInstance().DeleteByPrefix("_Source");
        ValueFormat::SetHexDisplay(false);
    }

    // Builds the page and makes the device listen to the named fields.
    void Build(const std::string& markup, std::initializer_list<const char*> deviceFields = {})
    {
        page = std::make_unique<WidgetTestPage>(window);
        ASSERT_EQ(page->Build(markup), "");
        for (const char* name : deviceFields)
            commands.AddConsumer(&device, FieldList::GetInstance().GetOrCreate(name));
    }

    // A change from outside the page, as a device read stores it.
    void FromDevice(const char* name, const Value& value)
    {
        commands.SetFieldAndNotify(FieldList::GetInstance().GetOrCreate(name), value);
    }

    FieldProducer window{FieldProducer::kImmediate};
    FieldProducer commands{FieldProducer::kImmediate};
    FieldProducerGroup group;
    RecordingConsumer device;
    std::vector<std::string> sourcesSeen;
    std::unique_ptr<WidgetTestPage> page;
};

TEST_F(Widgets, CheckBoxClickSetsTheSourceFirstAndFollowsTheField)
{
    Build(R"(<checkbox id="t_power" text="Power"/>)", {"t_power"});
    auto* box = page->Widget<ChkBoxWidget>("t_power");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Power"));
    EXPECT_EQ(Describe(FieldValue("t_power")), Describe(Value(0)));

    box->click();
    EXPECT_EQ(Describe(FieldValue("t_power")), Describe(Value(1)));
    box->click();
    EXPECT_EQ(Describe(FieldValue("t_power")), Describe(Value(0)));
    EXPECT_THAT(sourcesSeen, ElementsAre("t_power<-t_power", "t_power<-t_power"));

    FromDevice("t_power", Value(1u));
    EXPECT_TRUE(box->isChecked());
    FromDevice("t_power", Value(0u));
    EXPECT_FALSE(box->isChecked());
}

TEST_F(Widgets, CheckBoxThirdStateOnlyWithThreeStateStyles)
{
    // Style names are bit sets: AUTO3STATE or-ed into the default
    // AUTOCHECKBOX would make 7 (GROUPBOX), so the type is cleared first.
    Build(R"(<checkbox id="t_a" value="maybe" style="~autocheckbox|auto3state"/>
             <checkbox id="t_b" value="maybe"/>
             <checkbox id="t_c" value="2" style="~autocheckbox|3state"/>
             <checkbox id="t_d" value="maybe" style="auto3state"/>)");
    auto* a = page->Widget<ChkBoxWidget>("t_a");
    auto* b = page->Widget<ChkBoxWidget>("t_b");
    auto* c = page->Widget<ChkBoxWidget>("t_c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(Describe(FieldValue("t_a")), Describe(Value(2)));
    EXPECT_EQ(b->checkState(), Qt::Unchecked);
    EXPECT_EQ(Describe(FieldValue("t_b")), Describe(Value(0)));
    EXPECT_EQ(c->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(page->Widget<ChkBoxWidget>("t_d")->checkState(), Qt::Unchecked);

    // The automatic three states go unchecked, checked, third.
    a->click();
    EXPECT_EQ(Describe(FieldValue("t_a")), Describe(Value(0)));
    a->click();
    EXPECT_EQ(Describe(FieldValue("t_a")), Describe(Value(1)));
    a->click();
    EXPECT_EQ(Describe(FieldValue("t_a")), Describe(Value(2)));
    // A plain 3STATE box is not changed by a click; the field gets its state.
    c->click();
    EXPECT_EQ(c->checkState(), Qt::PartiallyChecked);
}

TEST(CheckBoxText, States)
{
    const std::vector<std::tuple<const char*, int, int>> cases = {
        // text, state with two states, state with three
        {"on", 1, 1},    {"YES", 1, 1},   {"True", 1, 1}, {"1", 1, 1},   {"1st", 1, 1}, {"maybe", 0, 2},
        {"SORTA", 0, 2}, {"2", 0, 2},     {"7", 0, 2},    {"0", 0, 0},   {"off", 0, 0}, {"-1", 0, 0},
        {"", 0, 0},      {"checked", 0, 0},
    };
    for (const auto& [text, two, three] : cases)
    {
        EXPECT_EQ(ChkBoxWidget::StateFromText(text, false), two) << text;
        EXPECT_EQ(ChkBoxWidget::StateFromText(text, true), three) << text;
    }
}

TEST_F(Widgets, InitialValueOnlyForFieldsWithoutValueUnlessForced)
{
    FieldList::GetInstance().SetValue("t_kept", Value(0));
    Build(R"(<checkbox id="t_kept" value="on"/><checkbox id="t_new" value="on"/>)");
    EXPECT_FALSE(page->Widget<ChkBoxWidget>("t_kept")->isChecked());
    EXPECT_TRUE(page->Widget<ChkBoxWidget>("t_new")->isChecked());
    page->Widget("t_kept")->ApplyInitialValue(true);
    EXPECT_TRUE(page->Widget<ChkBoxWidget>("t_kept")->isChecked());
    EXPECT_EQ(Describe(FieldValue("t_kept")), Describe(Value(1)));
}

TEST_F(Widgets, RadioGroupsFollowTheGroupStyleOverSiblingOrder)
{
    // a and b form one group (GROUP cleared on b); c starts a group of its own.
    Build(R"(<radio id="t_a" value="1"/><radio id="t_b" style="~group"/><radio id="t_c" value="1"/>)",
          {"t_a", "t_b", "t_c"});
    auto* a = page->Widget<RadioWidget>("t_a");
    auto* b = page->Widget<RadioWidget>("t_b");
    auto* c = page->Widget<RadioWidget>("t_c");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->isChecked());

    b->click();
    EXPECT_EQ(Describe(FieldValue("t_b")), Describe(Value(1)));
    EXPECT_EQ(Describe(FieldValue("t_a")), Describe(Value(0u)));
    EXPECT_EQ(Describe(FieldValue("t_c")), Describe(Value(1)));
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    EXPECT_TRUE(c->isChecked());
    EXPECT_THAT(sourcesSeen, ElementsAre("t_b<-t_b", "t_a<-t_b"));

    // A click on a checked radio button leaves it checked.
    b->click();
    EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(Describe(FieldValue("t_b")), Describe(Value(1)));
}

TEST_F(Widgets, ProgressBarRangeAndPosition)
{
    Build(R"(<progress id="t_p" lo="0x10" hi="200" value="50" format="decimal2"/>)");
    auto* bar = page->Widget<ProgressWidget>("t_p");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 16);
    EXPECT_EQ(bar->maximum(), 200);
    EXPECT_EQ(bar->value(), 50); // format and units do not apply
    FromDevice("t_p", Value(120));
    EXPECT_EQ(bar->value(), 120);
    FromDevice("t_p", Value(500));
    EXPECT_EQ(bar->value(), 200);
}

TEST_F(Widgets, SliderRangeInUnitsAndValueBuddy)
{
    Build(R"(<slider id="t_s" lo="0" hi="100" format="decimal1" units="0.5" valuebuddy="t_v"
                     lobuddy="t_lo" hibuddy="t_hi" x="100" y="10" width="200" height="30"/>
             <text id="t_v" format="decimal1" units="0.5" x="0" y="60"/>
             <text id="t_lo" value="0" format="text" width="40" height="20"/>
             <text id="t_hi" value="100" format="text" width="40" height="20"/>)",
          {"t_s"});
    auto* slider = page->Widget<SliderWidget>("t_s");
    auto* buddy = page->Widget<TextWidget>("t_v");
    ASSERT_TRUE(slider && buddy);
    EXPECT_EQ(Describe(slider->GetMultiplier()), Describe(Value(5u)));
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 200);
    // The end labels sit at the ends of the track.
    EXPECT_EQ(page->Widget("t_lo")->GetWnd()->geometry().right(), 99);
    EXPECT_EQ(page->Widget("t_hi")->GetWnd()->geometry().left(), 300);

    slider->setValue(10); // as the user's drag delivers it
    EXPECT_EQ(Describe(FieldValue("t_s")), Describe(Value(10)));
    EXPECT_EQ(Source(), "t_s");
    EXPECT_EQ(Describe(FieldValue("t_v")), Describe(Value(10)));
    EXPECT_EQ(buddy->text(), QStringLiteral("5"));
    EXPECT_THAT(sourcesSeen, ElementsAre("t_s<-t_s"));

    FromDevice("t_s", Value(150));
    EXPECT_EQ(slider->value(), 150);
    EXPECT_EQ(buddy->text(), QStringLiteral("75"));
}

TEST_F(Widgets, LockedSlidersFollowEachOtherWithinTheirLimits)
{
    FieldList::GetInstance().SetValue("t_lock", Value(1));
    Build(R"(<slider id="t_r" lo="0" hi="100" lock="t_lock"/>
             <slider id="t_g" lo="0" hi="40" lock="t_lock" style="~group"/>
             <slider id="t_b" lo="20" hi="100" lock="t_lock" style="~group"/>
             <slider id="t_other" lo="0" hi="100"/>)");
    auto* red = page->Widget<SliderWidget>("t_r");
    ASSERT_NE(red, nullptr);
    red->setValue(50);
    // The neighbour whose hi is 40 gets its hi; the others follow. A slider
    // of another group does not.
    EXPECT_EQ(Describe(FieldValue("t_r")), Describe(Value(50)));
    EXPECT_EQ(Describe(FieldValue("t_g")), Describe(Value(40)));
    EXPECT_EQ(Describe(FieldValue("t_b")), Describe(Value(50)));
    EXPECT_EQ(Describe(FieldValue("t_other")), Describe(Value(0)));

    // Each follower's refresh makes the group follow it in turn: the one
    // held at its lo (20) pulls the group, the moved one included, to 20.
    red->setValue(10);
    EXPECT_EQ(Describe(FieldValue("t_b")), Describe(Value(20)));
    EXPECT_EQ(Describe(FieldValue("t_g")), Describe(Value(20)));
    EXPECT_EQ(Describe(FieldValue("t_r")), Describe(Value(20)));
    EXPECT_EQ(red->value(), 20);

    FieldList::GetInstance().SetValue("t_lock", Value(0));
    page->Widget<SliderWidget>("t_g")->setValue(5);
    EXPECT_EQ(Describe(FieldValue("t_b")), Describe(Value(20)));
}

struct ClampCase
{
    const char* attributes;
    const char* typed;
    Value stored;
    const char* shown;  // the text after the commit
    const char* report; // empty: none
};

TEST_F(Widgets, EditCommitsClampedToItsLimits)
{
    const ClampCase cases[] = {
        {R"(hi="255")", "300", Value(255), "255", "t_e value cannot be more than 255"},
        {R"(hi="255")", "0x10", Value(16), "16", ""},
        {R"(lo="-5" hi="5")", "-9", Value(-5), "-5", "t_e value cannot be less than -5"},
        // Unsigned compares unsigned: -1 is 4294967295, above any hi.
        {R"(format="unsigned" lo="1" hi="10")", "-1", Value(10u), "10", "t_e value cannot be more than 10"},
        {R"(format="unsigned" lo="1" hi="10")", "0", Value(1u), "1", "t_e value cannot be less than 1"},
        // Text compares byte-wise.
        {R"(format="text" lo="b" hi="d")", "a", Value("b"), "b", "t_e value cannot be less than b"},
        {R"(format="text" lo="b" hi="d")", "cz", Value("cz"), "cz", ""},
        {R"(format="ieee-float" hi="1.5")", "1.75", Value(1.5f), "1.5", "t_e value cannot be more than 1.5"},
        {R"(format="ieee-double" lo="-0.5")", "-0.75", Value(-0.5), "-0.5", "t_e value cannot be less than -0.5"},
        // Units are read in the format (2 is 20 tenths); limits are divided
        // by them like the typed text.
        {R"(format="decimal1" units="2" hi="10")", "12", Value(5u), "10", "t_e value cannot be more than 10"},
        {R"(lo="3")", "5", Value(5), "5", ""},
    };
    for (const ClampCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.attributes) + " typed " + c.typed);
        page.reset();
        FieldList::GetInstance().DeleteByPrefix("t_");
        Build(std::string(R"(<edit id="t_e" )") + c.attributes + "/>");
        auto* edit = page->Widget<EditWidget>("t_e");
        ASSERT_NE(edit, nullptr);
        edit->SetText(c.typed);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit->GetEditor(), &enter);
        EXPECT_EQ(Describe(FieldValue("t_e")), Describe(c.stored));
        EXPECT_EQ(edit->GetText(), c.shown);
        if (*c.report)
            EXPECT_THAT(page->reports, ElementsAre(c.report));
        else
            EXPECT_THAT(page->reports, IsEmpty());
    }
}

TEST_F(Widgets, EditEnterForcesFocusOutDoesNot)
{
    Build(R"(<edit id="t_e" value="7"/><edit id="t_empty"/><edit id="t_text" format="text" value="x"/>)",
          {"t_e", "t_empty", "t_text"});
    auto* edit = page->Widget<EditWidget>("t_e");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetText(), "7");

    // The same value again: Enter sends it all the same, leaving does not.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit->GetEditor(), &out);
    EXPECT_THAT(sourcesSeen, IsEmpty());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier);
    QApplication::sendEvent(edit->GetEditor(), &enter);
    EXPECT_THAT(sourcesSeen, ElementsAre("t_e<-t_e"));

    // A popup over the field (its own context menu) is not leaving it.
    edit->SetText("8");
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(edit->GetEditor(), &popup);
    EXPECT_EQ(Describe(FieldValue("t_e")), Describe(Value(7)));
    QApplication::sendEvent(edit->GetEditor(), &out);
    EXPECT_EQ(Describe(FieldValue("t_e")), Describe(Value(8)));

    // Empty text: nothing in integer format, an empty String in text format.
    sourcesSeen.clear();
    auto* empty = page->Widget<EditWidget>("t_empty");
    EXPECT_EQ(empty->GetText(), "0"); // no value text reads as Int 0
    empty->SetText("");
    QApplication::sendEvent(empty->GetEditor(), &enter);
    EXPECT_EQ(Describe(FieldValue("t_empty")), Describe(Value(0)));
    auto* text = page->Widget<EditWidget>("t_text");
    text->SetText("");
    QApplication::sendEvent(text->GetEditor(), &enter);
    EXPECT_EQ(Describe(FieldValue("t_text")), Describe(Value("")));
    EXPECT_THAT(sourcesSeen, ElementsAre("t_text<-t_text"));
}

TEST_F(Widgets, ReadOnlyAndDataEditsNeverWrite)
{
    FieldList::GetInstance().SetValue("t_data", Value(zyn::test::Bytes({1, 2, 3, 4, 5})));
    FieldList::GetInstance().SetValue("t_base", Value(32));
    Build(R"(<edit id="t_ro" style="readonly" value="3"/><edit id="t_data" format="data" offset="t_base"/>)");
    auto* ro = page->Widget<EditWidget>("t_ro");
    auto* data = page->Widget<EditWidget>("t_data");
    ASSERT_TRUE(ro && data);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    ro->SetText("9");
    QApplication::sendEvent(ro->GetEditor(), &enter);
    ro->CommitEdit();
    EXPECT_EQ(Describe(FieldValue("t_ro")), Describe(Value(3)));
    data->SetText("junk");
    QApplication::sendEvent(data->GetEditor(), &enter);
    data->CommitEdit();
    EXPECT_EQ(Describe(FieldValue("t_data")), Describe(Value(zyn::test::Bytes({1, 2, 3, 4, 5}))));
    EXPECT_FALSE(HasValue("_Source"));

    // A dump at the base offset named by a field, in the mode of the menu.
    data->Refresh();
    EXPECT_EQ(data->GetText(), "00000032:   1   2   3   4   5\n");
    std::unique_ptr<QMenu> menu = data->CreateDumpMenu();
    QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 8);
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Format data as:"));
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[3]->isChecked());
    actions[5]->trigger(); // half-words, big-endian
    EXPECT_EQ(data->GetDumpMode(), EditWidget::kHalfWordsBigEndian);
    EXPECT_EQ(data->GetText(), "00000032:   258   772\n");
}

TEST_F(Widgets, CommitEditOnlyWhenTheTextDiffers)
{
    Build(R"(<edit id="t_e" value="0x20"/><edit id="t_t" format="text"/>)", {"t_e", "t_t"});
    page->CommitEdits();
    EXPECT_THAT(sourcesSeen, IsEmpty());
    page->Widget<EditWidget>("t_e")->SetText("32");
    page->CommitEdits();
    EXPECT_THAT(sourcesSeen, IsEmpty()) << "32 is the field's value";
    page->Widget<EditWidget>("t_e")->SetText("33");
    page->Widget<EditWidget>("t_t")->SetText("hello");
    page->CommitEdits();
    EXPECT_THAT(sourcesSeen, ElementsAre("t_e<-t_e", "t_t<-t_t"));
    EXPECT_EQ(Describe(FieldValue("t_t")), Describe(Value("hello")));
}

TEST_F(Widgets, TextShowsItsFormatInThePatternAsPlainText)
{
    FieldList::GetInstance().SetValue("t_v", Value(1250u));
    Build(R"(<text id="t_v" format="decimal2" pattern="%n %s %s V"/>
             <text value="Label" format="text"/><text value="Label"/>)");
    EXPECT_EQ(page->Widget<TextWidget>("t_v")->text(), QStringLiteral("%n 12.5 %s V"));
    EXPECT_EQ(page->WidgetAt<TextWidget>(1)->text(), QStringLiteral("Label"));
    EXPECT_EQ(page->WidgetAt<TextWidget>(2)->text(), QStringLiteral("0")); // read as an integer
    ValueFormat::SetHexDisplay(true);
    page->RefreshAll();
    EXPECT_EQ(page->Widget<TextWidget>("t_v")->text(), QStringLiteral("%n 0x4e2 %s V"));
    EXPECT_EQ(TextWidget::FillPattern("no marker", "x"), "no marker");
}

TEST_F(Widgets, DroplistValuesSelectionAndForce)
{
    Build(R"(<droplist id="t_d" list="Low|Mid|High" values="10|0x14|30" value="20"/>
             <droplist id="t_f" list="A|B" values="1|2" force="yes"/>
             <droplist id="t_i" list="A|B|C" value="C"/>)",
          {"t_d", "t_f", "t_i"});
    auto* list = page->Widget<DroplistWidget>("t_d");
    auto* forced = page->Widget<DroplistWidget>("t_f");
    auto* plain = page->Widget<DroplistWidget>("t_i");
    ASSERT_TRUE(list && forced && plain);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(Describe(FieldValue("t_d")), Describe(Value(20)));
    // No values: the index is the value; the value text names the item.
    EXPECT_EQ(plain->currentIndex(), 2);
    EXPECT_EQ(Describe(FieldValue("t_i")), Describe(Value(2)));

    list->setCurrentIndex(2); // as the user's choice delivers it
    EXPECT_EQ(Describe(FieldValue("t_d")), Describe(Value(30)));
    EXPECT_THAT(sourcesSeen, ElementsAre("t_d<-t_d"));

    FromDevice("t_d", Value(10u));
    EXPECT_EQ(list->currentIndex(), 0);
    FromDevice("t_d", Value(99));
    EXPECT_EQ(list->currentIndex(), -1) << "no item for 99 and none at index 99";
    FromDevice("t_d", Value(1));
    EXPECT_EQ(list->currentIndex(), 1) << "an unmatched value selects by index";

    // With force, a value the list does not offer becomes the first choice.
    FromDevice("t_f", Value(7));
    EXPECT_EQ(Describe(FieldValue("t_f")), Describe(Value(1)));
    EXPECT_EQ(forced->currentIndex(), 0);
}

TEST_F(Widgets, DroplistTextFormatPrefixSearchAndItemTexts)
{
    FieldList::GetInstance().SetValue("t_d", Value("abc"));
    Build(R"(<droplist id="t_d" format="text" list="XYZ|ABCD|ABCE"/>)", {"t_d"});
    auto* list = page->Widget<DroplistWidget>("t_d");
    ASSERT_NE(list, nullptr);
    page->RefreshAll(); // as a page does when it is shown
    EXPECT_EQ(list->currentIndex(), 1);
    // Without values the first item stands for its text like every other.
    list->setCurrentIndex(0);
    EXPECT_EQ(Describe(FieldValue("t_d")), Describe(Value("XYZ")));
    list->setCurrentIndex(2);
    EXPECT_EQ(Describe(FieldValue("t_d")), Describe(Value("ABCE")));
}

TEST_F(Widgets, DroplistExpressionsAndTheirFields)
{
    FieldList::GetInstance().SetValue("t_items", Value("One,Two"));
    Build(R"(<droplist id="t_d" listexpr="t_items" valuesexpr='"1,2"' value="2"/>)");
    auto* list = page->Widget<DroplistWidget>("t_d");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentIndex(), 1);
    std::vector<std::string> names;
    for (Field* field : list->GetFields())
        names.push_back(field->GetName().str());
    EXPECT_THAT(names, ElementsAre("t_d", "t_items"));
    // A change of a field of the list expression refills the list.
    FromDevice("t_items", Value("A|B|C|D"));
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(list->currentIndex(), 1);

    // An expression error is not the widget's to catch.
    page = std::make_unique<WidgetTestPage>(window);
    try
    {
        page->Build(R"(<droplist id="t_e" listexpr="t_nothing"/>)");
        ADD_FAILURE() << "accepted";
    }
    catch (const CString& error)
    {
        EXPECT_EQ(error, "Can't find: t_nothing");
    }
}

TEST_F(Widgets, DroplistQuickCloseSendsTheChoiceAgain)
{
    zyn::test::FakeClock clock;
    zyn::ClockOverride useClock(clock);
    Build(R"(<droplist id="t_d" list="A|B" value="B"/>)", {"t_d"});
    auto* list = page->Widget<DroplistWidget>("t_d");
    ASSERT_NE(list, nullptr);
    list->showPopup();
    list->hidePopup();
    EXPECT_THAT(device.Texts(), ElementsAre("changed: t_d")); // forced although unchanged
    EXPECT_EQ(Source(), "t_d");
    device.Clear();
    list->showPopup();
    clock.Advance(static_cast<std::uint32_t>(QApplication::doubleClickInterval()) + 1);
    list->hidePopup();
    EXPECT_THAT(device.Texts(), IsEmpty());
}

std::vector<std::string> g_pressed;
void Remember(ButtonWidget& button)
{
    g_pressed.push_back(button.GetOptions().str() + "|" + Source().str());
}

TEST_F(Widgets, ButtonsRunTheirActionFromTheTable)
{
    static const ButtonCommands::Entry table[] = {{"Go", &Remember}, {nullptr, nullptr}, {"never", &Remember}};
    ButtonCommands::Install(table);
    g_pressed.clear();
    FieldList::GetInstance().SetValue("_Source", Value("before"));
    Build(R"(<button id="t_b" action="GO" options="fast" text="Go!"/><button action="go" text="Caption"/>
             <button action="nope" text="X"/><button action="never" text="N"/>)");
    page->Widget<ButtonWidget>("t_b")->click();
    page->WidgetAt<ButtonWidget>(1)->click();
    EXPECT_THAT(g_pressed, ElementsAre("fast|t_b", "|Caption"));
    EXPECT_EQ(page->Widget("t_b")->GetField(), nullptr);

    FieldList::GetInstance().SetValue("_Source", Value("before"));
    page->WidgetAt<ButtonWidget>(2)->click();
    page->WidgetAt<ButtonWidget>(3)->click(); // after the table's end
    EXPECT_EQ(Source(), "before");
    EXPECT_THAT(page->reports, ElementsAre("Unknown button action: nope", "Unknown button action: never"));
    EXPECT_EQ(g_pressed.size(), 2u);
    ButtonCommands::Install(nullptr);
}

TEST_F(Widgets, EveryKindFollowsItsDisableExpression)
{
    FieldList::GetInstance().SetValue("t_off", Value(0));
    Build(R"(<checkbox id="t_1" disable="t_off"/><radio id="t_2" disable="t_off"/>
             <slider id="t_3" disable="t_off"/><edit id="t_4" disable="t_off"/>
             <text id="t_5" disable="t_off"/><button action="x" disable="t_off"/>
             <droplist id="t_7" list="a" disable="t_off"/><groupbox value="G" disable="t_off"/>
             <rule disable="t_off"/><progress id="t_10" disable="t_off"/>
             <edit id="t_always"/>)");
    page->UpdateAllEnableStates();
    for (std::size_t i = 0; i < 11; ++i)
        EXPECT_TRUE(page->WidgetAt(i)->GetWnd()->isEnabled()) << i;
    FromDevice("t_off", Value(1));
    page->UpdateAllEnableStates();
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_FALSE(page->WidgetAt(i)->GetWnd()->isEnabled()) << i;
    EXPECT_TRUE(page->Widget("t_always")->GetWnd()->isEnabled());
    EXPECT_THAT(page->reports, IsEmpty());
}

TEST_F(Widgets, DisableExpressionErrorsEnableAndAreReportedOnce)
{
    Build(R"x(<edit id="t_e" disable="(t_off" style="disabled"/><edit id="t_f" disable="nofunc(1)"/>)x");
    auto* edit = page->Widget("t_e");
    EXPECT_FALSE(edit->GetWnd()->isEnabled()); // the DISABLED style, until evaluated
    page->UpdateAllEnableStates();
    page->UpdateAllEnableStates();
    EXPECT_TRUE(edit->GetWnd()->isEnabled());
    EXPECT_TRUE(page->Widget("t_f")->GetWnd()->isEnabled());
    ASSERT_EQ(page->reports.size(), 2u);
    EXPECT_THAT(page->reports[0], testing::StartsWith("Disable expression error: (t_off : "));
    EXPECT_EQ(page->reports[1], "Disable expression error: nofunc(1) : Unknown function: nofunc");
}

TEST_F(Widgets, DisableExpressionAsksForFieldsWithoutValue)
{
    Build(R"(<checkbox id="t_c" disable="t_unread == 3"/>)");
    commands.AddConsumer(&device, FieldList::GetInstance().GetOrCreate("t_unread"));
    device.onRefresh = [](FieldProducer* producer, const FieldSet& fields) {
        for (Field* field : fields)
            producer->SetFieldAndNotify(field, Value(3));
    };
    device.Clear();
    page->UpdateAllEnableStates();
    EXPECT_THAT(device.Texts(), ElementsAre("refresh: t_unread"));
    EXPECT_FALSE(page->Widget("t_c")->GetWnd()->isEnabled());
    device.Clear();
    page->UpdateAllEnableStates();
    EXPECT_THAT(device.Texts(), IsEmpty()) << "a field with a value is not asked again";
}

TEST_F(Widgets, ZeroUnitsAreALayoutError)
{
    page = std::make_unique<WidgetTestPage>(window);
    try
    {
        page->Build(R"(<edit id="t_e" units="0"/>)");
        ADD_FAILURE() << "accepted";
    }
    catch (const CString& error)
    {
        EXPECT_EQ(error, "Bad units: 0");
    }
}

TEST_F(Widgets, Screenshot)
{
    FieldList::GetInstance().SetValue("t_data", Value(zyn::test::Bytes({0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3})));
    Build(R"(<groupbox value="Picture" x="8" y="8" width="300" height="200"/>
             <checkbox id="t_c" text="Power" value="on" x="20" y="30"/>
             <checkbox id="t_c3" text="Auto" value="maybe" style="~autocheckbox|auto3state" x="150" y="30"/>
             <radio id="t_r1" text="Normal" value="1" x="20" y="60"/>
             <radio id="t_r2" text="Inverted" style="~group" x="150" y="60"/>
             <text value="Brightness" format="text" x="20" y="95" width="80"/>
             <slider id="t_s" lo="0" hi="100" value="60" tickfreq="10" x="100" y="90" width="150" height="30"
                     valuebuddy="t_sv"/>
             <text id="t_sv" x="260" y="95" width="40"/>
             <edit id="t_e" value="42" x="20" y="130" width="100"/>
             <droplist id="t_d" list="Low|Mid|High" value="Mid" x="140" y="130" width="120"/>
             <progress id="t_p" lo="0" hi="100" value="70" x="20" y="170" width="270" height="16"/>
             <rule style="etchedhorz" x="8" y="215" width="460" height="2"/>
             <edit id="t_data" format="data" x="8" y="225" width="460" height="60"/>
             <button action="x" text="Apply" x="320" y="20" width="100" height="28"/>
             <button action="x" text="Disabled" disable="1" x="320" y="60" width="100" height="28"/>)");
    page->RefreshAll();
    page->GetWnd()->show();
    zyn::test::RunEventLoopFor(50);
    const QPixmap shot = page->GetWnd()->grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("layout-widgets.png"));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
} // namespace
