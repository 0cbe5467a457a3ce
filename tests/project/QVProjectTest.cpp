#include "ProjectTestSupport.h"

#include "persist/markup/Tag.h"
#include "platform/QVException.h"
#include "project/ChipTable.h"
#include "project/ProjectFile.h"
#include "project/ProjectclassDB.h"
#include "project/ProjectclassKeys.h"
#include "project/QVProject.h"
#include "support/FifoWait.h"

#include <gmock/gmock.h>

#include <set>

#include <sys/stat.h>

using zyn::test::FakeProjectHost;
using zyn::test::ReadFile;
using zyn::test::TempDir;
using zyn::test::TempProfile;
using zyn::test::WriteEnciphered;
using zyn::test::WriteFile;

namespace
{
const char* const kProjectClassText = "<projectclass>\n"
                           "    <asic>\n"
                           "        <part>RZT7538</part>\n"
                           "        <number>2</number>\n"
                           "    </asic>\n"
                           "    <ssi>\n"
                           "        <enable>T</enable>\n"
                           "    </ssi>\n"
                           "    <values>\n"
                           "        <hex>0x20</hex>\n"
                           "        <octal>010</octal>\n"
                           "        <minus>-1</minus>\n"
                           "        <big>4294967296</big>\n"
                           "        <empty></empty>\n"
                           "        <on>on</on>\n"
                           "        <yes>YES</yes>\n"
                           "        <two>2</two>\n"
                           "        <false>false</false>\n"
                           "        <real>2.5</real>\n"
                           "        <attr x=\"0x10\" flag=\"yes\">text</attr>\n"
                           "    </values>\n"
                           "</projectclass>\n";

// A project whose class file sits in a library folder, enciphered as the
// editor writes it.
class ProjectFiles : public testing::Test
{
protected:
    ProjectFiles()
    {
        settings.profile().WriteProfileString("Archive", "CipherPhrase", "phrase of the project tests");
        std::filesystem::create_directories(library.path() / "lib");
        project.SetDirectory(CString(dir.path().string()));
        project.SetName("demo");
        project.SetLastLibraryPath(CString((library.path() / "lib").string() + "/"));
    }

    std::string ClassPath(const char* name) const { return (library.path() / "lib" / name).string(); }
    std::string DeltaPath() const { return (dir.path() / "demo.pcdelta").string(); }
    std::string MergedPath() const { return (dir.path() / "merged.projectclass").string(); }

    TempProfile settings;
    TempDir dir;
    TempDir library;
    FakeProjectHost host;
    QVProject project;
};
} // namespace

TEST(QVProjectPaths, FolderNameAndDerivedPaths)
{
    QVProject project;
    EXPECT_EQ(project.GetVersionText(), CString("1.0 Release"));
    EXPECT_EQ(project.GetDirectory(), CString(""));
    EXPECT_EQ(project.GetPath(), CString(".project"));

    project.SetDirectory("/work");
    project.SetName("demo");
    EXPECT_EQ(project.GetDirectory(), CString("/work/"));
    EXPECT_EQ(project.GetPath(), CString("/work/demo.project"));
    project.SetDirectory("/work/");
    EXPECT_EQ(project.GetDirectory(), CString("/work/"));
    project.SetDirectory("C:\\work");
    EXPECT_EQ(project.GetDirectory(), CString("C:/work/"));

    CString delta;
    project.SetDirectory("/work/");
    project.GetDeltaFileName(delta);
    EXPECT_EQ(delta, CString("demo.pcdelta"));
    project.GetDeltaFilePath(delta);
    EXPECT_EQ(delta, CString("/work/demo.pcdelta"));

    // An empty folder stays empty rather than becoming the file-system root.
    project.SetDirectory("");
    EXPECT_EQ(project.GetDirectory(), CString(""));
    EXPECT_EQ(project.GetPath(), CString("demo.project"));

    project.SetLastLibraryPath("/lib/");
    project.SetProjectclass("x.projectclass"); // fails: no such file
    CString classPath;
    project.GetProjectclassPath(classPath);
    EXPECT_EQ(classPath, CString("/lib/"));
}

