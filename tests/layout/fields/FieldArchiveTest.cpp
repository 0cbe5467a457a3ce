#include "layout/fields/FieldArchive.h"

#include "layout/fields/Field.h"
#include "layout/fields/FieldList.h"
#include "persist/archive/CArchive.h"
#include "support/TempDir.h"
#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using zyn::test::Describe;

// Bytes written as hex pairs with "quoted" text between them, blanks ignored:
// Hex("03 'abc'") is 03 61 62 63.
std::string Hex(const char* text)
{
    std::string out;
    for (const char* p = text; *p;)
    {
        if (*p == ' ' || *p == '\n')
        {
            ++p;
        }
        else if (*p == '\'')
        {
            for (++p; *p && *p != '\''; ++p)
                out += *p;
            if (*p)
                ++p;
        }
        else
        {
            auto digit = [](char ch) { return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10; };
            out += static_cast<char>(digit(p[0]) * 16 + digit(p[1]));
            p += 2;
        }
    }
    return out;
}

std::string ToHex(const std::string& bytes)
{
    std::string out;
    static const char kDigits[] = "0123456789abcdef";
    for (const char ch : bytes)
    {
        if (!out.empty())
            out += ' ';
        out += kDigits[static_cast<unsigned char>(ch) >> 4];
        out += kDigits[static_cast<unsigned char>(ch) & 15];
    }
    return out;
}

std::string Store(const std::function<void(CArchive&)>& write)
{
    std::ostringstream out;
    {
        CArchive archive(out, "mem.projectorsettings");
        write(archive);
        archive.Flush();
    }
    return out.str();
}

Value LoadValue(const std::string& bytes)
{
    std::istringstream in(bytes);
    CArchive archive(in, "mem.projectorsettings");
    Value value;
    archive >> value;
    return value;
}

// The cause of the CArchiveException that loading raises, or none.
std::optional<int> LoadValueFailure(const std::string& bytes)
{
    try
    {
        LoadValue(bytes);
    }
    catch (const CArchiveException& error)
    {
        return error.m_cause;
    }
    return std::nullopt;
}

// One field of each kind, in creation order, plus one that a "pc" save
// leaves out.
const char* const kGolden = R"(
    01 00 00 00  07 00 00 00
    01 00 00 00 0a 'pcUnsigned'  04 00 00 00 01 00 00 00 fa 00 00 00
    01 00 00 00 05 'PCint'       04 00 00 00 02 00 00 00 fe ff ff ff
    01 00 00 00 08 'pcString'    04 00 00 00 03 00 00 00 05 'LOBBY'
    01 00 00 00 06 'pcData'      04 00 00 00 04 00 00 00 03 00 00 00 01 00 ff
    01 00 00 00 07 'pcFloat'     04 00 00 00 05 00 00 00 00 00 c0 3f
    01 00 00 00 08 'pcDouble'    04 00 00 00 06 00 00 00 00 00 00 00 00 00 04 c0
    01 00 00 00 06 'pcBool'      04 00 00 00 07 00 00 00 01
)";

void FillOneOfEachKind(FieldList& list)
{
    list.SetValue("pcUnsigned", Value(250u));
    list.SetValue("_Source", Value("pc_power"));
    list.SetValue("PCint", Value(-2));
    list.SetValue("pcString", Value("LOBBY"));
    list.SetValue("pcData", Value(std::string("\x01\x00\xff", 3)));
    list.SetValue("pcFloat", Value(1.5f));
    list.SetValue("pcDouble", Value(-2.5));
    list.SetValue("pcBool", Value(true));
}

TEST(SettingsFile, GoldenBytesOfOneFieldOfEachKind)
{
    FieldList written;
    FillOneOfEachKind(written);
    const std::string bytes = Store([&](CArchive& archive) { written.Serialize(archive, "pc"); });
    EXPECT_EQ(ToHex(bytes), ToHex(Hex(kGolden)));

    FieldList read;
    std::istringstream in(bytes);
    CArchive archive(in, "mem.projectorsettings");
    read.Serialize(archive);
    EXPECT_EQ(read.GetCount(), 7u);
    EXPECT_EQ(read.Find("_Source"), nullptr);
    for (const char* name : {"pcUnsigned", "pcInt", "pcString", "pcData", "pcFloat", "pcDouble", "pcBool"})
    {
        ASSERT_NE(read.Find(name), nullptr) << name;
        EXPECT_TRUE(read.Find(name)->HasValue()) << name;
        EXPECT_EQ(Describe(read.Find(name)->GetValue()), Describe(written.Find(name)->GetValue())) << name;
    }
}

