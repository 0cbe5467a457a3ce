#include "ArchiveTestSupport.h"

#include "persist/archive/SchemaSet.h"
#include "support/TempDir.h"

#include <boost/archive/xml_oarchive.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace zyn::archive;
using boost::serialization::make_nvp;

namespace
{
// Runs `body` and answers the archive error code it threw, or -1.
template <class Body>
int CodeOf(Body body)
{
    try
    {
        body();
    }
    catch (const xml_archive_exception& e)
    {
        return e.xml_code();
    }
    return -1;
}

struct Holder
{
    int x = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& make_nvp("x", x);
    }
};

const char* kNoRoot = "<XmlDBFile><a>1</a><b>2</b><a>3</a></XmlDBFile>";
} // namespace

TEST(XmlIarchive, DocumentWithoutRootAndAbsentElements)
{
    // Bit 27 tolerates the absent element and leaves the value alone.
    xml_iarchive ar(std::string_view(kNoRoot), 0x78000001);
    ar.load_start("XmlDBFile");
    int x = 77;
    ar >> make_nvp("x", x);
    EXPECT_EQ(77, x);
    ar.load_start("x");
    ar.load_start("deeper"); // inside an absent element everything is absent
    EXPECT_FALSE(ar.current_present());
    ar.load_end("deeper");
    ar.load_end("x");
    ar.load_end("XmlDBFile");

    xml_iarchive strict(std::string_view(kNoRoot), 0x70000001);
    strict.load_start("XmlDBFile");
    EXPECT_EQ(5, CodeOf([&] { strict >> make_nvp("x", x); }));
    xml_iarchive wrongTop(std::string_view(kNoRoot), 0x70000001);
    EXPECT_EQ(5, CodeOf([&] { wrongTop.load_start("Other"); }));
}

TEST(XmlIarchive, SameNameElementsComeInDocumentOrderAndWrapRound)
{
    xml_iarchive ar(std::string_view(kNoRoot), 0x78000001);
    ar.load_start("XmlDBFile");
    int a1 = 0, a2 = 0, b = 0, a3 = 0;
    ar >> make_nvp("a", a1) >> make_nvp("a", a2) >> make_nvp("b", b) >> make_nvp("a", a3);
    EXPECT_EQ(1, a1);
    EXPECT_EQ(3, a2);
    EXPECT_EQ(2, b);
    EXPECT_EQ(3, a3); // the search starts after b
    EXPECT_EQ(2u, ar.count_elements("a"));
    EXPECT_EQ(3u, ar.count_elements("*"));
    EXPECT_EQ(0u, ar.count_elements("c"));
}

TEST(XmlIarchive, CountElementsByPath)
{
    xml_iarchive ar(std::string_view("<r><t><Record/><Record/><x/></t><t><Record/></t></r>"), 0x78000001);
    ar.load_start("r");
    EXPECT_EQ(2u, ar.count_elements("t"));
    EXPECT_EQ(3u, ar.count_elements("t/Record"));
    EXPECT_EQ(4u, ar.count_elements("*/*"));
    EXPECT_EQ(4, CodeOf([&] { ar.count_elements("t[1]"); }));
    ar.load_start("missing");
    EXPECT_EQ(0u, ar.count_elements("t"));
}

TEST(XmlIarchive, SingleElementIsNotFoundTwiceInARow)
{
    const std::string_view doc = "<r><a>1</a><b>2</b></r>";
    xml_iarchive lenient(doc, 0x78000001);
    lenient.load_start("r");
    int b1 = 0, b2 = 99;
    lenient >> make_nvp("b", b1) >> make_nvp("b", b2);
    EXPECT_EQ(2, b1);
    EXPECT_EQ(99, b2);

    xml_iarchive strict(doc, 0x70000001);
    strict.load_start("r");
    strict >> make_nvp("b", b1);
    EXPECT_EQ(5, CodeOf([&] { strict >> make_nvp("b", b2); }));
}

TEST(XmlIarchive, ElementStackErrors)
{
    xml_iarchive ar(std::string_view("<zyn_quillane_archive><a>1</a></zyn_quillane_archive>"), 0);
    ar.load_start("a");
    EXPECT_EQ(6, CodeOf([&] { ar.load_end("b"); }));
    ar.load_end("a");
    ar.load_end("zyn_quillane_archive");
    EXPECT_EQ(7, CodeOf([&] { ar.load_start("a"); }));
    EXPECT_EQ(7, CodeOf([&] { ar.load_end("a"); }));
}