TEST(QVProjectPaths, FreezeRecordsTimeAndComment)
{
    QVProject project;
    project.Freeze("release candidate");
    EXPECT_EQ(project.IsFrozen(), 1);
    EXPECT_EQ(project.GetFrozenComment(), CString("release candidate"));
    // "Mon 2026/12/14 12:34:56": C-locale day name, then the fixed layout.
    const std::string time = project.GetFrozenTime().str();
    ASSERT_EQ(time.size(), 23u) << time;
    const std::set<std::string> days{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    EXPECT_TRUE(days.count(time.substr(0, 3))) << time;
    EXPECT_EQ(time[3], ' ');
    EXPECT_EQ(time[8], '/');
    EXPECT_EQ(time[11], '/');
    EXPECT_EQ(time[17], ':');

    project.Unfreeze();
    EXPECT_EQ(project.IsFrozen(), 0);
    EXPECT_EQ(project.GetFrozenComment(), CString(""));
    EXPECT_EQ(project.GetFrozenTime().GetLength(), 23);
}

TEST(QVProjectPaths, EventsByKind)
{
    QVProject project;
    ProjectEvent* events[] = {&project.GetProjectEvent(1), &project.GetProjectEvent(2), &project.GetProjectEvent(3)};
    EXPECT_NE(events[0], events[1]);
    EXPECT_NE(events[1], events[2]);
    EXPECT_NE(events[0], events[2]);
    for (int kind : {0, 4, -1})
    {
        try
        {
            project.GetProjectEvent(kind);
            ADD_FAILURE() << kind;
        }
        catch (const QVException& error)
        {
            EXPECT_EQ(error.GetMessage(), CString("Unknown event type in GetProjectEvent"));
        }
    }
}

TEST(QVProjectPaths, ProjectWithoutClassAnswersDefaults)
{
    QVProject project;
    CString text;
    project.GetProjectclassString(text, "projectclass.asic.part", "dflt");
    EXPECT_EQ(text, CString("dflt"));
    EXPECT_EQ(project.GetProjectclassInt("projectclass.asic.number", 9), 9);
    EXPECT_EQ(project.GetProjectclassDouble("projectclass.x", 1.5), 1.5);
    EXPECT_TRUE(project.GetProjectclassBool("projectclass.x", true));
    EXPECT_EQ(project.FindProjectclassTag("projectclass"), nullptr);
    std::vector<Tag*> tags{nullptr};
    project.GetProjectclassChildren(tags, "projectclass");
    EXPECT_TRUE(tags.empty());
    project.CollectProjectclassByPrefix("projectclass", "a", tags);
    EXPECT_TRUE(tags.empty());
    TagIterator it;
    project.FindProjectclass(it, "projectclass");
    EXPECT_TRUE(it.IsEnd());
    EXPECT_EQ(project.GetAsicIndex(), 1);
    EXPECT_EQ(project.GetAsicNumber(), 1);
    EXPECT_EQ(project.GetDmdNumber(), 1);
    EXPECT_FALSE(project.WriteProjectclassDelta());
}

TEST(QVProjectPaths, RelaysReachTheHostOrAnswerZero)
{
    QVProject project;
    EXPECT_EQ(project.SetToolActive(nullptr, 1), 0); // no host
    EXPECT_EQ(project.FindActiveTool("x"), nullptr);
    {
        FakeProjectHost host;
        EXPECT_EQ(project.SetToolModified(nullptr, 1), 7);
        EXPECT_EQ(project.SetToolStatusFlag(nullptr, 0), 7);
        EXPECT_EQ(project.IsToolModified(nullptr), 7);
        EXPECT_EQ(project.GetToolStatusFlag(nullptr), 7);
        EXPECT_EQ(project.GetToolSubStatusFlag(nullptr), 7);
        EXPECT_EQ(project.SetToolActive(nullptr, 1), 7);
        project.NotifyTools(nullptr, 42);
        project.FindActiveTool("Projector Control");
        EXPECT_EQ(project.GetToolReservedFlag(nullptr), 0);
        EXPECT_EQ(project.QueryReserved(), 0);
        EXPECT_THAT(host.calls, testing::ElementsAre("modified 1", "status 0", "is-modified 0", "get-status 0",
                                                     "get-sub-status 0", "active 1", "notify 42",
                                                     "find Projector Control"));
    }
}

TEST(ChipTableTest, NamesAndIndexes)
{
    FakeProjectHost host;
    struct Case
    {
        const char* name;
        int index;
        bool warned;
    };
    const Case cases[] = {
        {"RZT8555", 1, false}, {"rzt9938hv", 20, false}, {"QUOR4938", 23, false}, {"kqz7975", 22, false},
        {"RZT7535", 6, false}, {"", 1, false},          {"RZT9999", 1, true},    {"RZT9938H", 1, true},
    };
    for (const Case& c : cases)
    {
        host.buffer.str("");
        EXPECT_EQ(AsicNameToIndex(c.name), c.index) << c.name;
        EXPECT_EQ(!host.Log().empty(), c.warned) << c.name << ": " << host.Log();
    }
    EXPECT_EQ(host.Log(), "Unknown chip \"RZT9938H\": read as RZT8555\n");
    EXPECT_STREQ(ChipTable::GetName(9), "RZT3975");
    EXPECT_STREQ(ChipTable::GetName(0), "");
    EXPECT_STREQ(ChipTable::GetName(24), "");
}

TEST(ProjectclassKeysTest, NamedKeysAreDistinctAndPrefixed)
{
    std::set<std::string> seen;
    for (const char* key : ProjectclassKeys::kAllKeys)
    {
        EXPECT_TRUE(std::string(key).starts_with("projectclass.")) << key;
        EXPECT_TRUE(seen.insert(key).second) << key;
    }
    EXPECT_EQ(seen.size() + std::size(ProjectclassKeys::kNamesWithoutPrefix), 230u);
}

TEST_F(ProjectFiles, KeyReadsFollowThePathAndConversionRules)
{
    WriteEnciphered(ClassPath("a.projectclass"), kProjectClassText);
    ASSERT_TRUE(project.SetProjectclass("a.projectclass")) << host.Log();
    EXPECT_EQ(host.Log(), "");

    struct IntCase
    {
        const char* key;
        int fallback;
        int expected;
    };
    const IntCase ints[] = {
        {"projectclass.values.hex", 5, 32},
        {"projectclass.values.octal", 5, 8},
        {"projectclass.values.minus", 5, -1},
        {"projectclass.values.big", 5, -1},    // saturates at 0xFFFFFFFF as the 32-bit call does
        {"projectclass.values.empty", 5, 0},   // present but empty: 0, not the default
        {"PROJECTCLASS.values.hex", 5, 5},     // the root's name is compared as written
        {"projectclass.VALUES.Hex", 5, 32},    // later parts ignore case
        {"projectclass.values.missing", 5, 5},
        {"projectclass.values.attr|x", 5, 16},
        {"projectclass.values.attr|y", 5, 5},  // missing attribute: the default
        {"projectclass.asic.number", 1, 2},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(project.GetProjectclassInt(c.key, c.fallback), c.expected) << c.key;

    struct BoolCase
    {
        const char* key;
        bool fallback;
        bool expected;
    };
    const BoolCase bools[] = {
        {"projectclass.ssi.enable", false, true},     {"projectclass.values.on", false, true},
        {"projectclass.values.yes", false, true},     {"projectclass.values.two", false, true},
        {"projectclass.values.false", true, false},   {"projectclass.values.empty", true, false},
        {"projectclass.values.missing", true, true},  {"projectclass.values.attr|flag", false, true},
        {"projectclass.values.real", false, true},
    };
    for (const BoolCase& c : bools)
        EXPECT_EQ(project.GetProjectclassBool(c.key, c.fallback), c.expected) << c.key;

    EXPECT_EQ(project.GetProjectclassDouble("projectclass.values.real", 0), 2.5);
    EXPECT_EQ(project.GetProjectclassDouble("projectclass.values.empty", 9), 0.0);
    CString text;
    project.GetProjectclassString(text, "projectclass.values.attr", "d");
    EXPECT_EQ(text, CString("text"));
    project.GetProjectclassString(text, "projectclass.values.empty", "d");
    EXPECT_EQ(text, CString(""));
    project.GetProjectclassString(text, "projectclass.values.none", "d");
    EXPECT_EQ(text, CString("d"));

    EXPECT_EQ(project.GetAsicIndex(), 7);
    EXPECT_EQ(project.GetAsicNumber(), 2);
    std::vector<Tag*> tags;
    project.GetProjectclassChildren(tags, "projectclass.asic");
    EXPECT_EQ(tags.size(), 2u);
    ASSERT_NE(project.FindProjectclassTag("projectclass.asic.part"), nullptr);

    // Edits through the bound iterator are recorded for the delta.
    TagIterator it;
    project.FindProjectclass(it, "projectclass.asic.part");
    ASSERT_FALSE(it.IsEnd());
    it->SetTextTracked("RZT3975");
    EXPECT_THAT(project.GetProjectclassDB()->GetChangedPaths(), testing::ElementsAre("projectclass.asic.part"));
    EXPECT_EQ(project.GetAsicIndex(), 9);
}

TEST_F(ProjectFiles, ChipAndIlluminationPredicates)
{
    struct Case
    {
        const char* part;
        const char* ssi;
        const char* hybrid;
        bool ssiGroup;
        int mode;
    };
    const Case cases[] = {
        {"RZT7538", "1", "0", true, 1},     {"RZT7538", "0", "0", false, 0}, {"KQZ7975", "1", "1", true, 2},
        {"KQZ7975", "0", "0", true, 0},     {"KQZ4958", "1", "0", true, 1},  {"KQZ3455", "yes", "0", true, 1},
        {"KQZ3455", "no", "on", false, 3},  {"RZT9933", "0", "0", true, 0},  {"RZT9933HV", "0", "0", true, 0},
        {"QUOR4938", "0", "0", true, 0},    {"RZT8555", "1", "0", false, 1},
    };
    for (const Case& c : cases)
    {
        const std::string text = std::string("<projectclass><asic><part>") + c.part +
                                 "</part></asic><ssi><enable>" + c.ssi + "</enable></ssi><hybrid><enable>" +
                                 c.hybrid + "</enable></hybrid></projectclass>";
        WriteEnciphered(ClassPath("p.projectclass"), text);
        ASSERT_TRUE(project.SetProjectclass("p.projectclass"));
        EXPECT_EQ(project.IsSsiChipGroup(), c.ssiGroup) << c.part << " ssi " << c.ssi;
        EXPECT_EQ(project.GetIlluminationMode(), c.mode) << c.part;
    }

    WriteEnciphered(ClassPath("d.projectclass"),
                    "<projectclass><dmd><numlines>540</numlines><numpixels>960</numpixels></dmd>"
                    "<xpr><enable>1</enable></xpr></projectclass>");
    ASSERT_TRUE(project.SetProjectclass("d.projectclass"));
    EXPECT_TRUE(project.IsDmd960x540());
    EXPECT_TRUE(project.IsXprEnabled());
    EXPECT_FALSE(project.IsVeskChip());
}

TEST_F(ProjectFiles, PlainAndEncipheredClassesLoad)
{
    const std::string enciphered = WriteEnciphered(ClassPath("e.projectclass"), kProjectClassText);
    const std::string plain = WriteFile(ClassPath("p.projectclass"), kProjectClassText);
    EXPECT_NE(ReadFile(enciphered).find("projectclass"), 0u);

    ProjectclassDB db;
    ASSERT_TRUE(db.Load(plain.c_str(), false)) << db.GetErrorText().str();
    EXPECT_EQ(db.GetRootTag()->GetInt("projectclass.values.hex", 0), 32);
    ProjectclassDB db2;
    ASSERT_TRUE(db2.Load(enciphered.c_str(), true)) << db2.GetErrorText().str();
    EXPECT_EQ(db2.GetRootTag()->GetString("projectclass.asic.part", ""), CString("RZT7538"));

    // The plain file is not an enciphered one, nor the reverse.
    ProjectclassDB wrong;
    EXPECT_FALSE(wrong.Load(plain.c_str(), true));
    EXPECT_THAT(wrong.GetErrorText().str(), testing::StartsWith("File: " + plain + ", "));
    EXPECT_EQ(wrong.GetRootTag()->GetName(), CString("projectclass")); // the tree is unchanged
    EXPECT_EQ(wrong.GetRootTag()->GetFirstChildPosition(), TagPosition());
    EXPECT_FALSE(wrong.Load(enciphered.c_str(), false));

    // The root iterator stands on the root alone.
    TagIterator root = db.GetRoot();
    ASSERT_FALSE(root.IsEnd());
    EXPECT_EQ(root->get(), db.GetRootTag());
    EXPECT_EQ(root.GetParent(), nullptr);
    EXPECT_EQ(root->GetDatabase(), nullptr);
}

TEST_F(ProjectFiles, SetProjectclassOnAnUnreadableFileKeepsTheOldName)
{
    WriteEnciphered(ClassPath("good.projectclass"), kProjectClassText);
    ASSERT_TRUE(project.SetProjectclass("good.projectclass"));
    EXPECT_FALSE(project.SetProjectclass("missing.projectclass"));
    EXPECT_EQ(project.GetProjectclass(), CString("good.projectclass"));
    // The old class is loaded again; the failure was logged with its file.
    EXPECT_EQ(project.GetAsicIndex(), 7);
    EXPECT_EQ(host.Log(),
              "File: " + ClassPath("missing.projectclass") + ", cannot be read: No such file or directory\n");
}

// A FIFO under the name of a project class, its delta or a project file is
// refused at once and told with its file and reason, never waited on.
TEST_F(ProjectFiles, AFifoAsProjectClassDeltaOrProjectIsRefusedAtOnce)
{
    WriteEnciphered(ClassPath("good.projectclass"), kProjectClassText);
    const std::filesystem::path fifoClass = ClassPath("fifo.projectclass");
    ASSERT_EQ(::mkfifo(fifoClass.c_str(), 0600), 0);
    ASSERT_TRUE(project.SetProjectclass("good.projectclass"));
    EXPECT_FALSE(
        zyn::test::WithinSecondsOf(fifoClass, [&] { return project.SetProjectclass("fifo.projectclass"); }));
    EXPECT_EQ(host.Log(), "File: " + fifoClass.string() + ", cannot be read: not a regular file (a FIFO)\n");
    EXPECT_EQ(project.GetProjectclass(), CString("good.projectclass"));

    // The class loads; the delta beside the project is refused and told.
    host.buffer.str("");
    const std::filesystem::path delta = DeltaPath();
    ASSERT_EQ(::mkfifo(delta.c_str(), 0600), 0);
    EXPECT_TRUE(
        zyn::test::WithinSecondsOf(delta, [&] { return project.SetProjectclass("good.projectclass"); }));
    EXPECT_EQ(project.GetAsicIndex(), 7);
    EXPECT_EQ(host.Log(), "File: " + delta.string() + ", cannot be read: not a regular file (a FIFO)\n");

    const std::filesystem::path file = dir.path() / "fifo.project";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const std::string thrown = zyn::test::WithinSecondsOf(file,
                                                          [&]
                                                          {
                                                              try
                                                              {
                                                                  ProjectFile::Load(CString(file.string()));
                                                              }
                                                              catch (const QVException& e)
                                                              {
                                                                  return std::string(e.what());
                                                              }
                                                              return std::string("loaded");
                                                          });
    EXPECT_EQ(thrown, "Cannot open archive for input: " + file.string());
}

TEST_F(ProjectFiles, GoodDeltaIsLaidOverAndMergedFileKept)
{
    WriteEnciphered(ClassPath("a.projectclass"), kProjectClassText);
    WriteEnciphered(DeltaPath(), "<projectclass_delta>\n"
                                 "    <path>projectclass.asic.part</path>\n"
                                 "    <Path>projectclass.asic.number</Path>\n"
                                 "    <projectclass>\n"
                                 "        <asic>\n"
                                 "            <part>RZT9938</part>\n"
                                 "        </asic>\n"
                                 "        <seqrange>\n"
                                 "            <group7><seq4></seq4><seq9></seq9><supported_wheel3></supported_wheel3>"
                                 "</group7>\n"
                                 "            <extra></extra>\n"
                                 "            <group2></group2>\n"
                                 "        </seqrange>\n"
                                 "    </projectclass>\n"
                                 "</projectclass_delta>");
    WriteFile(MergedPath(), "stale");
    ASSERT_TRUE(project.SetProjectclass("a.projectclass")) << host.Log();
    EXPECT_EQ(host.Log(), "");
    EXPECT_EQ(project.GetAsicIndex(), 18);
    EXPECT_EQ(project.GetAsicNumber(), 2); // "Path" in another case is no path line
    std::vector<Tag*> groups;
    project.GetProjectclassChildren(groups, "projectclass.seqrange");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0]->GetName(), CString("group1"));
    EXPECT_EQ(groups[1]->GetName(), CString("extra"));
    EXPECT_EQ(groups[2]->GetName(), CString("group2"));
    std::vector<Tag*> seqs;
    project.GetProjectclassChildren(seqs, "projectclass.seqrange.group1");
    ASSERT_EQ(seqs.size(), 3u);
    EXPECT_EQ(seqs[0]->GetName(), CString("seq1"));
    EXPECT_EQ(seqs[1]->GetName(), CString("seq2"));
    EXPECT_EQ(seqs[2]->GetName(), CString("supported_wheel1"));
    EXPECT_TRUE(std::filesystem::exists(MergedPath()));

    // The applied changes are recorded, so a delta written now holds them again.
    ASSERT_TRUE(project.WriteProjectclassDelta());
    ProjectclassDB copy;
    ASSERT_TRUE(copy.Load(ClassPath("a.projectclass").c_str(), true));
    ASSERT_TRUE(copy.ApplyDelta(DeltaPath().c_str(), true, false));
    EXPECT_EQ(copy.GetRootTag()->GetString("projectclass.asic.part", ""), CString("RZT9938"));
    EXPECT_NE(copy.GetRootTag()->FindTag("projectclass.seqrange.group1.seq2"), nullptr);
}

