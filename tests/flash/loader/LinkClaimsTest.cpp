// The claim a download lays on its link: which links count as one (the
// physical link, not the transport object each tool holds), one download at
// a time on a link, nobody held up on another link, and the claim gone with
// its holder.
#include "links/core/I2CInterfaceType.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/LinkClaims.h"
#include "links/core/LinkIdentity.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
using zyn::LinkClaims;
using zyn::LinkIdentity;
using zyn::LinkIdentityOf;

const LinkIdentity kPort1{"serial /dev/pts/71", "serial port COM1 (/dev/pts/71)"};
const LinkIdentity kPort2{"serial /dev/pts/72", "serial port COM2 (/dev/pts/72)"};

TEST(LinkClaims, OneDownloadALinkAndTheOtherLinksFree)
{
    LinkClaims claims;
    EXPECT_TRUE(claims.IsEmpty());
    LinkClaims::Claim flash = claims.Take(kPort1, "the Flash Loader");
    ASSERT_TRUE(flash.IsHeld());
    EXPECT_FALSE(claims.IsEmpty());
    EXPECT_EQ(claims.HolderOf(kPort1), "the Flash Loader");

    // The same link: the other loader and every other attempt are refused,
    // naming the download; the holder counts the refusals.
    EXPECT_FALSE(claims.Take(kPort1, "the Vesk Loader").IsHeld());
    EXPECT_EQ(claims.Refuse(kPort1, "Read all"),
              "Read all refused: the Flash Loader is downloading over serial port COM1 (/dev/pts/71). "
              "Try again when the download has ended.");
    EXPECT_EQ(claims.Refuse(kPort1, "Download"),
              "Download refused: the Flash Loader is downloading over serial port COM1 (/dev/pts/71). "
              "Try again when the download has ended.");
    EXPECT_EQ(flash.Refusals(), 2u);
    EXPECT_EQ(claims.HolderOf(kPort1), "the Flash Loader") << "a refused take leaves the claim as it was";

    // Another link stays free, and can hold a download of its own.
    EXPECT_EQ(claims.Refuse(kPort2, "Read all"), "");
    EXPECT_TRUE(claims.HolderOf(kPort2).empty());
    LinkClaims::Claim vesk = claims.Take(kPort2, "the Vesk Loader");
    EXPECT_TRUE(vesk.IsHeld());
    EXPECT_EQ(vesk.Refusals(), 0u);

    // Each claim goes with its holder, the other stays.
    flash.Release();
    EXPECT_FALSE(flash.IsHeld());
    EXPECT_EQ(flash.Refusals(), 0u);
    EXPECT_EQ(claims.Refuse(kPort1, "Read all"), "");
    EXPECT_EQ(claims.HolderOf(kPort2), "the Vesk Loader");
    EXPECT_TRUE(claims.Take(kPort1, "the Vesk Loader").IsHeld()) << "free again";
    vesk.Release();
    EXPECT_TRUE(claims.IsEmpty());
}

