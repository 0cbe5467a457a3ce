#include "layout/parser/LayoutParser.h"
#include "layout/parser/LayoutCoordinate.h"
#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/TagDflt.h"
#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace LayoutSyntax;
using testing::ElementsAre;

// A panel file with one line of interest on line 3, inside a page.
std::string Panel(const std::string& line)
{
    return "<projector>\n<ui><page id=\"p\">\n" + line + "\n</page></ui>\n</projector>\n";
}

struct ParseResult
{
    bool ok;
    std::string errors;
};

ParseResult ParseInto(LayoutParser& parser, std::ostringstream& errors, const std::string& text)
{
    errors.str("");
    const bool ok = parser.ParseText(text, "panel.projector");
    return {ok, errors.str()};
}

template <class T>
T* FirstOnPage(LayoutParser& parser)
{
    TagUI* ui = parser.GetUI();
    if (!ui)
        return nullptr;
    TagPosition position = ui->GetFirstChildPosition();
    TagPage* page = ui->GetNextPage(position);
    if (!page)
        return nullptr;
    TagPosition inPage = page->GetFirstChildPosition();
    return dynamic_cast<T*>(page->GetNextChild(inPage));
}

struct ErrorCase
{
    const char* line;
    const char* error; // the text after the location
};

// Names the case by its text, so test listings stay the same from build to build.
void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.error;
}

class LayoutErrors : public testing::TestWithParam<ErrorCase>
{
};

// Each error text of the language, located at the line and column the
// parser had reached when the attribute was handed over (just past the token
// after the value), and the parse ends there.
TEST_P(LayoutErrors, EndTheParseLocatedAtTheAttribute)
{
    const ErrorCase& c = GetParam();
    std::ostringstream errors;
    LayoutParser parser(&errors);
    // A second bad attribute further on must not be reached.
    const ParseResult result = ParseInto(parser, errors, Panel(std::string(c.line) + "\n<edit format=\"nope\"/>"));
    EXPECT_FALSE(result.ok);
    const std::string line(c.line);
    const std::size_t column = line.find("/>") + 3;
    EXPECT_EQ(result.errors, "File: panel.projector, Error at line: 3, column: " + std::to_string(column) + "\n" +
                                 c.error + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LayoutErrors,
    testing::Values(ErrorCase{"<checkbox id=\"a\" bogus=\"1\"/>", "Unrecognized attribute: bogus"},
                    ErrorCase{"<checkbox action=\"x\"/>", "Unrecognized attribute: action"},
                    ErrorCase{"<default type=\"edit\" colour=\"red\"/>", "Unrecognized default attribute: colour"},
                    ErrorCase{"<default type=\"page\"/>", "Bad value for type= option: page"},
                    ErrorCase{"<page merge=\"sideways\"/>", "Bad value for <page> merge= option: sideways"},
                    ErrorCase{"<page lazy=\"yes\"/>", "Bad value for <page> lazy= option: yes"},
                    ErrorCase{"<checkbox x=\"-5\"/>", "Invalid coordinate: -5"},
                    ErrorCase{"<slider y=\"pp\"/>", "Invalid coordinate: pp"},
                    ErrorCase{"<text x=\"r+1000000000000000000000000000000000000000000\"/>",
                              "Invalid coordinate: r+1000000000000000000000000000000000000000000"},
                    ErrorCase{"<edit width=\"1e39\"/>", "Invalid size: 1e39"},
                    ErrorCase{"<edit height=\"-100001\"/>", "Invalid size: -100001"},
                    ErrorCase{"<default type=\"edit\" width=\"1e300\"/>", "Invalid size: 1e300"},
                    ErrorCase{"<edit format=\"float25\"/>", "Bad float format: float25"},
                    ErrorCase{"<edit format=\"float0\"/>", "Bad float format: float0"},
                    ErrorCase{"<edit format=\"Decimal16\"/>", "Bad decimal format: Decimal16"},
                    ErrorCase{"<edit format=\"hex\"/>", "Bad format: hex"},
                    ErrorCase{"<default type=\"edit\" style=\"bogus\"/>", "Bad style: bogus"},
                    ErrorCase{"<default style=\"tabstop\" type=\"progress\"/>", "Bad style: tabstop"}));

TEST(LayoutParser, ErrorInACrLfFileNamesTheLineAsInAnLfFile)
{
    std::ostringstream errors;
    LayoutParser parser(&errors);
    std::string text = Panel("<radio x=\"q\"/>");
    std::string crlf;
    for (char ch : text)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const ParseResult lf = ParseInto(parser, errors, text);
    const ParseResult withCr = ParseInto(parser, errors, crlf);
    EXPECT_FALSE(withCr.ok);
    EXPECT_EQ(withCr.errors, lf.errors);
    EXPECT_NE(lf.errors.find("line: 3,"), std::string::npos) << lf.errors;
}

TEST(LayoutParser, ElementAndAttributeNamesIgnoreCaseAndUnknownElementsStay)
{
    std::ostringstream errors;
    LayoutParser parser(&errors);
    ASSERT_TRUE(ParseInto(parser, errors, Panel("<CheckBox ID=\"Power\" Text=\"On\" X=\"1\" y=\"2\"/><note a=\"1\"/>")).ok)
        << errors.str();
    auto* box = FirstOnPage<TagChkBox>(parser);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetKind(), WidgetKind::kCheckBox);
    EXPECT_EQ(box->id, "Power");
    EXPECT_EQ(box->text, "On");
    EXPECT_EQ(box->GetName(), "CheckBox");
    // The generic element is kept after the check box, attributes and all.
    Tag* page = box->GetParent();
    TagPosition position = page->FindChildPosition(box);
    page->GetNextChild(position);
    Tag* note = page->GetNextChild(position);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(dynamic_cast<TagWidget*>(note), nullptr);
    EXPECT_EQ(note->GetAttribute("a", ""), "1");
}

