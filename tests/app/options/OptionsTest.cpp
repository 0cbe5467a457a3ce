/*
 * Checks how COptions moves values between the settings store, its own fields and the process-wide
 * link settings. Load reads the store and pushes the link part to the process; from then on the
 * setters write through. A copy is detached and changes nothing until it is assigned back to the
 * loaded object. The link settings are shared by the whole process, so the fixture saves and
 * restores them around each test.
 */
#include "app/options/COptions.h"

#include "links/core/I2C.h"
#include "links/core/I2CLinkSettings.h"
#include "platform/settings/Profile.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

namespace
{
using zyn::test::TempProfile;

// Counts the notifications, so a test can tell a silent change of the link settings from an
// announced one.
struct CountingListener : I2CSettingsListener
{
    int calls = 0;
    void OnI2CSettingsChanged() override { ++calls; }
};

// Gives a test a temporary store and a registered listener, and undoes what the test did to the
// process-wide link settings.
class OptionsTest : public ::testing::Test
{
protected:
    // The link settings are saved in the initializer list, before a test body can change them.
    OptionsTest() : m_saved(GetI2CSettings())
    {
        AddI2CSettingsListener(&listener);
    }
    ~OptionsTest() override
    {
        // The listener goes first, so restoring the settings does not call it, and no pointer to
        // it stays registered once the member is destroyed.
        RemoveI2CSettingsListener(&listener);
        SetI2CSettings(m_saved.interfaceType, m_saved.port, m_saved.timeout, m_saved.speed);
        SetUSBIds(m_saved.usbVendorId, m_saved.usbProductId);
        SetShareProjector(m_saved.shareProjector);
    }
    // -12345 marks a missing entry, distinct from the values the tests store.
    int Int(const char* entry) { return static_cast<int>(profile.profile().GetProfileInt("Settings", entry, -12345)); }

