// The small-projector loader's remembered defaults: the stored record, its
// reading and writing in the settings, and where a lost image is looked for.
#include "flash/vesk/CVeskDefaults.h"

#include "persist/archive/CArchiveException.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
using zyn::test::ScriptedMessageBox;
using zyn::test::TempDir;
using zyn::test::TempProfile;

class FakeOwner final : public CVeskDefaults::Owner
{
public:
    QVProject* GetProject() const override { return project; }
    void SetModified(bool on) override { modified.push_back(on); }

    QVProject* project = nullptr;
    std::vector<bool> modified;
};

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

TEST(CVeskDefaults, TheRecordIsPathSkipTwoReservedIntsRangeSizeTextAndMode)
{
    CVeskDefaults::Values v;
    v.imagePath = "a.img";
    v.skipHwBinary = 0;
    v.rangeStart = 0x10000;
    v.rangeEnd = 0x20000;
    v.hwBinarySize = "32 KB";
    v.mode = CVeskDefaults::SectorRange;
    const std::string expected = Bytes({5, 'a', '.', 'i', 'm', 'g', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 1, 0, 0, 0, 2, 0, 5, '3', '2', ' ', 'K', 'B', 1, 0, 0, 0});
    EXPECT_EQ(CVeskDefaults::ToBytes(v), expected);
    EXPECT_EQ(CVeskDefaults::FromBytes(expected), v);

    // A path of more than 254 bytes takes the long length form.
    v.imagePath = CString(std::string(300, 'p').c_str());
    const std::string longForm = CVeskDefaults::ToBytes(v);
    EXPECT_EQ(longForm.substr(0, 3), Bytes({0xFF, 0x2C, 0x01}));
    EXPECT_EQ(CVeskDefaults::FromBytes(longForm), v);

    // A record cut short is an error, never a half-read record.
    EXPECT_THROW(CVeskDefaults::FromBytes(expected.substr(0, expected.size() - 1)), CArchiveException);
    EXPECT_THROW(CVeskDefaults::FromBytes(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})), CArchiveException);
}

TEST(CVeskDefaults, LoadAndSaveGoThroughTheSettings)
{
    TempProfile settings;
    TempDir project;
    QVProject qvProject;
    qvProject.SetDirectory((project.path().string() + "/").c_str());
    FakeOwner owner;
    owner.project = &qvProject;

    // Nothing stored: the first run's values, and the tool is modified.
    CVeskDefaults first(owner);
    ASSERT_TRUE(first.Load());
    EXPECT_EQ(first.current.imagePath.str(), project.path().string() + "/Flash.img");
    EXPECT_EQ(first.current.skipHwBinary, 1);
    EXPECT_EQ(first.current.mode, CVeskDefaults::Complete);
    EXPECT_EQ(first.current.hwBinarySize, "16KB");
    EXPECT_EQ(owner.modified, std::vector<bool>{true});

    // Stored and read back; an image that exists stays where it is.
    const std::string image = (project / "vesk.bin").string();
    std::ofstream(image) << "x";
    first.current.imagePath = image.c_str();
    first.current.mode = CVeskDefaults::SectorRange;
    first.current.rangeEnd = 0x8000;
    ASSERT_TRUE(first.Save(ChoicesSave::AskedByUser));
    EXPECT_EQ(first.saved, first.current);
    CVeskDefaults second(owner);
    ASSERT_TRUE(second.Load());
    EXPECT_EQ(second.current, first.current);
    EXPECT_EQ(second.saved, second.current);
    EXPECT_EQ(owner.modified.size(), 1u);

    // Every change against the saved copy marks the tool modified.
    second.MarkModifiedIfChanged();
    EXPECT_EQ(owner.modified.size(), 1u);
    second.current.rangeStart = 0x1000;
    second.MarkModifiedIfChanged();
    EXPECT_EQ(owner.modified, (std::vector<bool>{true, true}));

    // An unreadable record is reported and leaves the values as they were.
    const std::string broken = Bytes({9, 'x'});
    settings.profile().WriteProfileBinary("VeskLoader", "Defaults", broken.data(), broken.size());
    ScriptedMessageBox boxes{zyn::IDOK};
    const CVeskDefaults::Values before = second.current;
    EXPECT_FALSE(second.Load());
    EXPECT_EQ(second.current, before);
    ASSERT_EQ(boxes.shown().size(), 1u);
}

TEST(CVeskDefaults, ALostImageIsLookedForInTheProjectFolderThenTheLibrary)
{
    TempDir project;
    TempDir library;
    QVProject qvProject;
    qvProject.SetDirectory((project.path().string() + "/").c_str());
    qvProject.SetLastLibraryPath((library.path().string() + "/").c_str());
    FakeOwner owner;
    owner.project = &qvProject;
    CVeskDefaults defaults(owner);
    std::ofstream(library / "lib.bin") << "l";
    std::ofstream(project / "both.bin") << "p";
    std::ofstream(library / "both.bin") << "l";

    const struct
    {
        const char* stored;
        std::string found;
    } cases[] = {
        {"C:\\old\\place\\both.bin", (project / "both.bin").string()}, // the project folder first
        {"/old/place/lib.bin", (library / "lib.bin").string()},
        {"gone.bin", (project / "Flash.img").string()},
        {"", ""}, // nothing stored: nothing to look for
    };
    for (const auto& c : cases)
    {
        defaults.current.imagePath = c.stored;
        defaults.RelocateImagePath();
        EXPECT_EQ(defaults.current.imagePath.str(), c.found) << c.stored;
    }
    // An image that is where it was stays, unless relocation is forced.
    defaults.current.imagePath = (library / "both.bin").string().c_str();
    defaults.RelocateImagePath();
    EXPECT_EQ(defaults.current.imagePath.str(), (library / "both.bin").string());
    defaults.RelocateImagePath(true);
    EXPECT_EQ(defaults.current.imagePath.str(), (project / "both.bin").string());

    // Without a project folder the name stays relative, not at the root.
    qvProject.SetDirectory("");
    defaults.current.imagePath = "/old/gone.bin";
    defaults.RelocateImagePath();
    EXPECT_EQ(defaults.current.imagePath, "Flash.img");
}
} // namespace