TEST(LayoutParser, EveryElementNameMakesItsKind)
{
    const std::vector<std::pair<std::string, int>> kinds = {
        {"checkbox", 0}, {"radio", 1},    {"slider", 2}, {"edit", 3}, {"text", 4},      {"button", 5},
        {"droplist", 6}, {"groupbox", 7}, {"rule", 8},   {"page", 9}, {"progress", 10},
    };
    for (const auto& [name, kind] : kinds)
    {
        std::ostringstream errors;
        LayoutParser parser(&errors);
        ASSERT_TRUE(ParseInto(parser, errors, Panel("<" + name + " id=\"w\"/>")).ok) << errors.str();
        auto* element = FirstOnPage<TagWidget>(parser);
        ASSERT_NE(element, nullptr) << name;
        EXPECT_EQ(element->GetKind(), kind) << name;
    }
}

TEST(LayoutParser, UiPagesAndDefaults)
{
    std::ostringstream errors;
    LayoutParser parser(&errors);
    const std::string text = "<projector><i2c/><UI>"
                             "<default font=\"8.Sans\"/>"
                             "<default type=\"edit\" width=\"40\" height=\"12.5\" value=\"a\\tb\" hi=\"9\" lo=\"1\""
                             " format=\"unsigned\" disable=\"x\" font=\"9\"/>"
                             "<Page id=\"one\"/><other/><page id=\"two\" merge=\"DOWN\" lazy=\"Off\"/>"
                             "<default type=\"edit\" width=\"1\"/>"
                             "</UI></projector>";
    ASSERT_TRUE(ParseInto(parser, errors, text).ok) << errors.str();
    TagUI* ui = parser.GetUI();
    ASSERT_NE(ui, nullptr);

    TagPosition position = ui->GetFirstChildPosition();
    TagPage* one = ui->GetNextPage(position);
    TagPage* two = ui->GetNextPage(position);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(ui->GetNextPage(position), nullptr);
    EXPECT_EQ(one->id, "one");
    EXPECT_EQ(one->merge, TagPage::kMergeNone);
    EXPECT_TRUE(one->lazy);
    EXPECT_EQ(two->merge, TagPage::kMergeDown);
    EXPECT_FALSE(two->lazy);

    TagDflt* edit = ui->FindDefault(WidgetKind::kEdit);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->width, 40.0f); // the first default of the kind
    EXPECT_EQ(edit->height, 12.5f);
    EXPECT_EQ(edit->value, "a\tb");
    EXPECT_EQ(edit->hi, "9");
    EXPECT_EQ(edit->lo, "1");
    EXPECT_EQ(edit->format, kFormatUnsigned);
    EXPECT_EQ(edit->disable, "x");
    EXPECT_EQ(edit->fontText, "9");
    EXPECT_EQ(ui->FindDefault(WidgetKind::kSlider), nullptr);
    ASSERT_NE(ui->FindDefault(-1), nullptr);
    EXPECT_EQ(ui->GetDefaultFontSpec(WidgetKind::kEdit), "9");
    EXPECT_EQ(ui->GetDefaultFontSpec(WidgetKind::kButton), "8.Sans");
}