TEST(SettingsFile, SavingSelectsByPrefixLoadingTakesEverything)
{
    FieldList written;
    for (const char* name : {"pcBrightness", "_Source", "PCcontrast", "p", "xpc"})
        written.SetValue(name, Value(1));
    const std::string pcOnly = Store([&](CArchive& archive) { written.Serialize(archive, "pc"); });
    EXPECT_EQ(ToHex(pcOnly), ToHex(Hex("01 00 00 00 02 00 00 00"
                                       "01 00 00 00 0c 'pcBrightness' 04 00 00 00 02 00 00 00 01 00 00 00"
                                       "01 00 00 00 0a 'PCcontrast'   04 00 00 00 02 00 00 00 01 00 00 00")));

    const std::string everything = Store([&](CArchive& archive) { written.Serialize(archive, nullptr); });
    EXPECT_EQ(everything.substr(0, 8), Hex("01 00 00 00 05 00 00 00"));
    EXPECT_EQ(everything, Store([&](CArchive& archive) { written.Serialize(archive, ""); }));

    // The prefix given to a load does not filter the file.
    FieldList read;
    std::istringstream in(everything);
    CArchive archive(in);
    read.Serialize(archive, "pc");
    EXPECT_EQ(read.GetCount(), 5u);
    EXPECT_NE(read.Find("_source"), nullptr);
}