TEST_F(ProjectFiles, BadDeltaIsLoggedAndMergedFileDeleted)
{
    WriteEnciphered(ClassPath("a.projectclass"), kProjectClassText);
    WriteEnciphered(DeltaPath(), "<projectclass_delta><path>projectclass.asic</path></wrong>");
    WriteFile(MergedPath(), "stale");
    ASSERT_TRUE(project.SetProjectclass("a.projectclass"));
    EXPECT_THAT(host.Log(), testing::StartsWith("File: " + DeltaPath() + ", "));
    EXPECT_FALSE(std::filesystem::exists(MergedPath()));
    EXPECT_EQ(project.GetAsicIndex(), 7); // the class as loaded, no part of the delta
}

TEST_F(ProjectFiles, WithoutFolderNoMergedFileIsDeletedInTheWorkingFolder)
{
    WriteEnciphered(ClassPath("a.projectclass"), kProjectClassText);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    WriteFile(dir.path() / "merged.projectclass", "user's own file");
    project.SetDirectory("");
    const bool loaded = project.SetProjectclass("a.projectclass");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(std::filesystem::exists(MergedPath()));
}

TEST_F(ProjectFiles, DeltaWithoutChangesWritesNothingAndEmptyDeltaText)
{
    WriteEnciphered(ClassPath("a.projectclass"), kProjectClassText);
    ASSERT_TRUE(project.SetProjectclass("a.projectclass"));
    EXPECT_FALSE(project.WriteProjectclassDelta());
    EXPECT_FALSE(std::filesystem::exists(DeltaPath()));

    ProjectclassDB db;
    const std::string plain = (dir.path() / "plain.pcdelta").string();
    ASSERT_TRUE(db.WriteDelta(plain.c_str(), false));
    EXPECT_EQ(ReadFile(plain), "<projectclass_delta>\n</projectclass_delta>");
}