TEST(LayoutParser, NothingParsedGivesNoUi)
{
    LayoutParser parser;
    EXPECT_EQ(parser.GetUI(), nullptr);
    ASSERT_TRUE(parser.ParseText("<projector><page/></projector>", "x"));
    EXPECT_EQ(parser.GetUI(), nullptr);
}

TEST(LayoutParser, WidgetAttributes)
{
    std::ostringstream errors;
    LayoutParser parser(&errors);
    ASSERT_TRUE(ParseInto(parser, errors,
                          Panel("<edit id=\"e\" x=\"r+4\" y=\"pb-2.5\" width=\"AUTO\" height=\"0\" style=\"bogus\""
                                " value=\"Line1\\nLine2\" hi=\"255\" lo=\"-1\" format=\"decimal2\" disable=\"a>1\""
                                " tip=\"t\\tip\" units=\"0.5\" offset=\"base\"/>"))
                    .ok)
        << errors.str();
    auto* edit = FirstOnPage<TagEdit>(parser);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->x, 4.0f);
    EXPECT_EQ(edit->xReference, (CoordinateReference{0, CoordinateReference::kRight, false}));
    EXPECT_EQ(edit->y, 2.5f);
    EXPECT_EQ(edit->yReference, (CoordinateReference{1, CoordinateReference::kBottom, true}));
    EXPECT_EQ(edit->width, TagWidget::kAuto);
    EXPECT_EQ(edit->height, 0.0f); // a zero-height control, not the natural size
    // A widget's style is only kept here; its names are checked when the
    // page is built.
    EXPECT_EQ(edit->styleText, "bogus");
    EXPECT_EQ(edit->style, -1);
    EXPECT_EQ(edit->value, "Line1\nLine2");
    EXPECT_EQ(edit->hi, "255");
    EXPECT_EQ(edit->lo, "-1");
    EXPECT_EQ(edit->format, kFormatDecimalBase + 2);
    EXPECT_EQ(edit->disable, "a>1");
    EXPECT_EQ(edit->tip, "t\tip");
    EXPECT_EQ(edit->units, "0.5");
    EXPECT_EQ(edit->offset, "base");
}

