#include "projector/FunctionTestSupport.h"

#include "app/tools/QVTool.h"
#include "project/IProjectHost.h"
#include "project/QVProject.h"
#include "projector/functions/FieldFunctions.h"
#include "projector/functions/TellarqInterface.h"
#include "projector/functions/UmbrixTables.h"
#include "support/TempDir.h"
#include "values/ValueTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{
using zyn::test::Bytes;
using zyn::test::Describe;
using zyn::test::TempDir;
using zyn::test::WriteText;

// The 16-bit little-endian entries of a table the function returned.
std::vector<int> Entries(const Value& table)
{
    const std::string bytes = table;
    std::vector<int> entries;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        entries.push_back(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                     << 8);
    return entries;
}

class UmbrixTest : public zyn::test::FunctionTest
{
protected:
    std::string Curve(const std::string& text)
    {
        return WriteText(folder / ("curve" + std::to_string(++files) + ".txt"), text);
    }
    std::vector<int> Table(const std::string& file, int table, const char* chip = nullptr)
    {
        std::vector<Value> arguments{Value(file.c_str()), Value(table)};
        if (chip)
            arguments.emplace_back(chip);
        const Value result = Call("CalcUmbrixLUT", arguments);
        EXPECT_TRUE(result.IsType(Value::Type::Data));
        return Entries(result);
    }

    TempDir folder;
    int files = 0;
};

TEST_F(UmbrixTest, RisingCurveInverseAndGainTables)
{
    // Levels equal the values here (top 31), one level per index up to 31.
    const std::string file = Curve("0 0.0\n31 31.0\n");
    std::vector<int> inverse = Table(file, 0);
    ASSERT_EQ(inverse.size(), 32u);
    for (int v = 0; v < 32; ++v)
        EXPECT_EQ(inverse[static_cast<std::size_t>(v)], v) << "T[" << v << "]";

    const std::vector<int> gain = Table(file, 1);
    ASSERT_EQ(gain.size(), 256u);
    EXPECT_EQ(gain[0], 0);      // level 0: infinite gain
    EXPECT_EQ(gain[1], 3192);   // gain 31: E 24, M 120
    EXPECT_EQ(gain[16], 2680);  // gain 1.9375: E 20, M 120
    EXPECT_EQ(gain[31], 2560);  // gain 1: E 20, M 0
    EXPECT_EQ(gain[255], 2560); // above the last entry the level stays
}

TEST_F(UmbrixTest, GainEncodingsOfTheChips)
{
    const std::string file = Curve("0 0\n31 31\n");
    const std::vector<int> rzt8588 = Table(file, 1, "RZT8588");
    EXPECT_EQ(rzt8588[0], 0);
    EXPECT_EQ(rzt8588[1], 8192);  // 31 * 2048 capped
    EXPECT_EQ(rzt8588[16], 3968); // 1.9375 * 2048
    EXPECT_EQ(rzt8588[31], 2048);
    const std::vector<int> rzt3555 = Table(file, 1, "rzt3555");
    EXPECT_EQ(rzt3555[1], 1024); // 31 * 128 capped
    EXPECT_EQ(rzt3555[16], 248);
    EXPECT_EQ(rzt3555[31], 128);
    // Any other chip uses the exponent/mantissa code.
    EXPECT_EQ(Table(file, 1, "KQZ7975")[31], 2560);
}

TEST_F(UmbrixTest, FallingCurveWalksDownTheIndices)
{
    const std::vector<int> inverse = Table(Curve("0 62\n31 0\n"), 0);
    for (int v = 0; v < 32; ++v)
        EXPECT_EQ(inverse[static_cast<std::size_t>(v)], 31 - v) << "T[" << v << "]";
    const std::vector<int> gain = Table(Curve("0 62\n31 0\n"), 1);
    EXPECT_EQ(gain[0], 2560);
    EXPECT_EQ(gain[40], 0); // the last level (0) holds to 255
}

TEST_F(UmbrixTest, LevelsBelowTheCurveTakeTheNextEntryUp)
{
    // Top 20 -> levels 15.5 .. 31: nothing reaches levels 0 to 14 on its own.
    const std::vector<int> inverse = Table(Curve("  0 10\n\t100   20.0  \n"), 0);
    for (int v = 0; v <= 15; ++v)
        EXPECT_EQ(inverse[static_cast<std::size_t>(v)], 0) << "T[" << v << "]";
    EXPECT_EQ(inverse[16], 4);
    EXPECT_EQ(inverse[31], 100);
}

