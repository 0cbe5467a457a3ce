#include "ArchiveTestSupport.h"

#include "persist/archive/ArchiveExports.h"
#include "persist/archive/ValueSerialization.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zyn::archive;
using boost::serialization::make_nvp;

TEST(ValueArchive, WritesOneValueElementPerKind)
{
    RegisterArchiveExports();
    struct Case
    {
        Value value;
        const char* text;
    } cases[] = {
        {Value(7u), "7"},
        {Value(-7), "-7"},
        {Value("a<b"), "a&lt;b"},
        {Value(std::string("xyz")), "xyz"},
        {Value(0.1), "0.10000000000000001"},
        {Value(-0.0), "0"},
        {Value(std::numeric_limits<double>::infinity()), "+INF"},
        {Value(true), "1"},
        {Value(false), "0"},
    };
    for (const Case& c : cases)
    {
        const std::string doc = zyn::test::NormaliseXml(
            zyn::test::WriteXml(0x78000007, [&](xml_oarchive& ar) { ar << make_nvp("Field", c.value); }));
        EXPECT_EQ(std::string("<Field><Value>") + c.text + "</Value></Field>", doc);

        // Read back it is the String of that text.
        xml_iarchive in(std::string_view(doc), 0x78000007);
        Value read(5);
        in >> make_nvp("Field", read);
        EXPECT_EQ(Value::Type::String, read.GetType()) << c.text;
        EXPECT_EQ(CString(c.value.SaveText()), static_cast<CString>(read)) << c.text;
    }
}

TEST(ValueArchive, AbsentValueElementReadsAsEmptyString)
{
    xml_iarchive in(std::string_view("<Field></Field>"), 0x78000007);
    Value read(5);
    in >> make_nvp("Field", read);
    EXPECT_EQ(Value::Type::String, read.GetType());
    EXPECT_EQ(CString(""), static_cast<CString>(read));
}

TEST(ValueArchive, FloatKeepsItsValue)
{
    const Value written(0.1f);
    const std::string doc =
        zyn::test::WriteXml(0x78000007, [&](xml_oarchive& ar) { ar << make_nvp("Field", written); });
    xml_iarchive in(std::string_view(doc), 0x78000007);
    Value read;
    in >> make_nvp("Field", read);
    EXPECT_EQ(0.1f, static_cast<float>(read));
}