TEST(LayoutParser, KindAttributes)
{
    std::ostringstream errors;
    LayoutParser parser(&errors);
    const std::string text = Panel("<slider tickfreq=\"5\" lobuddy=\"l\" hibuddy=\"h\" valuebuddy=\"v\" lock=\"k\""
                                   " units=\"2\"/>"
                                   "<text units=\"3\" pattern=\"%s V\"/>"
                                   "<button action=\"cancel\" text=\"Stop\\r\" options=\"o\"/>"
                                   "<droplist list=\"a|b\" listexpr=\"lst\" valuesexpr=\"v\" values=\"1|2\""
                                   " force=\"FALSE\"/>"
                                   "<droplist force=\"2\"/>"
                                   "<radio text=\"R\"/>");
    ASSERT_TRUE(ParseInto(parser, errors, text).ok) << errors.str();
    auto* slider = FirstOnPage<TagSlider>(parser);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->tickfreq, "5");
    EXPECT_EQ(slider->lobuddy, "l");
    EXPECT_EQ(slider->hibuddy, "h");
    EXPECT_EQ(slider->valuebuddy, "v");
    EXPECT_EQ(slider->lock, "k");
    EXPECT_EQ(slider->units, "2");

    Tag* page = slider->GetParent();
    TagPosition position = page->FindChildPosition(slider);
    page->GetNextChild(position);
    auto* text2 = dynamic_cast<TagText*>(page->GetNextChild(position));
    auto* button = dynamic_cast<TagButton*>(page->GetNextChild(position));
    auto* list = dynamic_cast<TagDroplist*>(page->GetNextChild(position));
    auto* forced = dynamic_cast<TagDroplist*>(page->GetNextChild(position));
    auto* radio = dynamic_cast<TagRadio*>(page->GetNextChild(position));
    ASSERT_TRUE(text2 && button && list && forced && radio);
    EXPECT_EQ(text2->units, "3");
    EXPECT_EQ(text2->pattern, "%s V");
    EXPECT_EQ(button->action, "cancel");
    EXPECT_EQ(button->text, "Stop\r");
    EXPECT_EQ(button->options, "o");
    // The later of list/listexpr (and of values/valuesexpr) wins.
    EXPECT_EQ(list->list, "lst");
    EXPECT_TRUE(list->listIsExpression);
    EXPECT_EQ(list->values, "1|2");
    EXPECT_FALSE(list->valuesIsExpression);
    EXPECT_FALSE(list->force);
    EXPECT_TRUE(forced->force);
    EXPECT_EQ(radio->text, "R");
}

TEST(LayoutParser, ForceWords)
{
    for (const char* no : {"no", "0", "false", "OFF", "False"})
    {
        TagDroplist list("droplist");
        list.SetAttribute("force", no);
        EXPECT_FALSE(list.force) << no;
    }
    for (const char* yes : {"yes", "1", "2", "on", ""})
    {
        TagDroplist list("droplist");
        list.SetAttribute("force", yes);
        EXPECT_TRUE(list.force) << yes;
    }
}

TEST(LayoutParser, MergeAndLazyWords)
{
    const std::vector<std::pair<const char*, int>> merges = {
        {"across", 1}, {"Down", 2}, {"no", 0}, {"NONE", 0}, {"false", 0}, {"off", 0}};
    for (const auto& [word, merge] : merges)
    {
        TagPage page("page");
        page.SetAttribute("merge", word);
        EXPECT_EQ(page.merge, merge) << word;
    }
    for (const char* word : {"no", "FALSE", "off"})
    {
        TagPage page("page");
        page.SetAttribute("lazy", word);
        EXPECT_FALSE(page.lazy) << word;
    }
    for (const char* word : {"yes", "0", "on", ""})
    {
        TagPage page("page");
        EXPECT_THROW(page.SetAttribute("lazy", word), CString) << word;
    }
}

TEST(LayoutParser, ElementsOutlivingTheirParserRaiseUnlocated)
{
    std::unique_ptr<Tag> root;
    {
        LayoutParser parser;
        ASSERT_TRUE(parser.ParseText(Panel("<checkbox id=\"a\"/>"), "x"));
        root = parser.TakeRoot();
    }
    Tag* box = root->FindTag("projector.ui.page.checkbox");
    ASSERT_NE(box, nullptr);
    try
    {
        box->SetAttribute("nope", "1");
        ADD_FAILURE() << "no error";
    }
    catch (const CString& error)
    {
        EXPECT_EQ(error, "Unrecognized attribute: nope");
    }
}

TEST(LayoutParser, LocateErrorGivesTheParsersPosition)
{
    LayoutParser parser;
    EXPECT_EQ(parser.LocateError("oops"), "Error at line: 1, column: 1\noops");
}

struct CoordinateCase
{
    const char* text;
    float value;
    CoordinateReference reference;
};