    TempProfile profile;
    CountingListener listener;

private:
    I2CLinkSettings m_saved;
};

TEST_F(OptionsTest, LoadOfAnEmptyStoreGivesTheDefaultsAndPushesTheLinkSettings)
{
    // Puts values that are no defaults into the link settings, so the link checks below can pass
    // just when Load has pushed its own.
    SetI2CSettings(99, 99, 99, 99);
    COptions options;
    options.Load();
    EXPECT_EQ(options.GetOpen(), 2);
    EXPECT_EQ(options.GetSave(), 1);
    EXPECT_EQ(options.GetTitle(), 0);
    EXPECT_EQ(options.GetI2CInterface(), 3);
    EXPECT_EQ(options.GetI2CPort(), 0);
    EXPECT_EQ(options.GetI2CTimeout(), 50000);
    EXPECT_EQ(options.GetI2CSpeed(), 1);
    EXPECT_EQ(options.GetLastProject(), "");
    EXPECT_EQ(options.GetUSBVendorId(), COptions::kDefaultUSBVendorId);
    EXPECT_EQ(options.GetUSBProductId(), COptions::kDefaultUSBProductId);
    EXPECT_EQ(options.GetShareProjector(), 0);
    EXPECT_TRUE(options.IsWriteThrough());
    const I2CLinkSettings link = GetI2CSettings();
    EXPECT_EQ(link.interfaceType, 3);
    EXPECT_EQ(link.port, 0);
    EXPECT_EQ(link.timeout, 50000);
    EXPECT_EQ(link.speed, 1);
    EXPECT_EQ(link.usbVendorId, COptions::kDefaultUSBVendorId);
    // A load writes nothing back.
    EXPECT_TRUE(profile.profile().GetKeys("Settings").empty());
}

TEST_F(OptionsTest, StoredValuesRoundTripUnderTheirNames)
{
    COptions written;
    // The setters write to the store only after a Load, so without this line nothing would be
    // stored for the checks below.
    written.Load();
    written.SetOpen(5);
    written.SetSave(6);
    written.SetTitle(7);
    written.SetI2CInterface(13);
    written.SetI2CPort(4);
    written.SetI2CTimeout(1234);
    written.SetI2CSpeed(3);
    written.SetLastProject("/home/u/a.project");
    written.SetUSBVendorId(0x1234);
    written.SetUSBProductId(0x5678);
    written.SetShareProjector(1);

    const struct
    {
        const char* entry;
        int value;
    } expected[] = {{"Open", 5},        {"Save", 6},        {"Title", 7},          {"I2CInterface", 13},
                    {"I2CPort", 4},     {"I2CTimeout", 1234}, {"I2CSpeed", 3},     {"USBVendorId", 0x1234},
                    {"USBProductId", 0x5678}, {"ShareProjector", 1}};
    for (const auto& e : expected)
        EXPECT_EQ(Int(e.entry), e.value) << e.entry;
    EXPECT_EQ(profile.profile().GetProfileString("Settings", "LastProject", "?"), "/home/u/a.project");

    // Clears interface, port, time-out and speed in the process, so their values below must come
    // from the second object's Load and not from the setters above.
    SetI2CSettings(0, 0, 0, 0);
    COptions read;
    read.Load();
    EXPECT_EQ(read.GetOpen(), 5);
    EXPECT_EQ(read.GetI2CInterface(), 13);
    EXPECT_EQ(read.GetI2CTimeout(), 1234);
    EXPECT_EQ(read.GetLastProject(), "/home/u/a.project");
    EXPECT_EQ(read.GetUSBProductId(), 0x5678);
    EXPECT_EQ(read.GetShareProjector(), 1);
    const I2CLinkSettings link = GetI2CSettings();
    EXPECT_EQ(link.interfaceType, 13);
    EXPECT_EQ(link.port, 4);
    EXPECT_EQ(link.timeout, 1234);
    EXPECT_EQ(link.speed, 3);
    EXPECT_EQ(link.usbVendorId, 0x1234);
    EXPECT_EQ(link.usbProductId, 0x5678);
    EXPECT_EQ(link.shareProjector, 1);
}

TEST_F(OptionsTest, NothingIsWrittenBeforeLoadNorThroughACopy)
{
    COptions unloaded;
    unloaded.SetI2CInterface(8);
    // A null project name has to be accepted, here before Load.
    unloaded.SetLastProject(nullptr);
    EXPECT_TRUE(profile.profile().GetKeys("Settings").empty());
    EXPECT_NE(GetI2CSettings().interfaceType, 8);

    COptions loaded;
    loaded.Load();
    // Taken after Load, so notifications caused by loading do not count.
    const int before = listener.calls;
    COptions copy(loaded);
    EXPECT_FALSE(copy.IsWriteThrough());
    copy.SetI2CInterface(8);
    copy.SetI2CSpeed(2);
    EXPECT_TRUE(profile.profile().GetKeys("Settings").empty());
    EXPECT_EQ(GetI2CSettings().interfaceType, 3);
    EXPECT_EQ(listener.calls, before);

    // OK in the Preferences dialog: the copy is assigned back.
    loaded = copy;
    EXPECT_EQ(Int("I2CInterface"), 8);
    EXPECT_EQ(Int("I2CSpeed"), 2);
    EXPECT_EQ(GetI2CSettings().interfaceType, 8);
    EXPECT_EQ(GetI2CSettings().speed, 2);
    // Only the speed setter tells the listeners.
    EXPECT_EQ(listener.calls, before + 1);
}

TEST_F(OptionsTest, SelfAssignmentWritesNothing)
{
    COptions options;
    options.Load();
    const int before = listener.calls;
    // The alias gives a self-assignment without the literal form that compilers warn about. The
    // object is loaded and writes through, so an unguarded assignment could show up in the store.
    COptions& same = options;
    options = same;
    EXPECT_TRUE(profile.profile().GetKeys("Settings").empty());
    EXPECT_EQ(listener.calls, before);
}

// A run on a link other than the stored one (a tester script given on the
// command line) keeps it when the Preferences dialog's copy comes back with
// the stored link unchanged.
TEST_F(OptionsTest, AssigningTheStoredLinkUnchangedKeepsTheLinkInUse)
{
    COptions options;
    options.Load();
    // Changes the link in use behind the options object, which still holds the default interface
    // 3.
    SetI2CInterfaceType(6);
    COptions copy(options);
    copy.SetI2CSpeed(2);
    options = copy;
    EXPECT_EQ(GetI2CSettings().interfaceType, 6);
    // Interface 3 is equal in the copy and the target, so it is neither stored nor pushed over the
    // 6, while the changed speed is.
    EXPECT_FALSE(profile.profile().HasKey("Settings", "I2CInterface"));
    EXPECT_EQ(Int("I2CSpeed"), 2);

    // Now the copy's 8 differs from the target's 3, so the assignment stores it and replaces the 6
    // in use.
    copy.SetI2CInterface(8);
    options = copy;
    EXPECT_EQ(GetI2CSettings().interfaceType, 8);
    EXPECT_EQ(Int("I2CInterface"), 8);
}
} // namespace