TEST_F(UmbrixTest, ReadingStopsAtTheFirstIncompletePair)
{
    EXPECT_EQ(Table(Curve("0 0\n31 31\n# notes after the curve\n40 50\n"), 0)[31], 31);
    EXPECT_EQ(Table(Curve("0 0 31 31 32"), 0)[31], 31);
}

TEST_F(UmbrixTest, Refusals)
{
    std::string curve257;
    for (int i = 0; i < 257; ++i)
        curve257 += std::to_string(i % 256) + " 1\n";
    struct Case
    {
        std::string text;
        int table;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"10 1\n5 2\n", 0, "CalcUmbrixLUT: Entries must be in ascending order"},
        {"0 1\n0 2\n", 1, "CalcUmbrixLUT: Entries must be in ascending order"},
        {"0 1\n5 3\n9 2\n20 4\n", 0, "CalcUmbrixLUT: Entries must be in ascending order"},
        {"0 4\n5 2\n9 3\n20 1\n", 0, "CalcUmbrixLUT: Entries must be in ascending order"},
        // The file is read and checked before the table number.
        {"10 1\n5 2\n", 2, "CalcUmbrixLUT: Entries must be in ascending order"},
        {"0 0\n31 31\n", 2, "CalcUmbrixLUT: invalid LUT index"},
        {"0 0\n31 31\n", -1, "CalcUmbrixLUT: invalid LUT index"},
        {"", 0, "CalcUmbrixLUT: fewer than 2 entries in file: "},
        {"5 1\n", 0, "CalcUmbrixLUT: fewer than 2 entries in file: "},
        {curve257, 0, "CalcUmbrixLUT: more than 256 entries in file: "},
        {"0 1\n256 2\n", 0, "CalcUmbrixLUT: index 256 outside 0-255 in file: "},
        {"-1 1\n10 2\n", 0, "CalcUmbrixLUT: index -1 outside 0-255 in file: "},
        {"0 -1\n10 2\n", 0, "CalcUmbrixLUT: value out of range in file: "},
        {"0 1\n10 1e39\n", 0, "CalcUmbrixLUT: value out of range in file: "},
        {"0 0\n10 0\n", 1, "CalcUmbrixLUT: the curve never rises above 0"},
    };
    for (const Case& c : cases)
    {
        const std::string file = Curve(c.text);
        std::string expected = c.error;
        if (expected.ends_with(": "))
            expected += file;
        EXPECT_EQ(ErrorOf("CalcUmbrixLUT", {Value(file.c_str()), Value(c.table)}), expected) << c.text;
    }
    EXPECT_EQ(ErrorOf("CalcUmbrixLUT", {Value(""), Value(0)}), "CalcUmbrixLUT: Can't open file: ");
    const std::string missing = (folder / "missing.txt").string();
    EXPECT_EQ(ErrorOf("CalcUmbrixLUT", {Value(missing.c_str()), Value(0)}),
              "CalcUmbrixLUT: Can't open file: " + missing);
}

