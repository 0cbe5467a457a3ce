// ".projectorsettings": the panel's "pc" fields in the stored-list form, byte
// for byte as the sample file holds them.
#include "projector/ProjectorShell.h"

#include <fstream>
#include <iterator>

namespace
{
using namespace zyn::test;

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class ProjectorSettingsFileTest : public testing::Test
{
protected:
    ProjectorSettingsFileTest() { FieldList::DeleteInstance(); }
    ~ProjectorSettingsFileTest() override { FieldList::DeleteInstance(); }

    // The sample's six fields, in the order a panel makes them, among others.
    static void SampleFields()
    {
        FieldList& fields = FieldList::GetInstance();
        fields.SetValue("_Source", Value("pc_power"));
        fields.SetValue("pc_power", Value(1));
        fields.SetValue("pc_mute", Value(0));
        fields.SetValue("pc_input", Value(2));
        fields.SetValue("Other", Value(7));
        fields.SetValue("pc_brightness", Value(200));
        fields.SetValue("pc_gamma", Value(250u));
        fields.SetValue("pc_name", Value("LOBBY"));
    }

    struct Application
    {
        Application() { EnsureApplication(); }
    } application;
    TempProfile profile;
    TempDir dir;
    ScriptedMessageBox boxes;
    ProjrCtrlView view; // without a document: only the files are asked of it
    std::string sample = SourceFile("samples/demo.projectorsettings");
};

TEST_F(ProjectorSettingsFileTest, SavingWritesTheSampleBytes)
{
    SampleFields();
    const std::string path = (dir / "saved.projectorsettings").string();
    ASSERT_TRUE(view.SaveSettings(path.c_str()));
    const std::string expected = ReadAll(sample);
    ASSERT_EQ(expected.size(), 163u);
    EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(ProjectorSettingsFileTest, RestoringSetsEachFieldWithItsKind)
{
    FieldList::GetInstance().SetValue("pc_power", Value(0));
    FieldList::GetInstance().SetValue("pc_other", Value(5));
    ASSERT_TRUE(view.RestoreSettings(sample.c_str()));
    FieldList& fields = FieldList::GetInstance();
    EXPECT_EQ(fields.Find("pc_power")->GetValue().GetType(), Value::Type::Int);
    EXPECT_EQ(static_cast<int>(fields.Find("pc_power")->GetValue()), 1);
    EXPECT_EQ(static_cast<int>(fields.Find("pc_input")->GetValue()), 2);
    EXPECT_EQ(fields.Find("pc_gamma")->GetValue().GetType(), Value::Type::Unsigned);
    EXPECT_EQ(static_cast<unsigned int>(fields.Find("pc_gamma")->GetValue()), 250u);
    EXPECT_EQ(CString(fields.Find("pc_name")->GetValue()).str(), "LOBBY");
    EXPECT_EQ(static_cast<int>(fields.Find("pc_other")->GetValue()), 5) << "not in the file: kept";
}

TEST_F(ProjectorSettingsFileTest, ACountLargerThanTheRecordsLoadsWhatIsThere)
{
    std::string bytes = ReadAll(sample);
    bytes[4] = 8; // promises eight records, holds six
    const std::string path = (dir / "short.projectorsettings").string();
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_TRUE(view.RestoreSettings(path.c_str()));
    EXPECT_EQ(CString(FieldList::GetInstance().Find("pc_name")->GetValue()).str(), "LOBBY");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ProjectorSettingsFileTest, ALengthBeyondTheFileEndsTheLoadWithoutReadingIt)
{
    std::string bytes = ReadAll(sample);
    bytes.resize(bytes.size() - 6);                          // the name's "05 LOBBY"
    bytes += std::string("\xFF\xFF\xFF\xF0\xFF\xFF\x7F", 7); // a text of 2 GiB
    const std::string path = (dir / "bad.projectorsettings").string();
    std::ofstream(path, std::ios::binary) << bytes;
    FieldList::GetInstance().SetValue("pc_name", Value("KEPT"));
    ASSERT_TRUE(view.RestoreSettings(path.c_str()));
    EXPECT_EQ(static_cast<int>(FieldList::GetInstance().Find("pc_brightness")->GetValue()), 200)
        << "the records before it are read";
    EXPECT_EQ(CString(FieldList::GetInstance().Find("pc_name")->GetValue()).str(), "KEPT");
}
} // namespace