TEST(XmlIarchive, RootsAndLibraryVersion)
{
    struct Case
    {
        const char* doc;
        ArchiveFlags flags;
        int code; // -1: accepted
        unsigned version;
    } cases[] = {
        {"<zyn_quillane_archive version=\"2\"><a>4</a></zyn_quillane_archive>", 0, -1, 2},
        {"<zyn_quillane_archive><a>4</a></zyn_quillane_archive>", 0, -1, 1},
        {"<ZYNQuillane_Serialization version=\"7\"><a>4</a></ZYNQuillane_Serialization>", 0, -1, 7},
        {"<ZYNQuillane_Serialization><a>4</a></ZYNQuillane_Serialization>", 0x80000000, -1, 1},
        {"<!DOCTYPE boost_serialization><boost_serialization signature=\"serialization::archive\" "
         "version=\"3\"><a>4</a></boost_serialization>",
         0x80000000, -1, 3},
        {"<boost_serialization version=\"3\"><a>4</a></boost_serialization>", 0, 5, 0},
        {"<other><a>4</a></other>", 0, 5, 0},
    };
    for (const Case& c : cases)
    {
        int code = -1;
        try
        {
            xml_iarchive ar(std::string_view(c.doc), c.flags);
            EXPECT_EQ(c.version, static_cast<unsigned>(ar.get_library_version())) << c.doc;
            int a = 0;
            ar >> make_nvp("a", a);
            EXPECT_EQ(4, a) << c.doc;
        }
        catch (const xml_archive_exception& e)
        {
            code = e.xml_code();
        }
        EXPECT_EQ(c.code, code) << c.doc;
    }
}

TEST(XmlIarchive, NumberTexts)
{
    struct Case
    {
        const char* text;
        int code; // -1: converts
        int value;
    } cases[] = {
        {"0x10", -1, 16}, {"010", -1, 8},        {"", -1, 0},         {"-1", -1, -1},       {" 12", -1, 12},
        {"5x", 3, 0},     {"4294967296", 3, 0}, {"12 ", 3, 0},       {"abc", 3, 0},        {"4294967295", -1, -1},
    };
    for (const Case& c : cases)
    {
        const std::string doc = std::string("<n>") + c.text + "</n>";
        xml_iarchive ar(std::string_view(doc), 0x78000001);
        int value = 12345;
        const int code = CodeOf([&] { ar >> make_nvp("n", value); });
        EXPECT_EQ(c.code, code) << c.text;
        if (c.code < 0)
        {
            EXPECT_EQ(c.value, value) << c.text;
        }
    }

    // "-1" read into an unsigned field comes back as the same int.
    xml_iarchive ar(std::string_view("<n>-1</n>"), 0x78000001);
    unsigned u = 0;
    ar >> make_nvp("n", u);
    EXPECT_EQ(-1, static_cast<int>(u));
}

TEST(XmlIarchive, OtherPrimitiveTexts)
{
    xml_iarchive ar(std::string_view("<r><s>-7</s><big>70000</big><us></us><d>1.5</d><bad>1.5x</bad>"
                                     "<q>QNaN</q><sn>SNaN</sn><inf>-INF</inf><byte>300</byte>"
                                     "<str>  two  blanks  </str><mixed>a<i>b</i>c</mixed></r>"),
                    0x78000001);
    ar.load_start("r");
    short s = 0, big = 0;
    unsigned short us = 9;
    double d = 0, bad = 0, q = 0, sn = 0, inf = 0;
    unsigned char byte = 0;
    std::string str, mixed;
    ar >> make_nvp("s", s) >> make_nvp("us", us) >> make_nvp("d", d) >> make_nvp("q", q) >> make_nvp("sn", sn) >>
        make_nvp("inf", inf) >> make_nvp("byte", byte) >> make_nvp("str", str) >> make_nvp("mixed", mixed);
    EXPECT_EQ(-7, s);
    EXPECT_EQ(0, us);
    EXPECT_EQ(1.5, d);
    EXPECT_TRUE(std::isnan(q));
    EXPECT_TRUE(std::isnan(sn));
    EXPECT_EQ(-INFINITY, inf);
    EXPECT_EQ(300 & 0xFF, byte);
    EXPECT_EQ("  two  blanks  ", str);
    EXPECT_EQ("abc", mixed); // descendants' text counts
    // After an error the archive is only fit for destruction: one each.
    xml_iarchive big70000(std::string_view("<big>70000</big>"), 0x78000001);
    EXPECT_EQ(3, CodeOf([&] { big70000 >> make_nvp("big", big); }));
    xml_iarchive badDouble(std::string_view("<bad>1.5x</bad>"), 0x78000001);
    EXPECT_EQ(3, CodeOf([&] { badDouble >> make_nvp("bad", bad); }));
}