TEST(LayoutCoordinate, Forms)
{
    using R = CoordinateReference;
    const CoordinateCase cases[] = {
        {"12", 12.0f, {}},
        {"12.5", 12.5f, {}},
        {" \t7\t ", 7.0f, {}},
        {"r+4", 4.0f, {0, R::kRight, false}},
        {"r + 3", 3.0f, {0, R::kRight, false}},
        {"b", 0.0f, {0, R::kBottom, false}},
        {"t-3", 3.0f, {0, R::kTop, true}},
        {"l-5", 5.0f, {0, R::kLeft, true}},
        {"pl+10", 10.0f, {1, R::kLeft, false}},
        {"pl", 0.0f, {1, R::kLeft, false}},
        {"ppl+8", 8.0f, {2, R::kLeft, false}},
        {"w", 0.0f, {0, R::kWidth, false}},
        {"h-1", 1.0f, {0, R::kHeight, true}},
        {"", 0.0f, {}},
        // Any one character joins the decimal part; the number is read up to
        // where it stops being one.
        {"12,5", 12.0f, {}},
    };
    for (const CoordinateCase& c : cases)
    {
        const LayoutCoordinate parsed = LayoutCoordinate::Parse(c.text);
        EXPECT_EQ(parsed.value, c.value) << c.text;
        EXPECT_EQ(parsed.reference, c.reference) << c.text;
    }
    // The farthest a number may reach, and one beyond it.
    EXPECT_EQ(LayoutCoordinate::Parse("t-100000").value, 100000.0f);
    for (const char* bad : {"-5", "+5", "pp", "x5", "r+-4", "5r", "1.2.3", "100000.5", "b+99999999999999999999999"})
    {
        try
        {
            LayoutCoordinate::Parse(bad);
            ADD_FAILURE() << bad << " accepted";
        }
        catch (const CString& error)
        {
            EXPECT_EQ(error, CString("Invalid coordinate: ") + bad);
        }
    }
}

// Every distance of a file is bounded, but a chain of controls each placed
// beyond the previous adds up: an edge past what an int holds stays at the
// far end rather than wrapping.
TEST(TagWidget, AnEdgeBeyondAnIntStaysAtTheFarEnd)
{
    TagPage page("page");
    page.x = 3e9f;
    page.y = -3e9f;
    page.width = 10;
    page.height = 10;
    const QRect rect = page.GetRect();
    EXPECT_EQ(rect.left(), 1 << 30);
    EXPECT_EQ(rect.top(), -(1 << 30));
    EXPECT_EQ(rect.right(), (1 << 30) - 1);
}

TEST(LayoutSyntax, FormatNames)
{
    const std::vector<std::pair<const char*, int>> names = {
        {"integer", 0},     {"UNSIGNED", 1},    {"float1", 2},       {"Float24", 25},      {"text", 26},
        {"decimal1", 27},   {"Decimal15", 41},  {"data", 42},        {"ieee-float", 43},   {"IEEE_FLOAT", 43},
        {"ieee-double", 44}, {"ieee_double", 44}, {"float8x", 9},
    };
    for (const auto& [name, format] : names)
        EXPECT_EQ(ParseValueFormat(name), format) << name;
    const std::vector<std::pair<const char*, const char*>> bad = {
        {"float0", "Bad float format: float0"},     {"float25", "Bad float format: float25"},
        {"float", "Bad float format: float"},       {"floaty", "Bad float format: floaty"},
        {"decimal0", "Bad decimal format: decimal0"}, {"decimal16", "Bad decimal format: decimal16"},
        {"int", "Bad format: int"},                 {"", "Bad format: "},
        {"ieee", "Bad format: ieee"},
    };
    for (const auto& [text, error] : bad)
    {
        try
        {
            ParseValueFormat(text);
            ADD_FAILURE() << text << " accepted";
        }
        catch (const CString& thrown)
        {
            EXPECT_EQ(thrown, error);
        }
    }
}

TEST(LayoutSyntax, Lists)
{
    EXPECT_THAT(ParseList("a|b+c"), ElementsAre("a", "b+c"));
    EXPECT_THAT(ParseList("a+b,c"), ElementsAre("a", "b,c"));
    EXPECT_THAT(ParseList("a,,b,"), ElementsAre("a", "", "b", ""));
    EXPECT_THAT(ParseList("a b"), ElementsAre("a", "b"));
    EXPECT_THAT(ParseList("one"), ElementsAre("one"));
    EXPECT_THAT(ParseList(""), ElementsAre(""));
}