TEST(UmbrixGainCode, ExponentAndMantissa)
{
    struct Case
    {
        double gain;
        int code;
    };
    const std::vector<Case> cases = {
        {1.0, 20 * 128},
        {310.0, 28 * 128 + 27},
        {1.5, 20 * 128 + 64},
        {1.999, 21 * 128},      // past 2 - 1/256 it rounds into the next exponent
        {1.99, 20 * 128 + 127}, // below that the mantissa is capped
        {0.5, 19 * 128},
        {4096.0, 31 * 128 + 127}, // E 32 and beyond saturate
        {1.0 / 2097152.0, 0},     // E -1: too small
        {0.0, 0},
        {-3.0, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UmbrixTables::EncodeGain(c.gain), c.code) << c.gain;
}

class BatchBytesTest : public zyn::test::FunctionTest
{
protected:
    Value Convert(const std::string& text, Value maximum = Value(1024))
    {
        const std::string file = WriteText(folder / "lines.bf", text);
        return Call("ConvertBatchFileToBinaryData", {Value(file.c_str()), maximum});
    }
    std::string ConvertError(const std::string& text, Value maximum = Value(1024))
    {
        const std::string file = WriteText(folder / "lines.bf", text);
        return ErrorOf("ConvertBatchFileToBinaryData", {Value(file.c_str()), maximum});
    }

    TempDir folder;
};

TEST_F(BatchBytesTest, WriteLinesOnly)
{
    struct Case
    {
        std::string text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"w 36 01 02\n# a comment\nw 0x36 0x03\n", Bytes({1, 2, 3})},
        // Only a lower-case "w" marks a write line here.
        {"W 36 01\nwrite 36 02\nr 37 1\nsr 36 20 0 1\n", ""},
        {"", ""},
        {"  w 36 04  \r\nw 36 05\r\n", Bytes({4, 5})},
        {"w\t36 06\n", ""},                          // a tab does not end the word
        {"w 36 1ff 2 zz 03\n", Bytes({0xFF, 0x02})}, // the line ends at "zz"
        {"w 36 0a # 0b\n", Bytes({0x0A})},
        {"w 36 12ab 0Xcd\n", Bytes({0xAB, 0xCD})}, // low 8 bits of each number
        {"w 36\t07 08\n", Bytes({0x08})},          // "36\t07" is one item
        {"w 36 09 -1\n", Bytes({0x09, 0xFF})},
        {"w 36 01 02", Bytes({1, 2})}, // no line end after the last line
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(Convert(c.text)), Describe(Value(c.bytes))) << c.text;
}

TEST_F(BatchBytesTest, MaximumAndLongLines)
{
    EXPECT_EQ(Describe(Convert("w 36 01 02 03\n", Value(3))), Describe(Value(Bytes({1, 2, 3}))));
    EXPECT_EQ(ConvertError("w 36 01 02 03\n", Value(2)),
              "ConvertBatchFileToBinaryData: file contents exceeds maximum supported bytes of data");
    // -1 compares as the largest unsigned number.
    EXPECT_EQ(Describe(Convert("w 36 01 02 03\n", Value(-1))), Describe(Value(Bytes({1, 2, 3}))));

    // A line beyond 65534 characters: a comment is skipped whole, never read
    // as pieces; a write line is refused rather than cut inside its data.
    const std::string longComment = "# " + std::string(70000, 'w') + " 36 01\n";
    EXPECT_EQ(Describe(Convert(longComment + "w 36 0c\n")), Describe(Value(Bytes({0x0C}))));
    std::string longWrite = "w 36";
    while (longWrite.size() <= 65534)
        longWrite += " 01";
    const std::string file = WriteText(folder / "long.bf", longWrite + "\n");
    EXPECT_EQ(ErrorOf("ConvertBatchFileToBinaryData", {Value(file.c_str()), Value(-1)}),
              "ConvertBatchFileToBinaryData: line longer than 65534 characters in file: " + file);

    const std::string missing = (folder / "none.bf").string();
    EXPECT_EQ(ErrorOf("ConvertBatchFileToBinaryData", {Value(missing.c_str()), Value(1)}),
              "ConvertBatchFileToBinaryData: Can't open file: " + missing);
}

// ---- KQZ797x ----

// A project whose project-class keys come from a map.
class KeyedProject : public QVProject
{
public:
    void GetProjectclassString(CString& out, const char* key, const CString& defaultValue) const override
    {
        reads.push_back(key);
        const auto found = keys.find(key);
        out = found == keys.end() ? defaultValue : CString(found->second.c_str());
    }
    std::map<std::string, std::string> keys;
    mutable std::vector<std::string> reads;
};

class CountedTable : public ITable
{
public:
    CountedTable(CString file, int& deleted) : m_file(std::move(file)), m_deleted(deleted) {}
    ~CountedTable() override { ++m_deleted; }
    CString GetFileName() const override { return m_file; }

private:
    CString m_file;
    int& m_deleted;
};