TEST_F(ProjectFiles, DeltaTextHoldsNormalizedPathsAndTheChangedTags)
{
    const std::string plainClass = WriteFile(ClassPath("p.projectclass"), kProjectClassText);
    ProjectclassDB db;
    ASSERT_TRUE(db.Load(plainClass.c_str(), false));
    for (const char* path : {"projectclass.asic.part", "projectclass.asic", "projectclass.asic.part.x",
                             "projectclass.asic", "projectclass.gone"})
        db.AddChangedPath(path);
    const std::string plain = (dir.path() / "plain.pcdelta").string();
    ASSERT_TRUE(db.WriteDelta(plain.c_str(), false));
    EXPECT_THAT(db.GetChangedPaths(), testing::ElementsAre("projectclass.asic", "projectclass.gone"));
    EXPECT_EQ(ReadFile(plain), "<projectclass_delta>\n"
                               "    <path>projectclass.asic</path>\n"
                               "    <path>projectclass.gone</path>\n"
                               "    <projectclass>\n"
                               "        <asic>\n"
                               "            <part>RZT7538</part>\n"
                               "            <number>2</number>\n"
                               "        </asic>\n"
                               "    </projectclass>\n"
                               "</projectclass_delta>");
}

TEST_F(ProjectFiles, ApplyingADeltaTwiceLeavesOneCopyAndRemovesListedTags)
{
    const std::string plainClass = WriteFile(ClassPath("p.projectclass"), kProjectClassText);
    const std::string delta = WriteFile(dir.path() / "d.pcdelta", "<projectclass_delta>\n"
                                                                  "    <path>projectclass.values</path>\n"
                                                                  "    <path>projectclass.nothing.here</path>\n"
                                                                  "    <projectclass>\n"
                                                                  "        <added><leaf>1</leaf></added>\n"
                                                                  "    </projectclass>\n"
                                                                  "</projectclass_delta>");
    ProjectclassDB db;
    ASSERT_TRUE(db.Load(plainClass.c_str(), false));
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(db.ApplyDelta(delta.c_str(), false, true)) << db.GetErrorText().str();
        std::vector<Tag*> children = db.GetRootTag()->GetChildren("projectclass");
        ASSERT_EQ(children.size(), 3u) << round;
        EXPECT_EQ(children[0]->GetName(), CString("asic"));
        EXPECT_EQ(children[1]->GetName(), CString("ssi"));
        EXPECT_EQ(children[2]->GetName(), CString("added"));
        EXPECT_EQ(db.GetRootTag()->FindTag("projectclass.values"), nullptr);
    }
    // Every removal and addition went through tracked edits.
    EXPECT_THAT(db.GetChangedPaths(), testing::Contains("projectclass.values"));
    EXPECT_THAT(db.GetChangedPaths(), testing::Contains("projectclass.added"));

    // A delta that cannot be read leaves the tree as it was.
    EXPECT_FALSE(db.ApplyDelta((dir.path() / "missing.pcdelta").string().c_str(), false, true));
    EXPECT_NE(db.GetRootTag()->FindTag("projectclass.added.leaf"), nullptr);
}