TEST(XmlIarchive, MalformedDocumentGivesCode4WithPosition)
{
    // The position is that of the first error, even with a long well-formed
    // tail behind it, from a stream and from memory alike.
    const std::string tail(5000, ' ');
    struct Case
    {
        std::string doc;
        const char* where;
    } cases[] = {
        {"<zyn_quillane_archive version=\"2\">\n<a>1</a>\n<b>2</c>\n" + tail + "</zyn_quillane_archive>",
         "(line: 3, pos: 9, filepos: 52)"},
        // Only the first error is reported, not what the parser makes of the
        // rest after it.
        {"<r>\n  <a>1</a>\n  <b x=1/>\n" + tail + "</r>", "(line: 3, pos: 8, filepos: 22)"},
        {"<r>\n<a>\n", "(line: 3, pos: 1, filepos: 8)"},
    };
    for (const Case& c : cases)
    {
        for (const bool fromStream : {true, false})
        {
            std::string text;
            try
            {
                std::istringstream in(c.doc);
                if (fromStream)
                    xml_iarchive ar(in, 0);
                else
                    xml_iarchive ar(std::string_view(c.doc), 0);
                ADD_FAILURE() << "parsed a malformed document";
            }
            catch (const xml_archive_exception& e)
            {
                EXPECT_EQ(4, e.xml_code());
                text = e.what();
            }
            EXPECT_EQ(0u, text.find("COM Error : 0x")) << text;
            const std::string where = c.where;
            ASSERT_GE(text.size(), where.size()) << text;
            EXPECT_EQ(where, text.substr(text.size() - where.size())) << (fromStream ? "stream: " : "memory: ") << text;
        }
    }
    std::istringstream empty("");
    EXPECT_EQ(4, CodeOf([&] { xml_iarchive ar(empty, 0); }));
}

TEST(XmlIarchive, ExternalEntityIsNotExpanded)
{
    zyn::test::TempDir dir;
    const auto secret = dir / "secret.txt";
    std::ofstream(secret) << "TOPSECRET";
    const std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.string() +
                            "\">]>\n<r><a>before&x;after</a></r>";
    // The document itself is well-formed and is read; the reference adds
    // nothing to the text around it.
    std::istringstream in(doc);
    xml_iarchive ar(in, 0x78000001);
    ar.load_start("r");
    std::string a = "unchanged";
    ar >> make_nvp("a", a);
    EXPECT_EQ("beforeafter", a);
}

TEST(XmlIarchive, ClassInformationAttributes)
{
    const std::string longName(128, 'C');
    const std::string longestName(127, 'C');
    struct Case
    {
        std::string body; // inside the root
        bool pointer; // read as a Shape pointer, else as a Holder object
        std::string outcome; // "ok", "code N" or "invalid class name"
    } cases[] = {
        {"<h clsid=\"0\" trklvl=\"0\" version=\"0\"><x>3</x></h>", false, "ok"},
        {"<h clsid=\"0\" version=\"0\"><x>3</x></h>", false, "code 8"},
        {"<h clsid=\"0\" trklvl=\"x\" version=\"0\"><x>3</x></h>", false, "code 4"},
        {"<h clsid=\"0\" trklvl=\"0\"><x>3</x></h>", false, "code 8"},
        {"<h trklvl=\"0\" version=\"0\"><x>3</x></h>", false, "code 8"},
        {"<h clsid=\"0\" trklvl=\"0\" version=\"v\"><x>3</x></h>", false, "code 4"},
        {"<h trklvl=\"1\" version=\"0\" objid=\"0\"/>", true, "code 8"},
        {"<h clsid=\"1\" trklvl=\"1\" version=\"0\" objid=\"0\"/>", true, "code 8"},
        {"<h clsid=\"1\" clsnm=\"" + longName + "\" trklvl=\"1\" version=\"0\" objid=\"0\"/>", true,
         "invalid class name"},
        // The longest name that fits is taken, and then not found among the
        // registered classes.
        {"<h clsid=\"1\" clsnm=\"" + longestName + "\" trklvl=\"1\" version=\"0\" objid=\"0\"/>", true,
         "unregistered class"},
    };
    for (const Case& c : cases)
    {
        const std::string doc = "<zyn_quillane_archive>" + c.body + "</zyn_quillane_archive>";
        std::string outcome = "ok";
        try
        {
            xml_iarchive ar(std::string_view(doc), 0);
            if (c.pointer)
            {
                zyn::test::Shape* shape = nullptr;
                ar >> make_nvp("h", shape);
                delete shape;
            }
            else
            {
                Holder h;
                ar >> make_nvp("h", h);
                EXPECT_EQ(3, h.x) << c.body;
            }
        }
        catch (const xml_archive_exception& e)
        {
            outcome = "code " + std::to_string(e.xml_code());
        }
        catch (const boost::archive::archive_exception& e)
        {
            outcome = e.code == boost::archive::archive_exception::invalid_class_name   ? "invalid class name"
                      : e.code == boost::archive::archive_exception::unregistered_class ? "unregistered class"
                                                                                         : e.what();
        }
        EXPECT_EQ(c.outcome, outcome) << c.body;
    }

    // Bit 30 reads no attributes at all.
    Holder h;
    xml_iarchive none(std::string_view("<zyn_quillane_archive><h><x>3</x></h></zyn_quillane_archive>"), 0x40000000);
    none >> make_nvp("h", h);
    EXPECT_EQ(3, h.x);
}

