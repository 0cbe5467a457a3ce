#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace zyn::archive;
using zyn::test::NormaliseXml;
using zyn::test::WriteXml;
using boost::serialization::make_nvp;

namespace
{
struct Plain
{
    int x = 1;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& make_nvp("x", x);
    }
};

// Also saved through pointers below, so Boost tracks it.
struct Point
{
    int x = 1;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& make_nvp("x", x);
    }
};

std::string WriteInt(ArchiveFlags flags)
{
    return NormaliseXml(WriteXml(flags, [](xml_oarchive& ar) {
        int a = 5;
        ar << make_nvp("a", a);
    }));
}
} // namespace

TEST(XmlOarchive, DocumentLayoutFollowsFlags)
{
    struct Case
    {
        ArchiveFlags flags;
        const char* expected;
    } cases[] = {
        {0x78000001, "<a>5</a>"},
        {0, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><zyn_quillane_archive "
            "version=\"2\"><a>5</a></zyn_quillane_archive>"},
        {0x10000000, "<zyn_quillane_archive version=\"2\"><a>5</a></zyn_quillane_archive>"},
        {0x20000000, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a>5</a>"},
        {0x80000000, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><!DOCTYPE boost_serialization>"
                     "<boost_serialization signature=\"serialization::archive\" version=\"3\"><a>5</a>"
                     "</boost_serialization>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, WriteInt(c.flags)) << std::hex << c.flags;
}

TEST(XmlOarchive, ExtraRootAttributesFollowVersion)
{
    std::ostringstream out;
    {
        const XMLAttributes extra{{"tool", "x<y"}};
        xml_oarchive ar(out, 0x10000000, &extra);
    }
    EXPECT_EQ("<zyn_quillane_archive version=\"2\" tool=\"x&lt;y\"/>", NormaliseXml(out.str()));
}

TEST(XmlOarchive, ClassInformationSitsOnTheObjectsOwnElement)
{
    const std::string text = NormaliseXml(WriteXml(0x10000000, [](xml_oarchive& ar) {
        Plain p;
        ar << make_nvp("p", p);
    }));
    EXPECT_EQ("<zyn_quillane_archive version=\"2\"><p clsid=\"0\" trklvl=\"0\" version=\"0\"><x>1</x></p>"
              "</zyn_quillane_archive>",
              text);
}

TEST(XmlOarchive, BoostLayoutUsesLongNamesAndUnderscoreIds)
{
    const std::string text = NormaliseXml(WriteXml(0x90000000, [](xml_oarchive& ar) {
        Point p;
        const Point* first = &p;
        const Point* again = &p;
        ar << make_nvp("first", first) << make_nvp("again", again);
    }));
    EXPECT_EQ("<!DOCTYPE boost_serialization><boost_serialization signature=\"serialization::archive\" "
              "version=\"3\"><first class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"_0\"><x>1</x>"
              "</first><again class_id_reference=\"0\" object_id_reference=\"_0\"/></boost_serialization>",
              text);
}

// A polymorphic pointer, a second pointer to the same object and a null
// pointer: every class-information attribute in its short and long name, and
// the reader finds its way back through the same attributes.
TEST(XmlOarchive, PointerClassInformationInBothNameSets)
{
    struct Case
    {
        ArchiveFlags flags;
        const char* expected;
    } cases[] = {
        {0x10000000,
         "<zyn_quillane_archive version=\"2\"><first clsid=\"1\" clsnm=\"Circle\" trklvl=\"1\" version=\"0\" "
         "objid=\"0\"><Shape clsid=\"0\" trklvl=\"1\" version=\"0\" objid=\"1\"><label>round</label></Shape>"
         "<radius>2.5</radius></first><again clsref=\"1\" objref=\"0\"/><none clsid=\"-1\"/>"
         "</zyn_quillane_archive>"},
        {0x90000000,
         "<!DOCTYPE boost_serialization><boost_serialization signature=\"serialization::archive\" version=\"3\">"
         "<first class_id=\"1\" class_name=\"Circle\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">"
         "<Shape class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"_1\"><label>round</label></Shape>"
         "<radius>2.5</radius></first><again class_id_reference=\"1\" object_id_reference=\"_0\"/>"
         "<none class_id=\"-1\"/></boost_serialization>"},
    };
    using zyn::test::Circle;
    using zyn::test::Shape;
    for (const Case& c : cases)
    {
        Circle circle;
        circle.label = "round";
        circle.radius = 2.5;
        const std::string doc = WriteXml(c.flags, [&](xml_oarchive& ar) {
            const Shape* first = &circle;
            const Shape* again = &circle;
            const Shape* none = nullptr;
            ar << make_nvp("first", first) << make_nvp("again", again) << make_nvp("none", none);
        });
        EXPECT_EQ(c.expected, NormaliseXml(doc)) << std::hex << c.flags;

        xml_iarchive in(std::string_view(doc), c.flags);
        Shape* first = nullptr;
        Shape* again = nullptr;
        Shape* none = &circle;
        in >> make_nvp("first", first) >> make_nvp("again", again) >> make_nvp("none", none);
        const std::unique_ptr<Shape> owner(first);
        const auto* read = dynamic_cast<const Circle*>(first);
        ASSERT_NE(nullptr, read) << std::hex << c.flags;
        EXPECT_EQ("round", read->label);
        EXPECT_EQ(2.5, read->radius);
        EXPECT_EQ(first, again) << "the reference comes back as the same object";
        EXPECT_EQ(nullptr, none);
    }
}

TEST(XmlOarchive, NoClassInformationUnderBit30)
{
    const std::string text = NormaliseXml(WriteXml(0x78000001, [](xml_oarchive& ar) {
        Point p;
        ar << make_nvp("p", p);
    }));
    EXPECT_EQ("<p><x>1</x></p>", text);
}

TEST(XmlOarchive, CollectionsAreCountAndItemsWithoutItemVersion)
{
    for (ArchiveFlags flags : {0x70000000u, 0xF0000000u})
    {
        const std::string text = NormaliseXml(WriteXml(flags, [](xml_oarchive& ar) {
            std::vector<unsigned short> v{7, 8};
            ar << make_nvp("v", v);
        }));
        const std::string doctype = (flags & 0x80000000u) ? "<!DOCTYPE boost_serialization>" : "";
        EXPECT_EQ(doctype + "<v><count>2</count><item>7</item><item>8</item></v>", text) << std::hex << flags;
    }
}

TEST(XmlOarchive, PrimitiveTexts)
{
    const std::string all = NormaliseXml(WriteXml(0x50000000, [](xml_oarchive& ar) {
        unsigned char byte = 200;
        bool yes = true;
        short s = -7;
        unsigned u = 4294967295u;
        std::string str = "a<b&c";
        CString cs("x");
        ar << make_nvp("byte", byte) << make_nvp("yes", yes) << make_nvp("s", s) << make_nvp("u", u)
           << make_nvp("str", str) << make_nvp("cs", cs);
        ar.save_start("flag");
        ar.save("1");
        ar.save_end("flag");
    }));
    EXPECT_EQ("<zyn_quillane_archive version=\"2\"><byte>200</byte><yes>1</yes><s>-7</s><u>4294967295</u>"
              "<str>a&lt;b&amp;c</str><cs>x</cs><flag>1</flag></zyn_quillane_archive>",
              all);
}

TEST(XmlOarchive, DoubleTexts)
{
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {5e-324, "0"},
        {-2.2250738585072009e-308, "0"}, // largest denormal
        {std::numeric_limits<double>::infinity(), "+INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "QNaN"},
        {std::numeric_limits<double>::signaling_NaN(), "SNaN"},
        {0.1, "0.10000000000000001"},
        {1.0, "1"},
        {-1234.5, "-1234.5"},
        {1e20, "1e+20"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, xml_oarchive::FormatDouble(c.value)) << c.text;
}

// Texts with nothing to escape take a shorter way to the writer than texts
// with something to escape; both must give the document's usual bytes.
TEST(XmlOarchive, TextsAreEscapedExactlyWhereNeeded)
{
    const auto write = [](const std::string& text) {
        return NormaliseXml(WriteXml(0x78000001, [&](xml_oarchive& ar) { ar << make_nvp("t", text); }));
    };
    const struct
    {
        std::string text;
        std::string element;
    } cases[] = {
        {"", "<t></t>"},
        {"item 12", "<t>item 12</t>"},
        {"'single' quotes stay", "<t>'single' quotes stay</t>"},
        {"a<b", "<t>a&lt;b</t>"},
        {"a>b", "<t>a&gt;b</t>"},
        {"a&b", "<t>a&amp;b</t>"},
        {"say \"x\"", "<t>say &quot;x&quot;</t>"},
        {"cr\r", "<t>cr&#13;</t>"},
        {"\xC3\xA9t\xC3\xA9 > 1", "<t>\xC3\xA9t\xC3\xA9 &gt; 1</t>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.element, write(c.text)) << c.text;

    const std::string numbers = NormaliseXml(WriteXml(0x78000001, [](xml_oarchive& ar) {
        const int negative = -42;
        const unsigned long long large = 18446744073709551615ull;
        ar << make_nvp("i", negative) << make_nvp("u", large);
    }));
    EXPECT_EQ("<i>-42</i><u>18446744073709551615</u>", numbers);
}

TEST(XmlOarchive, TextsTheDocumentCannotCarry)
{
    const auto write = [](const std::string& text) {
        return NormaliseXml(WriteXml(0x78000001, [&](xml_oarchive& ar) { ar << make_nvp("t", text); }));
    };
    EXPECT_EQ("<t>caf\xC3\xA9</t>", write("caf\xE9")) << "legacy bytes become UTF-8";
    EXPECT_EQ("<t>caf\xC3\xA9</t>", write("caf\xC3\xA9"));
    EXPECT_EQ("<t>ab</t>", write(std::string("ab\0cd", 5))) << "a text ends at a zero byte";
    EXPECT_EQ("<t>a\tb\nc&#13;</t>", write("a\tb\nc\r"));
    // The last characters below U+FFFE, and the C1 controls (which XML 1.0
    // allows), are carried.
    EXPECT_EQ("<t>\xEF\xBF\xBD\xC2\x85\xEF\xBF\xBC</t>", write("\xEF\xBF\xBD\xC2\x85\xEF\xBF\xBC"));

    // No reader accepts these: the save fails and names the element, rather
    // than giving a file that cannot be opened again.
    for (const char* text : {"bell\x07", "\x1F", "x\xEF\xBF\xBE", "\xEF\xBF\xBFy"})
    {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        try
        {
            write(text);
            ADD_FAILURE() << "wrote a character no reader accepts";
        }
        catch (const xml_archive_exception& e)
        {
            EXPECT_EQ(2, e.xml_code());
            EXPECT_STREQ("can't convert data to text: element t", e.what());
        }
    }
    // The same for an attribute the caller adds to the root.
    try
    {
        std::ostringstream out;
        const XMLAttributes extra{{"note", "\xEF\xBF\xBF"}};
        xml_oarchive ar(out, 0x10000000, &extra);
        ADD_FAILURE() << "wrote U+FFFF into an attribute";
    }
    catch (const xml_archive_exception& e)
    {
        EXPECT_STREQ("can't convert data to text: attribute note", e.what());
    }
}

// Names the document cannot carry fail the save with the writer's code
// rather than giving a malformed document.
TEST(XmlOarchive, EmptyNamesFailTheSave)
{
    const auto failsWithWriterError = [](const std::function<void()>& save)
    {
        try
        {
            save();
        }
        catch (const xml_archive_exception& e)
        {
            return e.xml_code() == xml_archive_exception::xml_com_error && e.error_number() == -1;
        }
        return false;
    };
    EXPECT_TRUE(failsWithWriterError(
        []
        {
            WriteXml(0x78000001,
                     [](xml_oarchive& ar)
                     {
                         int a = 5;
                         ar << make_nvp("", a);
                     });
        }));
    EXPECT_TRUE(failsWithWriterError(
        []
        {
            std::ostringstream out;
            const XMLAttributes extra{{"", "x"}};
            xml_oarchive ar(out, 0x10000000, &extra);
        }));
}

TEST(XmlArchiveException, TextByCode)
{
    struct Case
    {
        int code;
        const char* text;
    } cases[] = {
        {0, "uninitialized exception"}, {1, "unknown derived exception"}, {2, "can't convert data to text"},
        {3, "can't convert text to data"}, {5, "missing element"}, {6, "element mismatch"},
        {7, "missing curnode"}, {8, "missing attribute"}, {9, "programming error"}, {-1, "programming error"},
    };
    for (const Case& c : cases)
    {
        const xml_archive_exception e(c.code);
        EXPECT_EQ(c.code, e.xml_code());
        EXPECT_STREQ(c.text, e.what()) << c.code;
    }
    // Library failures keep their number and message in the text.
    const xml_archive_exception failure(0x4c, "Extra content at the end of the document");
    EXPECT_EQ(4, failure.xml_code());
    EXPECT_STREQ("COM Error : 0x4c Extra content at the end of the document", failure.what());
}