TEST(SettingsFile, ValueWrittenForms)
{
    Value absentText("x");
    absentText.Clear();
    Value absentBlock(std::string("x"));
    absentBlock.Clear();
    Value strange;
    strange.SetTag(9);
    struct Case
    {
        const char* what;
        Value value;
        const char* bytes;
    };
    const std::vector<Case> cases = {
        {"empty text", Value(""), "04 00 00 00 03 00 00 00 00"},
        {"absent text", absentText, "04 00 00 00 03 00 00 00 00"},
        {"empty block", Value(std::string()), "04 00 00 00 04 00 00 00 00 00 00 00"},
        {"absent block", absentBlock, "04 00 00 00 04 00 00 00 00 00 00 00"},
        {"Bool false", Value(false), "04 00 00 00 07 00 00 00 00"},
        {"Unsigned max", Value(4294967295u), "04 00 00 00 01 00 00 00 ff ff ff ff"},
        {"unknown kind: no payload", strange, "04 00 00 00 09 00 00 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToHex(Store([&](CArchive& archive) { archive << c.value; })), ToHex(Hex(c.bytes)))
            << c.what;
}

TEST(SettingsFile, LongNamesAndTheUtf16Form)
{
    const CString longName = CString('n', 300);
    FieldList written;
    written.SetValue(longName, Value(1));
    const std::string bytes = Store([&](CArchive& archive) { written.Serialize(archive); });
    EXPECT_EQ(ToHex(bytes.substr(8, 7)), "01 00 00 00 ff 2c 01");

    FieldList read;
    {
        std::istringstream in(bytes);
        CArchive archive(in);
        read.Serialize(archive);
    }
    EXPECT_NE(read.Find(longName), nullptr);

    // A record whose name and text were written in the wide string form.
    const std::string wide = Hex("01 00 00 00 01 00 00 00"
                                 "01 00 00 00 ff fe ff 04 'p' 00 'c' 00 '_' 00 'w' 00"
                                 "04 00 00 00 03 00 00 00 ff fe ff 02 'o' 00 'k' 00");
    std::istringstream in(wide);
    CArchive archive(in);
    read.Serialize(archive);
    ASSERT_NE(read.Find("PC_W"), nullptr);
    EXPECT_EQ(Describe(read.Find("pc_w")->GetValue()), Describe(Value("ok")));
}

TEST(SettingsFile, ValueVersionsAndKindsRead)
{
    struct Case
    {
        const char* what;
        const char* bytes;
        Value value;
    };
    const std::vector<Case> cases = {
        {"version 1 Unsigned takes the number", "01 00 00 00 2a 00 00 00 03 'abc' 01 00 00 00", Value(42u)},
        {"version 1 String takes the text", "01 00 00 00 2a 00 00 00 03 'abc' 03 00 00 00", Value("abc")},
        {"version 1 negative number", "01 00 00 00 ff ff ff ff 00 01 00 00 00", Value(4294967295u)},
        {"version 2 Int", "02 00 00 00 02 00 00 00 fb ff ff ff", Value(-5)},
        {"version 2 Data", "02 00 00 00 04 00 00 00 02 00 00 00 'hi'", Value(std::string("hi"))},
        {"version 3 String", "03 00 00 00 03 00 00 00 02 'hi'", Value("hi")},
        {"version 4 Bool, any non-zero byte", "04 00 00 00 07 00 00 00 02", Value(true)},
        {"version 4 Float", "04 00 00 00 05 00 00 00 00 00 20 c0", Value(-2.5f)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(LoadValue(Hex(c.bytes))), Describe(c.value)) << c.what;

    // A count of zero or below reads as an absent block.
    for (const char* bytes : {"04 00 00 00 04 00 00 00 00 00 00 00", "04 00 00 00 04 00 00 00 fb ff ff ff"})
    {
        const Value value = LoadValue(Hex(bytes));
        EXPECT_TRUE(value.IsType(Value::Type::Data)) << bytes;
        EXPECT_EQ(value.RawData(), nullptr) << bytes;
    }
}

TEST(SettingsFile, RefusedVersionsAndKindsNameTheFile)
{
    struct Case
    {
        const char* what;
        const char* bytes;
    };
    const std::vector<Case> cases = {
        {"version 0", "00 00 00 00 01 00 00 00 00 00 00 00"},
        {"version 5", "05 00 00 00 01 00 00 00 00 00 00 00"},
        {"version -1", "ff ff ff ff 01 00 00 00 00 00 00 00"},
        {"version 1 Int", "01 00 00 00 2a 00 00 00 00 02 00 00 00"},
        {"version 1 Data", "01 00 00 00 2a 00 00 00 00 04 00 00 00"},
        {"version 2 Float", "02 00 00 00 05 00 00 00 00 00 00 00"},
        {"version 3 Bool", "03 00 00 00 07 00 00 00 01"},
        {"version 4 kind 0", "04 00 00 00 00 00 00 00 00 00 00 00"},
        {"version 4 kind 8", "04 00 00 00 08 00 00 00 00 00 00 00"},
    };
    zyn::test::TempDir dir;
    for (const auto& c : cases)
    {
        // Hand-made settings files: one record whose value is refused.
        const std::filesystem::path file = dir / "refused.projectorsettings";
        {
            std::ofstream out(file, std::ios::binary);
            out << Hex("01 00 00 00 01 00 00 00 01 00 00 00 05 'pc_ok'") << Hex(c.bytes);
        }
        FieldList list;
        std::ifstream in(file, std::ios::binary);
        CArchive archive(in, CString(file.string()));
        try
        {
            list.Serialize(archive);
            ADD_FAILURE() << c.what << ": no exception";
        }
        catch (const CArchiveException& error)
        {
            EXPECT_EQ(error.m_cause, CArchiveException::badSchema) << c.what;
            EXPECT_EQ(error.m_strFileName, CString(file.string())) << c.what;
        }
        EXPECT_EQ(list.Find("pc_ok"), nullptr) << c.what;
    }
}

TEST(SettingsFile, ShortFilesStopQuietly)
{
    const std::string first = "01 00 00 00 04 'pc_a' 04 00 00 00 02 00 00 00 01 00 00 00";
    const std::string second = "01 00 00 00 04 'pc_b' 04 00 00 00 02 00 00 00 02 00 00 00";
    struct Case
    {
        const char* what;
        std::string bytes;
        std::size_t loaded;
    };
    const std::vector<Case> cases = {
        {"count 8, two records", Hex(("01 00 00 00 08 00 00 00" + first + second).c_str()), 2},
        {"cut inside the second record",
         Hex(("01 00 00 00 02 00 00 00" + first + "01 00 00 00 04 'pc_b' 04").c_str()), 1},
        {"a block longer than the file",
         Hex(("01 00 00 00 02 00 00 00" + first +
              "01 00 00 00 04 'pc_b' 04 00 00 00 04 00 00 00 ff ff ff 7f 00")
                 .c_str()),
         1},
        {"count 0 with records after it", Hex(("01 00 00 00 00 00 00 00" + first).c_str()), 0},
    };
    for (const auto& c : cases)
    {
        FieldList list;
        std::istringstream in(c.bytes);
        CArchive archive(in);
        EXPECT_NO_THROW(list.Serialize(archive)) << c.what;
        EXPECT_EQ(list.GetCount(), c.loaded) << c.what;
        if (c.loaded >= 1)
        {
            EXPECT_EQ(Describe(list.Find("pc_a")->GetValue()), Describe(Value(1))) << c.what;
        }
    }
}

TEST(SettingsFile, EveryCutKeepsTheWholeRecordsBeforeIt)
{
    // A file cut at any byte: inside the header the load fails with
    // endOfFile; anywhere after it, the complete records before the cut are
    // loaded with their values and the rest is dropped without an error (a
    // cut inside a length prefix, a Data count or a text is no bad format).
    FieldList written;
    FillOneOfEachKind(written);
    const std::string bytes = Store([&](CArchive& archive) { written.Serialize(archive, "pc"); });
    const std::vector<const char*> names = {"pcUnsigned", "PCint", "pcString", "pcData",
                                            "pcFloat",    "pcDouble", "pcBool"};
    std::vector<std::size_t> recordEnds;
    std::size_t end = 8;
    for (const char* name : names)
    {
        Field* const field = written.Find(name);
        end += Store([&](CArchive& archive) { archive << field; }).size();
        recordEnds.push_back(end);
    }
    ASSERT_EQ(end, bytes.size());

    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        FieldList read;
        std::istringstream in(bytes.substr(0, cut));
        CArchive archive(in);
        if (cut < 8)
        {
            EXPECT_EQ(std::optional<int>(CArchiveException::endOfFile), [&]() -> std::optional<int> {
                try
                {
                    read.Serialize(archive);
                }
                catch (const CArchiveException& error)
                {
                    return error.m_cause;
                }
                return std::nullopt;
            }());
            continue;
        }
        ASSERT_NO_THROW(read.Serialize(archive));
        std::size_t whole = 0;
        while (whole < recordEnds.size() && recordEnds[whole] <= cut)
            ++whole;
        ASSERT_EQ(read.GetCount(), whole);
        for (std::size_t i = 0; i < whole; ++i)
            EXPECT_EQ(Describe(read.Find(names[i])->GetValue()), Describe(written.Find(names[i])->GetValue()));
    }
}

TEST(SettingsFile, ABlockLongerThanTheDataIsRefusedBeforeAllocating)
{
    // 2 GiB promised with two bytes present, and a 64 KiB text with two:
    // both refused as the end of the data before anything is allocated.
    EXPECT_EQ(LoadValueFailure(Hex("04 00 00 00 04 00 00 00 ff ff ff 7f 01 02")),
              CArchiveException::endOfFile);
    EXPECT_EQ(LoadValueFailure(Hex("04 00 00 00 03 00 00 00 ff ff ff 00 00 01 00 'ab'")),
              CArchiveException::endOfFile);
}

TEST(SettingsFile, FieldRecordOperatorsUseTheProcessWideList)
{
    FieldList::DeleteInstance();
    FieldList::GetInstance().SetValue("pc_existing", Value("1"));
    const std::string bytes = Hex("01 00 00 00 0b 'PC_EXISTING' 04 00 00 00 02 00 00 00 01 00 00 00"
                                  "07 00 00 00 06 'pc_new' 04 00 00 00 07 00 00 00 01");
    std::istringstream in(bytes);
    CArchive archive(in);
    Field* existing = nullptr;
    Field* created = nullptr;
    archive >> existing >> created;
    EXPECT_EQ(existing, FieldList::GetInstance().Find("pc_existing"));
    // Set through Field::SetValue: Int 1 equals the String "1", which stays.
    EXPECT_EQ(Describe(existing->GetValue()), Describe(Value("1")));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created, FieldList::GetInstance().Find("PC_NEW"));
    EXPECT_EQ(Describe(created->GetValue()), Describe(Value(true)));

    // Written back: version 1, name, value.
    const std::string written = Store([&](CArchive& out) { out << created; });
    EXPECT_EQ(ToHex(written), ToHex(Hex("01 00 00 00 06 'pc_new' 04 00 00 00 07 00 00 00 01")));
    FieldList::DeleteInstance();
}
} // namespace