TEST(XmlIarchive, SchemaValidation)
{
    const SchemaSet schemas(R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
        <xs:element name="r"><xs:complexType><xs:sequence>
            <xs:element name="a" type="xs:int"/>
        </xs:sequence></xs:complexType></xs:element></xs:schema>)");
    xml_iarchive good(std::string_view("<r><a>5</a></r>"), 0x78000001, &schemas);
    std::istringstream goodStream("<r><a>6</a></r>"), badStream("<r><a>x</a></r>");
    xml_iarchive fromStream(goodStream, 0x78000001, &schemas);
    int a = 0;
    fromStream >> make_nvp("r", a); // the text of r is its descendants' text
    EXPECT_EQ(6, a);
    EXPECT_EQ(4, CodeOf([&] { xml_iarchive ar(badStream, 0x78000001, &schemas); }));
    EXPECT_EQ(4, CodeOf([&] { xml_iarchive ar(std::string_view("<r><b>5</b></r>"), 0x78000001, &schemas); }));
    EXPECT_EQ(4, CodeOf([] { SchemaSet broken("<xs:schema"); }));
}

TEST(XmlIarchive, RoundTripThroughBothLayouts)
{
    for (ArchiveFlags flags : {0x00000000u, 0x80000000u, 0x10000001u, 0x90000000u, 0x20000000u})
    {
        const zyn::test::Sample written = zyn::test::MakeSample();
        const std::string doc = zyn::test::WriteXml(flags, [&](xml_oarchive& ar) { ar << make_nvp("sample", written); });
        std::istringstream in(doc);
        xml_iarchive ar(in, flags);
        zyn::test::Sample read;
        ar >> make_nvp("sample", read);
        SCOPED_TRACE(doc);
        zyn::test::ExpectSameSample(written, read);
    }
}


namespace
{
struct Inner
{
    double d = 0;
    std::string s;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& make_nvp("d", d);
        ar& make_nvp("s", s);
    }
};

struct Outer
{
    int n = 0;
    std::vector<Inner> inners;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& make_nvp("n", n);
        ar& make_nvp("inners", inners);
    }
};
} // namespace

TEST(XmlIarchive, ReadsDocumentsOfBoostsOwnXmlArchive)
{
    Outer written;
    written.n = -3;
    written.inners = {{1.5, "one"}, {-2.25, " two "}};
    std::ostringstream out;
    {
        boost::archive::xml_oarchive boostArchive(out);
        boostArchive << make_nvp("outer", written);
    }
    std::istringstream in(out.str());
    xml_iarchive ar(in, 0x80000000);
    Outer read;
    ar >> make_nvp("outer", read);
    EXPECT_EQ(-3, read.n);
    ASSERT_EQ(2u, read.inners.size()) << out.str();
    EXPECT_EQ(-2.25, read.inners[1].d);
    EXPECT_EQ(" two ", read.inners[1].s);
}

TEST(XmlIarchive, CollectionCountsBeyondTheDocumentAreRefused)
{
    // The loader reserves room for the count before it reads one item.
    for (const char* count : {"4000000000", "40"})
    {
        const std::string doc = std::string("<zyn_quillane_archive><v clsid=\"0\" trklvl=\"0\" version=\"0\"><count>") +
                                count + "</count><item_version>0</item_version><item>1</item></v></zyn_quillane_archive>";
        std::vector<int> v;
        int code = -1;
        try
        {
            xml_iarchive ar(std::string_view(doc), 0);
            ar >> make_nvp("v", v);
        }
        catch (const xml_archive_exception& e)
        {
            code = e.xml_code();
        }
        EXPECT_EQ(4, code) << count;
    }
}