class FakeTellarq : public QVTool, public ITellarqInterface2
{
public:
    const CString& GetName() const override { return m_name; }
    void Initialize(unsigned int) override {}
    void SetProject(QVProject*) override {}
    bool ShowTool() override { return false; }
    void CloseTool() override {}
    bool SaveModified() override { return true; }
    bool Save() override { return true; }
    std::vector<CString> GetProjectFileList() override { return {}; }
    std::vector<CString> GetProjectFileList2() override { return {}; }
    void* GetToolInterface(const char* name) override
    {
        if (offerInterface && std::string(name) == kInterfaceName)
            return static_cast<ITellarqInterface2*>(this);
        return nullptr;
    }
    ITable* GetTable(const char* name, int flags) override
    {
        requests.push_back(std::string(name) + "," + std::to_string(flags));
        if (tableFile.empty())
            return nullptr;
        return std::make_unique<CountedTable>(tableFile.c_str(), tablesDeleted).release();
    }

    bool offerInterface = true;
    std::string tableFile;
    std::vector<std::string> requests;
    int tablesDeleted = 0;

private:
    CString m_name{"Tellarq"};
};

class ToolHost : public zyn::IProjectHost
{
public:
    ToolHost() { zyn::SetProjectHost(this); }
    ~ToolHost() override { zyn::SetProjectHost(nullptr); }
    QVTool* FindActiveTool(const CString& name) override
    {
        found.push_back(name.str());
        return tool;
    }
    int SetToolModified(QVTool*, int) override { return 0; }
    int SetToolStatusFlag(QVTool*, int) override { return 0; }
    int IsToolModified(QVTool*) override { return 0; }
    int GetToolStatusFlag(QVTool*) override { return 0; }
    int GetToolSubStatusFlag(QVTool*) override { return 0; }
    void NotifyTools(QVTool*, int) override {}
    int SetToolActive(QVTool*, int) override { return 0; }
    void CloseProjectTools() override {}
    tostream* GetErrorLog() override { return nullptr; }

    QVTool* tool = nullptr;
    std::vector<std::string> found;
};

class Kqz797xTest : public zyn::test::FunctionTest
{
protected:
    Kqz797xTest() { project.SetDirectory(folder.path().string().c_str()); }

    // A table whose first four entries are 0x123, 0x456, -5 and -2047 and
    // whose last two are 2047 and 25; the rest are 0.
    static std::string Table()
    {
        std::string bytes(6144, '\0');
        const unsigned char head[] = {0x12, 0x34, 0x56, 0x80, 0x5F, 0xFF};
        bytes.replace(0, 6, reinterpret_cast<const char*>(head), 6);
        const unsigned char tail[] = {0x7F, 0xF0, 0x19};
        bytes.replace(6141, 3, reinterpret_cast<const char*>(tail), 3);
        return bytes;
    }
    Value Temp(int pwm) { return Call("KQZ797xTempFromPWM", {Value(pwm)}); }

    TempDir folder;
    KeyedProject project;
    FakeTellarq tellarq;
    ToolHost host;
};

TEST_F(Kqz797xTest, PowerChipChoicesFromTheProjectClass)
{
    {
        FieldFunctions::ProjectOverride none(nullptr);
        EXPECT_EQ(Describe(Call("KQZ797xGetWUXType")), Describe(Value("WUX3555,WUX3551,WUX7555,WUX7551")));
        EXPECT_EQ(Describe(Call("KQZ797xGetWUXValues", {Value(9)})), Describe(Value("1,2,3,4")));
    }
    KeyedProject unsaved; // no folder: the keys are not read
    unsaved.keys["projectclass.tellarq.kqz797x.wux_choices"] = "X";
    {
        FieldFunctions::ProjectOverride open(&unsaved);
        EXPECT_EQ(Describe(Call("KQZ797xGetWUXType")), Describe(Value("WUX3555,WUX3551,WUX7555,WUX7551")));
        EXPECT_THAT(unsaved.reads, testing::IsEmpty());
    }
    FieldFunctions::ProjectOverride open(&project);
    EXPECT_EQ(Describe(Call("KQZ797xGetWUXType")), Describe(Value("WUX3555,WUX3551,WUX7555,WUX7551")));
    project.keys["projectclass.tellarq.kqz797x.wux_choices"] = "WUX9000,WUX9001";
    project.keys["projectclass.tellarq.kqz797x.wux_choice_values"] = "7,8";
    // A marker file in the project folder changes nothing.
    WriteText(folder / "Kelmora Only - disable WUX check.txt", "yes\n");
    EXPECT_EQ(Describe(Call("kqz797xgetwuxtype", {Value(1), Value(2)})), Describe(Value("WUX9000,WUX9001")));
    EXPECT_EQ(Describe(Call("KQZ797xGetWUXValues")), Describe(Value("7,8")));
}

