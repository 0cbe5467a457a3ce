#include "ProjectTestSupport.h"

#include "persist/archive/CArchive.h"
#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_oarchive.h"
#include "platform/QVException.h"
#include "project/QVProject.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <sstream>

using boost::serialization::make_nvp;

namespace
{
// The class library's archived string: a 1-byte length below 255, else FF and
// a 16-bit length below 0xFFFE, else FF FF FF and a 32-bit length.
std::string Str(const std::string& text)
{
    std::string out;
    const std::size_t n = text.size();
    auto le = [&out](std::uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    if (n < 255)
        le(n, 1);
    else if (n < 0xFFFE)
    {
        out += '\xFF';
        le(n, 2);
    }
    else
    {
        out += "\xFF\xFF\xFF";
        le(n, 4);
    }
    return out + text;
}

std::string I32(std::int32_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    return out;
}

// The time placeholder as written: the marker and a 64-bit time 0.
const std::string kTimeZero = std::string("\x0A\x00\x00\x80", 4) + std::string(8, '\0');

std::string Store(QVProject& project)
{
    std::ostringstream out;
    {
        CArchive ar(out, "/p/demo.project");
        project.Serialize(ar);
        ar.Close();
    }
    return out.str();
}

void Load(QVProject& project, const std::string& bytes, const char* path = "/p/demo.project")
{
    std::istringstream in(bytes);
    CArchive ar(in, path);
    project.Serialize(ar);
}

std::string File(const std::string& version, const std::string& projectclass = "a.projectclass",
                 const std::string& time = kTimeZero, bool withLibrary = true)
{
    std::string bytes = Str(version) + Str("/w/") + Str("demo") + Str(projectclass) + I32(1) + time + Str("note");
    if (withLibrary)
        bytes += Str("/lib/");
    return bytes;
}
} // namespace

TEST(ProjectBinaryForm, GoldenBytes)
{
    QVProject project;
    project.SetDirectory("/w/");
    project.SetName("demo");
    project.SetLastLibraryPath("/lib/");
    project.Freeze("c");
    EXPECT_EQ(Store(project), Str("1.0 Release") + Str("/w/") + Str("demo") + Str("") + I32(1) + kTimeZero +
                                  Str("c") + Str("/lib/"));
    EXPECT_EQ(Str("c"), std::string("\x01" "c"));
    EXPECT_EQ(Str("1.0 Release").substr(0, 1), "\x0B");
}

TEST(ProjectBinaryForm, StringLengthPrefixBoundaries)
{
    struct Case
    {
        std::size_t length;
        std::string prefix;
    };
    const Case cases[] = {
        {254, "\xFE"},
        {255, std::string("\xFF\xFF\x00", 3)},
        {0xFFFD, "\xFF\xFD\xFF"},
        {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
    };
    for (const Case& c : cases)
    {
        QVProject project;
        project.Freeze(CString(std::string(c.length, 'x')));
        const std::string bytes = Store(project);
        const std::string head = Str("1.0 Release") + Str("") + Str("") + Str("") + I32(1) + kTimeZero;
        ASSERT_GT(bytes.size(), head.size() + c.prefix.size()) << c.length;
        EXPECT_EQ(bytes.substr(head.size(), c.prefix.size()), c.prefix) << c.length;
        EXPECT_EQ(bytes.size(), head.size() + c.prefix.size() + c.length + 1) << c.length;

        QVProject back;
        Load(back, bytes);
        EXPECT_EQ(back.GetFrozenComment().GetLength(), static_cast<int>(c.length));
    }
}

TEST(ProjectBinaryForm, VersionGates)
{
    const std::string app = "ZYN Quillane(TM) Plen";
    struct Case
    {
        std::string version;
        bool withLibrary;
        const char* error; // null: loads
        const char* library;
    };
    const Case cases[] = {
        {"1.0 Release", true, nullptr, "/lib/"},
        {"1.0", true, nullptr, "/lib/"},
        {"0.6", false, nullptr, ""},
        {"0.9 Beta", false, nullptr, ""},
        {"0.5", true, "an unsupported", nullptr},
        {"abc", true, "an unsupported", nullptr},
        {"", true, "an unsupported", nullptr},
        {"1.01", true, "a newer", nullptr},
        {"2.0 Release", true, "a newer", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        QVProject project;
        project.SetLastLibraryPath("/before/");
        if (!c.error)
        {
            Load(project, File(c.version, "a.projectclass", kTimeZero, c.withLibrary));
            EXPECT_EQ(project.GetDirectory(), CString("/w/"));
            EXPECT_EQ(project.GetName(), CString("demo"));
            EXPECT_EQ(project.GetPath(), CString("/w/demo.project"));
            EXPECT_EQ(project.GetProjectclass(), CString("a.projectclass"));
            EXPECT_EQ(project.IsFrozen(), 1);
            EXPECT_EQ(project.GetFrozenComment(), CString("note"));
            EXPECT_EQ(project.GetLastLibraryPath(), CString(c.library));
            EXPECT_EQ(project.GetVersionText(), CString(c.version));
            continue;
        }
        try
        {
            Load(project, File(c.version), "/somewhere/old.project");
            ADD_FAILURE() << "loaded";
        }
        catch (const QVException& error)
        {
            EXPECT_EQ(error.GetMessage().str(), "The project \"old.project\" was created by " + std::string(c.error) +
                                                    " version of " + app + " (" + c.version +
                                                    ") and cannot be read.");
        }
        // Only the version was read.
        EXPECT_EQ(project.GetVersionText(), CString(c.version));
        EXPECT_EQ(project.GetName(), CString(""));
        EXPECT_EQ(project.GetLastLibraryPath(), CString("/before/"));
    }
}

TEST(ProjectBinaryForm, ClassLosesItsFolderAndOldTimeFormReads)
{
    QVProject project;
    Load(project, File("1.0 Release", "C:\\lib\\sub\\x.projectclass", I32(12345)));
    EXPECT_EQ(project.GetProjectclass(), CString("x.projectclass"));
    EXPECT_EQ(project.GetFrozenComment(), CString("note"));
    EXPECT_EQ(project.GetLastLibraryPath(), CString("/lib/"));
}

TEST(ProjectBinaryForm, RoundTripKeepsSixMembersOnly)
{
    QVProject project;
    project.SetDirectory("/w");
    project.SetName("demo");
    project.SetLastLibraryPath("/lib/");
    project.Freeze("frozen for release");
    project.GetProjectEvent(1).When = "yesterday";
    std::ostringstream out;
    {
        CArchive ar(out);
        project.Serialize(ar);
    }
    // A class name with a folder is stored as it is and loses the folder on reading.
    QVProject back;
    back.GetProjectEvent(1).When = "kept";
    Load(back, out.str());
    EXPECT_EQ(back.GetDirectory(), CString("/w/"));
    EXPECT_EQ(back.GetName(), CString("demo"));
    EXPECT_EQ(back.GetProjectclass(), CString(""));
    EXPECT_EQ(back.IsFrozen(), 1);
    EXPECT_EQ(back.GetFrozenComment(), CString("frozen for release"));
    EXPECT_EQ(back.GetLastLibraryPath(), CString("/lib/"));
    EXPECT_EQ(back.GetFrozenTime(), CString(""));
    EXPECT_EQ(back.GetProjectEvent(1).When, "kept");
}

TEST(ProjectBinaryForm, MalformedDataRaisesArchiveErrors)
{
    const std::string good = File("1.0 Release");
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 3)},
        {"empty", ""},
        // A 32-bit length of 2 GB in a file of a few bytes fails at once.
        {"huge length", Str("1.0 Release") + std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7) + "abc"},
    };
    for (const Case& c : cases)
    {
        QVProject project;
        EXPECT_THROW(Load(project, c.bytes), CArchiveException) << c.what;
    }
}