struct StyleCase
{
    int kind;
    const char* text;
    int style; // the bits expected after the text on an unset style
    int extendedStyle;
};

TEST(LayoutSyntax, Styles)
{
    const int checkDefault = DefaultStyle(WidgetKind::kCheckBox);
    ASSERT_EQ(checkDefault, 0x50030003); // CHILD VISIBLE GROUP TABSTOP AUTOCHECKBOX
    const StyleCase cases[] = {
        {WidgetKind::kCheckBox, "~tabstop|border", (checkDefault & ~0x10000) | 0x800000, 0},
        {WidgetKind::kCheckBox, "border tabstop", checkDefault | 0x800000, 0},
        // Names are bit sets: clearing CHECKBOX from an auto check box leaves
        // the bit of DEFPUSHBUTTON.
        {WidgetKind::kCheckBox, "!checkbox", (checkDefault & ~0xF) | 0x1, 0},
        {WidgetKind::kCheckBox, "auto3state", checkDefault | 0x6, 0},
        {WidgetKind::kRadio, "~group", DefaultStyle(WidgetKind::kRadio) & ~0x20000, 0},
        {WidgetKind::kEdit, "readonly+clientedge", DefaultStyle(WidgetKind::kEdit) | 0x800, 0x200},
        {WidgetKind::kEdit, "~CLIENTEDGE,staticedge", DefaultStyle(WidgetKind::kEdit), 0x20000},
        {WidgetKind::kSlider, "vert|~autoticks", (DefaultStyle(WidgetKind::kSlider) | 0x2) & ~0x1, 0},
        {WidgetKind::kText, "etchedhorz", DefaultStyle(WidgetKind::kText) | 0x10, 0},
        {WidgetKind::kProgress, "smooth|vertical", DefaultStyle(WidgetKind::kProgress) | 0x5, 0},
        {WidgetKind::kDroplist, "sort", DefaultStyle(WidgetKind::kDroplist) | 0x100, 0},
        {WidgetKind::kButton, "defpushbutton", DefaultStyle(WidgetKind::kButton) | 0x1, 0},
    };
    for (const StyleCase& c : cases)
    {
        int style = -1;
        int extended = -1;
        ParseStyle(c.kind, c.text, style, extended);
        EXPECT_EQ(style, c.style) << c.text;
        EXPECT_EQ(extended, c.extendedStyle) << c.text;
    }
    // A style already set is changed, not replaced by the default.
    int style = 0x4;
    int extended = 0;
    ParseStyle(WidgetKind::kEdit, "readonly", style, extended);
    EXPECT_EQ(style, 0x804);

    const std::vector<std::pair<int, const char*>> bad = {
        {WidgetKind::kCheckBox, "bogus"}, {WidgetKind::kProgress, "tabstop"}, {WidgetKind::kEdit, "autoticks"},
        {WidgetKind::kPage, "child"},     {WidgetKind::kText, "~"},
    };
    for (const auto& [kind, text] : bad)
    {
        int s = -1;
        int e = -1;
        try
        {
            ParseStyle(kind, text, s, e);
            ADD_FAILURE() << text << " accepted";
        }
        catch (const CString& error)
        {
            EXPECT_EQ(error, CString("Bad style: ") + (text[0] == '~' ? text + 1 : text));
        }
    }
}

TEST(LayoutParser, DefaultStylesApplyToTheirKindWhateverTheOrder)
{
    std::ostringstream errors;
    LayoutParser parser(&errors);
    ASSERT_TRUE(ParseInto(parser, errors,
                          "<p><ui><default style=\"readonly\" type=\"edit\"/>"
                          "<default type=\"checkbox\" style=\"~group|transparent\"/></ui></p>")
                    .ok)
        << errors.str();
    TagDflt* edit = parser.GetUI()->FindDefault(WidgetKind::kEdit);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->style, DefaultStyle(WidgetKind::kEdit) | 0x800);
    EXPECT_EQ(edit->extendedStyle, 0x200);
    TagDflt* check = parser.GetUI()->FindDefault(WidgetKind::kCheckBox);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->style, DefaultStyle(WidgetKind::kCheckBox) & ~0x20000);
    EXPECT_EQ(check->extendedStyle, 0x20);
}