TEST_F(Kqz797xTest, EachMissingLinkHasItsMessage)
{
    {
        FieldFunctions::ProjectOverride none(nullptr);
        EXPECT_EQ(ErrorOf("KQZ797xTempFromPWM", {Value(0)}), "KQZ797xTempFromPWM: no project open");
    }
    FieldFunctions::ProjectOverride open(&project);
    EXPECT_EQ(ErrorOf("KQZ797xTempFromPWM", {Value(0)}), "KQZ797xTempFromPWM: can't find Tellarq tool");
    EXPECT_EQ(host.found, (std::vector<std::string>{"Tellarq"}));
    host.tool = &tellarq;
    tellarq.offerInterface = false;
    EXPECT_EQ(ErrorOf("KQZ797xTempFromPWM", {Value(0)}),
              "KQZ797xTempFromPWM: can't find TellarqToolInterface2");
    tellarq.offerInterface = true;
    EXPECT_EQ(ErrorOf("KQZ797xTempFromPWM", {Value(0)}), "KQZ797xTempFromPWM: can't find temperature LUT");
    EXPECT_EQ(tellarq.requests, (std::vector<std::string>{"temp,0"}));
    tellarq.tableFile = "short.lut";
    WriteText(folder / "short.lut", Table().substr(1));
    EXPECT_EQ(ErrorOf("KQZ797xTempFromPWM", {Value(0)}),
              "KQZ797xTempFromPWM: can't read temperature LUT file");
    WriteText(folder / "short.lut", Table() + "x");
    EXPECT_EQ(ErrorOf("KQZ797xTempFromPWM", {Value(0)}),
              "KQZ797xTempFromPWM: can't read temperature LUT file");
    tellarq.tableFile = "absent.lut";
    EXPECT_EQ(ErrorOf("KQZ797xTempFromPWM", {Value(0)}),
              "KQZ797xTempFromPWM: can't read temperature LUT file");
    // Every table object handed out was deleted.
    EXPECT_EQ(tellarq.tablesDeleted, 3);
}

TEST_F(Kqz797xTest, TemperatureTableUnpacking)
{
    FieldFunctions::ProjectOverride open(&project);
    host.tool = &tellarq;
    tellarq.tableFile = "temp.lut";
    WriteText(folder / "temp.lut", Table());
    const std::vector<std::pair<int, int>> cases = {
        {0, 0x123}, {1, 0x456}, {2, -5}, {3, -2047}, {4, 0}, {4094, 2047}, {4095, 25},
    };
    for (const auto& [pwm, temperature] : cases)
        EXPECT_EQ(Describe(Temp(pwm)), Describe(Value(temperature))) << pwm;
    for (const Value& outside : {Value(4096), Value(-1), Value(357913942), Value(0x7FFFFFFF)})
        EXPECT_EQ(ErrorOf("KQZ797xTempFromPWM", {outside}), "KQZ797xTempFromPWM: PWM value out-of-range")
            << Describe(outside);
    EXPECT_EQ(Describe(Call("KQZ797xTempFromPWM", {Value("1")})), Describe(Value(0x456)));
}

TEST_F(Kqz797xTest, TheTableIsCachedByItsPath)
{
    FieldFunctions::ProjectOverride open(&project);
    host.tool = &tellarq;
    tellarq.tableFile = "temp.lut";
    WriteText(folder / "temp.lut", Table());
    EXPECT_EQ(static_cast<int>(Temp(0)), 0x123);
    // The same path reads from the cache, not the changed file.
    WriteText(folder / "temp.lut", std::string(6144, '\0'));
    EXPECT_EQ(static_cast<int>(Temp(0)), 0x123);
    // Another path is read; a failed read leaves nothing cached.
    tellarq.tableFile = "bad.lut";
    WriteText(folder / "bad.lut", "short");
    EXPECT_EQ(ErrorOf("KQZ797xTempFromPWM", {Value(0)}),
              "KQZ797xTempFromPWM: can't read temperature LUT file");
    tellarq.tableFile = "temp.lut";
    EXPECT_EQ(static_cast<int>(Temp(0)), 0);
}
} // namespace