namespace
{
std::string SaveXml(const QVProject& project, unsigned flags)
{
    std::ostringstream out;
    {
        zyn::archive::xml_oarchive ar(out, flags);
        ar << make_nvp("QVProject", project);
        ar.close();
    }
    return out.str();
}

std::string Squeeze(const std::string& text)
{
    std::string result;
    bool betweenTags = false;
    for (char ch : text)
    {
        if (ch == '>')
            betweenTags = true;
        else if (ch == '<')
            betweenTags = false;
        else if (betweenTags && (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t'))
            continue;
        else
            betweenTags = false;
        result += ch;
    }
    return result;
}
} // namespace

TEST(ProjectXmlForm, ElementsInOrderAndRoundTrip)
{
    QVProject project;
    project.SetDirectory("/w/");
    project.SetName("demo");
    project.SetLastLibraryPath("/lib/");
    project.Freeze("c");
    ProjectEvent& created = project.GetProjectEvent(1);
    created.When = "Mon";
    created.ByUser = "ana";
    created.OnMachine = "bench";
    created.Scope = "all";
    created.WindowsVersion = "6.1";
    created.Files = {"a.bin", "b.bin", "c.bin"};
    project.GetProjectEvent(3).Files = {"z"};

    const std::string xml = SaveXml(project, 0x78000001);
    const std::string time = project.GetFrozenTime().str();
    EXPECT_EQ(Squeeze(xml), "<QVProject><Directory>/w/</Directory><Name>demo</Name><Projectclass></Projectclass>"
                            "<Frozen>1</Frozen><FrozenTime>" + time + "</FrozenTime><FrozenComment>c</FrozenComment>"
                            "<LastLibraryPath>/lib/</LastLibraryPath>"
                            "<ProjectCreated><Scope>all</Scope><When>Mon</When><ByUser>ana</ByUser>"
                            "<OnMachine>bench</OnMachine><WindowsVersion>6.1</WindowsVersion>"
                            "<File>a.bin</File><File>b.bin</File><File>c.bin</File></ProjectCreated>"
                            "<ProjectLastSave><Scope></Scope><When></When><ByUser></ByUser><OnMachine></OnMachine>"
                            "<WindowsVersion></WindowsVersion></ProjectLastSave>"
                            "<ProjectLastBuild><Scope></Scope><When></When><ByUser></ByUser><OnMachine></OnMachine>"
                            "<WindowsVersion></WindowsVersion><File>z</File></ProjectLastBuild></QVProject>");

    for (unsigned flags : {0x78000001u, 0x00000001u})
    {
        SCOPED_TRACE(flags);
        const std::string text = SaveXml(project, flags);
        QVProject back;
        back.GetProjectEvent(1).Files = {"old1", "old2", "old3", "old4"}; // replaced, not appended to
        {
            zyn::archive::xml_iarchive ar(std::string_view(text), flags);
            ar >> make_nvp("QVProject", back);
        }
        EXPECT_EQ(back.GetPath(), CString("/w/demo.project"));
        EXPECT_EQ(back.GetLastLibraryPath(), CString("/lib/"));
        EXPECT_EQ(back.GetFrozenTime(), project.GetFrozenTime());
        EXPECT_EQ(back.GetFrozenComment(), CString("c"));
        EXPECT_EQ(back.IsFrozen(), 1);
        EXPECT_THAT(back.GetProjectEvent(1).Files, testing::ElementsAre("a.bin", "b.bin", "c.bin"));
        EXPECT_EQ(back.GetProjectEvent(1).WindowsVersion, "6.1");
        EXPECT_TRUE(back.GetProjectEvent(2).Files.empty());
        EXPECT_THAT(back.GetProjectEvent(3).Files, testing::ElementsAre("z"));
    }
}

TEST(ProjectXmlForm, MissingElementsLeaveMembersAsTheyWere)
{
    QVProject back;
    back.SetLastLibraryPath("/kept/");
    back.GetProjectEvent(2).Files = {"kept"};
    const std::string text = "<QVProject><Directory>/d/</Directory><Name>n</Name><Frozen>0x1</Frozen>"
                             "<ProjectCreated><File>only</File></ProjectCreated></QVProject>";
    {
        zyn::archive::xml_iarchive ar(std::string_view(text), 0x78000001);
        ar >> make_nvp("QVProject", back);
    }
    EXPECT_EQ(back.GetLastLibraryPath(), CString("/kept/"));
    EXPECT_EQ(back.GetPath(), CString("/d/n.project"));
    EXPECT_EQ(back.IsFrozen(), 1);
    EXPECT_THAT(back.GetProjectEvent(1).Files, testing::ElementsAre("only"));
    EXPECT_THAT(back.GetProjectEvent(2).Files, testing::ElementsAre("kept"));
}

TEST(ProjectXmlForm, LoadingByPointerMakesAnEmptyProjectFirst)
{
    RegisterProjectExports();
    auto project = std::make_unique<QVProject>();
    project->SetName("viaPointer");
    std::ostringstream out;
    {
        zyn::archive::xml_oarchive ar(out, 0x00000001);
        const QVProject* pointer = project.get();
        ar << make_nvp("p", pointer);
        ar.close();
    }
    QVProject* loaded = nullptr;
    {
        zyn::archive::xml_iarchive ar(std::string_view(out.str()), 0x00000001);
        ar >> make_nvp("p", loaded);
    }
    std::unique_ptr<QVProject> owner(loaded);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), CString("viaPointer"));
    EXPECT_EQ(loaded->GetVersionText(), CString("1.0 Release"));
}