TEST(LayoutSyntax, FontSpecs)
{
    const FontSpec font = ParseFontSpec("8.MS Sans Serif.bold");
    EXPECT_EQ(font.size, 8);
    EXPECT_EQ(font.face, "MS Sans Serif");
    EXPECT_TRUE(font.bold);
    EXPECT_FALSE(font.italic);
    EXPECT_FALSE(font.underline);
    const FontSpec other = ParseFontSpec("Arial.12pt.ITALIC..Courier.underline");
    EXPECT_EQ(other.size, 12);
    EXPECT_EQ(other.face, "Courier"); // the last face wins
    EXPECT_TRUE(other.italic);
    EXPECT_TRUE(other.underline);
    EXPECT_EQ(other.ToText(), "12.Courier.italic.underline");
    EXPECT_EQ(FontSpec{}.ToText(), "");
    EXPECT_EQ((FontSpec{0, "", true, false, false}).ToText(), "bold");

    EXPECT_EQ(MergeFontSpec("bold", "8.MS Sans Serif"), "8.MS Sans Serif.bold");
    EXPECT_EQ(MergeFontSpec("10", "9.Arial.italic"), "10.Arial.italic");
    EXPECT_EQ(MergeFontSpec("Courier.underline", "9.Arial.bold"), "9.Courier.bold.underline");
    EXPECT_EQ(MergeFontSpec("bold.12", ""), "bold.12"); // no default: unchanged
}

TEST(LayoutParser, WidgetFontsMergeWithTheirKindsDefault)
{
    std::ostringstream errors;
    LayoutParser parser(&errors);
    ASSERT_TRUE(ParseInto(parser, errors,
                          "<p><ui><default font=\"8.MS Sans Serif\"/><default type=\"text\" font=\"9.Mono\"/>"
                          "<page><checkbox font=\"bold\"/><text font=\"italic\"/><edit font=\"11\"/></page>"
                          "</ui></p>")
                    .ok)
        << errors.str();
    auto* box = FirstOnPage<TagChkBox>(parser);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->fontSpec, "8.MS Sans Serif.bold");
    Tag* page = box->GetParent();
    TagPosition position = page->FindChildPosition(box);
    page->GetNextChild(position);
    auto* text = dynamic_cast<TagText*>(page->GetNextChild(position));
    auto* edit = dynamic_cast<TagEdit*>(page->GetNextChild(position));
    ASSERT_TRUE(text && edit);
    EXPECT_EQ(text->fontSpec, "9.Mono.italic");
    EXPECT_EQ(edit->fontSpec, "11.MS Sans Serif");
}

TEST(LayoutSyntax, Escapes)
{
    EXPECT_EQ(UnescapeText("Line1\\nLine2"), "Line1\nLine2");
    EXPECT_EQ(UnescapeText("a\\tb\\rc"), "a\tb\rc");
    EXPECT_EQ(UnescapeText("\\x\\"), "\\x\\");
    // \n is replaced first: a backslash before "\n" stays.
    EXPECT_EQ(UnescapeText("\\\\n"), "\\\n");
}

TEST(LayoutParser, FindWidgetByIdSearchesThePageDepthFirst)
{
    std::ostringstream errors;
    LayoutParser parser(&errors);
    ASSERT_TRUE(ParseInto(parser, errors,
                          Panel("<slider id=\"s\" valuebuddy=\"V\"/><groupbox id=\"g\"><text id=\"v\"/></groupbox>"
                                "<text id=\"V\"/>"))
                    .ok)
        << errors.str();
    auto* slider = FirstOnPage<TagSlider>(parser);
    ASSERT_NE(slider, nullptr);
    TagWidget* found = slider->FindWidgetById("v");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetParent()->GetName(), "groupbox"); // the nested one comes first
    EXPECT_EQ(slider->FindWidgetById("S"), nullptr);      // never itself
    EXPECT_EQ(slider->FindWidgetById("none"), nullptr);
    auto* page = dynamic_cast<TagPage*>(slider->GetParent());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->FindWidgetById("S"), slider);
}
} // namespace