TEST(LinkClaims, AClaimEndsWithItsScopeAlsoWhenItIsLeftByAnException)
{
    LinkClaims claims;
    try
    {
        const LinkClaims::Claim claim = claims.Take(kPort1, "the Flash Loader");
        ASSERT_TRUE(claim.IsHeld());
        throw std::runtime_error("the download failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_TRUE(claims.HolderOf(kPort1).empty());

    // A moved claim is released once, by its new owner.
    LinkClaims::Claim first = claims.Take(kPort1, "the Flash Loader");
    LinkClaims::Claim moved = std::move(first);
    EXPECT_FALSE(first.IsHeld()); // NOLINT(bugprone-use-after-move): moved-from is empty by design
    first.Release();
    EXPECT_EQ(claims.HolderOf(kPort1), "the Flash Loader");
    // Taking another over an old one lets the old one go.
    moved = claims.Take(kPort2, "the Flash Loader");
    EXPECT_TRUE(claims.HolderOf(kPort1).empty());
    EXPECT_EQ(claims.HolderOf(kPort2), "the Flash Loader");
}

TEST(LinkClaims, ATransportOfUnknownLinkKeepsNobodyOut)
{
    LinkClaims claims;
    const LinkClaims::Claim unknown = claims.Take(LinkIdentity{}, "the Flash Loader");
    EXPECT_TRUE(unknown.IsHeld());
    EXPECT_TRUE(claims.HolderOf(LinkIdentity{}).empty());
    EXPECT_TRUE(claims.Take(LinkIdentity{}, "the Vesk Loader").IsHeld());
    EXPECT_EQ(claims.Refuse(kPort1, "Read all"), "");
}

// Puts the process's link settings back as they were.
class SavedLinkSettings
{
public:
    SavedLinkSettings() : m_saved(GetI2CSettings()) {}
    ~SavedLinkSettings()
    {
        SetI2CSettings(m_saved.interfaceType, m_saved.port, m_saved.timeout, m_saved.speed);
        SetUSBIds(m_saved.usbVendorId, m_saved.usbProductId);
        SetShareProjector(m_saved.shareProjector);
        SetI2CDeviceSelection(m_saved.deviceSelection);
    }
    SavedLinkSettings(const SavedLinkSettings&) = delete;
    SavedLinkSettings& operator=(const SavedLinkSettings&) = delete;

private:
    I2CLinkSettings m_saved;
};

TEST(LinkIdentity, OneWireWhateverKindOfLinkTalksOverIt)
{
    zyn::test::TempProfile settings;
    const SavedLinkSettings saved;
    zyn::Profile& profile = settings.profile();
    profile.WriteProfileString("Serial Ports", "COM1", "/dev/pts/71");
    profile.WriteProfileString("Serial Ports", "COM2", "/dev/pts/72");
    profile.WriteProfileString("Serial Ports", "COM3", "/dev/pts/71"); // a second name of COM1's device
    profile.WriteProfileInt("Serial", "Port", 1);
    profile.WriteProfileInt("OrvaneSerial", "Port", 1);
    profile.WriteProfileInt("Serial - Generic", "Port", 3);
    profile.WriteProfileInt("Serial - TumboBoard", "Port", 2);
    SetUSBIds(0x1234, 0x5678);
    SetI2CDeviceSelection("");
    SetShareProjector(0);

    const LinkIdentity bridge = LinkIdentityOf(I2CTypeSerialBridge);
    EXPECT_EQ(bridge.name, "serial port COM1 (/dev/pts/71)");
    const struct
    {
        const char* name;
        int a;
        int b;
        bool same;
    } cases[] = {
        {"the serial bridge and the Orvane serial link on one port", I2CTypeSerialBridge, I2CTypeOrvaneSerial, true},
        {"a port number naming the same device", I2CTypeSerialBridge, I2CTypeGenericSerial, true},
        {"another serial device", I2CTypeSerialBridge, I2CTypeTumboSerial, false},
        {"a serial port and a USB adapter", I2CTypeSerialBridge, I2CTypeDeVaSys, false},
        {"one adapter in both its modes", I2CTypeDeVaSys, I2CTypeDeVaSysOrvane, true},
        {"two kinds of adapter", I2CTypeDeVaSys, I2CTypeI2CPro, false},
        {"the native USB link in frame and HID mode", I2CTypeUsbNative, I2CTypeUsbHid, true},
        {"the tester and a real link", I2CTypeTester, I2CTypeUsbNative, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinkIdentityOf(c.a).SameLinkAs(LinkIdentityOf(c.b)), c.same) << c.name;

    // The stored interface type stands for -1, as when a tool makes its link.
    SetI2CInterfaceType(I2CTypeSerialBridge);
    EXPECT_TRUE(LinkIdentityOf(-1).SameLinkAs(bridge));

    // Other USB ids: another device.
    const LinkIdentity usb = LinkIdentityOf(I2CTypeUsbNative);
    SetUSBIds(0x1234, 0x9999);
    EXPECT_FALSE(LinkIdentityOf(I2CTypeUsbNative).SameLinkAs(usb));

    // While the projector is shared every tool talks through its server.
    SetShareProjector(1);
    EXPECT_TRUE(LinkIdentityOf(I2CTypeSerialBridge).SameLinkAs(LinkIdentityOf(I2CTypeUsbNative)));
}
} // namespace
