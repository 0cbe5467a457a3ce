#include "links/adapters/CUSBI2C.h"
#include "links/adapters/CUSBI2CORVANE.h"
#include "links/adapters/CyI2C.h"
#include "links/adapters/CySPI.h"
#include "links/adapters/I2CPro.h"
#include "links/adapters/I2CProOrvane.h"
#include "links/adapters/VulUsb.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/I2CTester.h"
#include "links/core/WaitDeferralHook.h"
#include "links/orvane/OrvaneCSerI2C.h"
#include "links/orvane/USBOrvane.h"
#include "links/serial/CGenericSerial.h"
#include "links/serial/CSerI2C.h"
#include "links/serial/TumboSerial.h"
#include "links/server/TarveshDriver.h"
#include "links/usb/USBNative.h"
#include "sim/TarveshSimServer.h"

#include "SpyTransport.h"
#include "links/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

using zyn::test::SpyTransport;

namespace
{
// Puts the process-wide link settings back after each test.
class LinkSettingsTest : public testing::Test
{
protected:
    void TearDown() override
    {
        SetI2CSettings(m_saved.interfaceType, m_saved.port, m_saved.timeout, m_saved.speed);
        SetUSBIds(m_saved.usbVendorId, m_saved.usbProductId);
        SetShareProjector(m_saved.shareProjector);
        SetI2CDeviceSelection(m_saved.deviceSelection);
    }
    I2CLinkSettings m_saved = GetI2CSettings();
};

// Every code of the table, the fallback and the shared link replaced by
// spies that say what they are and log their set-up calls.
class FactoryTest : public LinkSettingsTest
{
protected:
    FactoryTest()
    {
        auto& table = I2CDriverTable::Instance();
        for (int code = 3; code <= 17; ++code)
            table.Set(code, Spy("class" + std::to_string(code)));
        table.SetFallback(Spy("fallback"));
        table.SetShared(Spy("shared"));
    }

    I2CDriverTable::Creator Spy(std::string name)
    {
        return [this, name](tostream*, int code) {
            built.push_back(name + "(" + std::to_string(code) + ")");
            return std::make_unique<SpyTransport>(code, &calls);
        };
    }

    I2CDriverTable::Override m_restore;
    std::vector<std::string> built;
    std::vector<std::string> calls;
};
} // namespace

TEST_F(FactoryTest, EachCodeBuildsItsClassAndUnknownCodesTakeTheFallback)
{
    for (int code = 3; code <= 17; ++code)
    {
        built.clear();
        ASSERT_NE(CreateI2CDriver(nullptr, code), nullptr);
        EXPECT_EQ(built, std::vector<std::string>{"class" + std::to_string(code) + "(" + std::to_string(code) + ")"});
    }
    for (int code : {0, 1, 2, 18, 99})
    {
        built.clear();
        CreateI2CDriver(nullptr, code);
        EXPECT_EQ(built.size(), 1u);
        EXPECT_EQ(built[0].rfind("fallback", 0), 0u) << code;
    }
}

TEST_F(FactoryTest, MinusOneTakesTheStoredInterfaceType)
{
    const std::map<int, std::string> expected = {{5, "class5(5)"}, {10, "class10(10)"}, {0, "fallback(0)"},
                                                 {1, "fallback(1)"}, {2, "fallback(2)"}, {18, "fallback(18)"}};
    for (const auto& [stored, name] : expected)
    {
        built.clear();
        SetI2CInterfaceType(stored);
        CreateI2CDriver(nullptr, -1);
        EXPECT_EQ(built, std::vector<std::string>{name});
    }
}

TEST_F(FactoryTest, SetUpCallsInOrderThenReset)
{
    SetI2CSettings(4, 0x1203, 777, 2);
    SetI2CDeviceSelection("1-2.3");
    CreateI2CDriver(nullptr, 4);
    EXPECT_EQ(calls, (std::vector<std::string>{"SelectDevice:1-2.3", "SetPort:3", "SetTimeout:777",
                                               "SetSpeedSetting:2", "Reset"}));
}

TEST_F(FactoryTest, EvaluationBoardLinkGetsNoReset)
{
    CreateI2CDriver(nullptr, 11);
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Reset"), 0);
}

TEST_F(FactoryTest, ShareProjectorBuildsTheSharedLinkWithoutSetUp)
{
    SetShareProjector(1);
    for (int code : {4, 11, 5, -1})
    {
        built.clear();
        SetI2CInterfaceType(6);
        auto driver = CreateI2CDriver(nullptr, code);
        ASSERT_NE(driver, nullptr);
        const int effective = code == -1 ? 6 : code;
        EXPECT_EQ(built, std::vector<std::string>{"shared(" + std::to_string(effective) + ")"});
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(FactoryTest, AbsentClassGivesNoTransport)
{
    auto& table = I2CDriverTable::Instance();
    table.Remove(8);
    table.SetFallback(nullptr);
    EXPECT_EQ(CreateI2CDriver(nullptr, 8), nullptr);
    SetShareProjector(1);
    table.SetShared(nullptr);
    EXPECT_EQ(CreateI2CDriver(nullptr, 6), nullptr);
}

TEST(I2CDriverTableDefaults, BuildsTheTransportsOfThisProgram)
{
    I2CDriverTable::Override restore;
    I2CDriverTable::Instance().RestoreDefaults();
    zyn::test::SimulatedSerialProjector projector(1);
    projector.profile.profile().WriteProfileInt("Serial - Generic", "Port", 1);
    zyn::test::PumpingClock clock(projector.peer);
    I2CTester::ChooserOverride noScript([] { return CString(); });
    zyn::test::RecordedLog log;

    struct Case
    {
        int code;
        int typeId;
        const char* description;
    };
    for (const Case c : {Case{4, 4, "Serial Port 1"}, Case{6, 6, "I2C Tester Interface"},
                         Case{7, 7, "Generic Serial Port 1"}})
    {
        auto driver = CreateI2CDriver(&log.stream, c.code);
        ASSERT_NE(driver, nullptr) << c.code;
        EXPECT_EQ(driver->TypeID(), c.typeId);
        EXPECT_EQ(driver->GetDescription(), CString(c.description));
    }
    // The native USB link serves its two codes and every code without a class.
    EXPECT_TRUE(I2CDriverTable::Instance().Has(5));
    EXPECT_TRUE(I2CDriverTable::Instance().Has(10));
    EXPECT_TRUE(I2CDriverTable::Instance().Find(99));
}

TEST(I2CDriverTableDefaults, EveryTypeCodeBuildsTheClassOfItsCode)
{
    I2CDriverTable::Override restore;
    I2CDriverTable::Instance().RestoreDefaults();
    // What the constructors reach for: a line on COM1, the vendor libraries,
    // no tester script.
    zyn::test::SimulatedSerialProjector projector(1);
    zyn::Profile& profile = projector.profile.profile();
    profile.WriteProfileInt("Serial - Generic", "Port", 1);
    profile.WriteProfileString("Devasys", "Library", FAKE_USBI2CIO_PATH);
    profile.WriteProfileString("VulUsb", "Library", FAKE_ZYNUSBCY_PATH);
    zyn::test::PumpingClock clock(projector.peer);
    I2CTester::ChooserOverride noScript([] { return CString(); });
    zyn::test::RecordedLog log;

    const std::map<int, std::type_index> expected = {
        {3, typeid(CUSBI2C)},
        {4, typeid(CSerI2C)},
        {5, typeid(USBNative)},
        {6, typeid(I2CTester)},
        {7, typeid(CGenericSerial)},
        {8, typeid(I2CPro)},
        {9, typeid(VulUsb)},
        {10, typeid(USBNative)},
        {11, typeid(TumboSerial)},
        {12, typeid(USBOrvane)},
        {13, typeid(OrvaneCSerI2C)},
        {14, typeid(CUSBI2CORVANE)},
        {15, typeid(I2CProOrvane)},
        {16, typeid(CyI2C)},
        {17, typeid(CySPI)},
        // Every other code: the native USB link.
        {0, typeid(USBNative)},
        {2, typeid(USBNative)},
        {18, typeid(USBNative)},
        {255, typeid(USBNative)},
    };
    for (const auto& [code, type] : expected)
    {
        const I2CDriverTable::Creator create = I2CDriverTable::Instance().Find(code);
        ASSERT_TRUE(create) << code;
        std::unique_ptr<I2C> driver = create(&log.stream, code);
        ASSERT_NE(driver, nullptr) << code;
        const I2C& built = *driver;
        EXPECT_EQ(std::type_index(typeid(built)), type) << code;
    }
}

TEST_F(LinkSettingsTest, ShareProjectorBuildsTheServersLinkForEveryCode)
{
    I2CDriverTable::Override restore;
    I2CDriverTable::Instance().RestoreDefaults();
    zyn::test::TempProfile profile;
    zyn::sim::ProjectorModel model;
    zyn::sim::TarveshSimServer server(model);
    zyn::ProjectorServerOverride inProcess(server);
    SetI2CInterfaceType(7);
    SetShareProjector(1);
    for (int code : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 99, -1})
    {
        server.ClearCalls();
        std::unique_ptr<I2C> driver = CreateI2CDriver(nullptr, code);
        ASSERT_NE(driver, nullptr) << code;
        const I2C& built = *driver;
        EXPECT_EQ(std::type_index(typeid(built)), std::type_index(typeid(TarveshDriver))) << code;
        EXPECT_EQ(driver->TypeID(), code == -1 ? 7 : code) << "stamped with the code asked for";
        const auto calls = server.Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Projector.Reset"), 0) << code;
    }
}

namespace
{
struct CountingListener : I2CSettingsListener
{
    int told = 0;
    std::function<void()> onTold;
    void OnI2CSettingsChanged() override
    {
        ++told;
        if (onTold)
            onTold();
    }
};
} // namespace

TEST_F(LinkSettingsTest, WhichSettersTellTheListeners)
{
    CountingListener listener;
    AddI2CSettingsListener(&listener);
    SetI2CSettings(4, 2, 100, 1);
    SetI2CInterfaceType(6);
    SetI2CPort(3);
    SetI2CTimeout(5);
    EXPECT_EQ(listener.told, 0);
    SetI2CSpeedSetting(2);
    SetUSBIds(0x1234, 0x5678);
    SetShareProjector(0);
    SetI2CDeviceSelection("dev");
    EXPECT_EQ(listener.told, 4);
    RemoveI2CSettingsListener(&listener);

    const I2CLinkSettings s = GetI2CSettings();
    EXPECT_EQ(s.interfaceType, 6);
    EXPECT_EQ(s.port, 3);
    EXPECT_EQ(s.timeout, 5);
    EXPECT_EQ(s.speed, 2);
    EXPECT_EQ(s.usbVendorId, 0x1234);
    EXPECT_EQ(s.usbProductId, 0x5678);
    EXPECT_EQ(s.deviceSelection, "dev");
}

TEST_F(LinkSettingsTest, RegistryDuplicatesAndUnknownRemovals)
{
    CountingListener twice;
    CountingListener never;
    AddI2CSettingsListener(&twice);
    AddI2CSettingsListener(&twice);
    RemoveI2CSettingsListener(&never);
    NotifyI2CSettingsListeners();
    EXPECT_EQ(twice.told, 2);
    RemoveI2CSettingsListener(&twice);
    NotifyI2CSettingsListeners();
    EXPECT_EQ(twice.told, 3);
    RemoveI2CSettingsListener(&twice);
    NotifyI2CSettingsListeners();
    EXPECT_EQ(twice.told, 3);
}

TEST_F(LinkSettingsTest, ListenerRemovingItselfDoesNotMakeTheNextOneMissOut)
{
    CountingListener first;
    CountingListener second;
    CountingListener third;
    first.onTold = [&] { RemoveI2CSettingsListener(&first); };
    second.onTold = [&] { RemoveI2CSettingsListener(&third); }; // removed before its turn: not told
    AddI2CSettingsListener(&first);
    AddI2CSettingsListener(&second);
    AddI2CSettingsListener(&third);
    SetI2CSpeedSetting(1);
    EXPECT_EQ(first.told, 1);
    EXPECT_EQ(second.told, 1);
    EXPECT_EQ(third.told, 0);
    RemoveI2CSettingsListener(&second);
}

namespace
{
// The application's waits as the links see them: whether one runs, and what
// is put off until it has ended.
struct WaitsOfTheApplication final : zyn::WaitDeferralHook
{
    bool waiting = true;
    std::vector<std::function<void()>> putOff;
    bool IsWaiting() const override { return waiting; }
    void RunAfterWaits(std::function<void()> action) override { putOff.push_back(std::move(action)); }
    // The wait ends and its code returns: what it put off runs.
    void End()
    {
        waiting = false;
        for (auto& action : std::exchange(putOff, {}))
            action();
    }
};
} // namespace

// A listener makes its link anew when told; during a wait of the
// application the waiting code may stand on the old link. So the changes
// made meanwhile are told once the wait has ended, once for all of them, and
// a change with no wait running is told at once, as it is where no hook is
// installed (no windows, nothing waits).
TEST_F(LinkSettingsTest, ChangesDuringAWaitAreToldOnceAfterIt)
{
    CountingListener listener;
    AddI2CSettingsListener(&listener);
    WaitsOfTheApplication waits;
    {
        const zyn::WaitDeferralHookScope installed(waits);
        SetI2CSpeedSetting(2);
        SetShareProjector(1);
        SetI2CDeviceSelection("COM3");
        EXPECT_EQ(listener.told, 0) << "told under the wait";
        EXPECT_EQ(waits.putOff.size(), 1u) << "one telling for the three changes";
        waits.End();
        EXPECT_EQ(listener.told, 1);
        EXPECT_EQ(GetI2CSettings().deviceSelection, "COM3") << "told of the last change";

        SetI2CSpeedSetting(3);
        EXPECT_EQ(listener.told, 2) << "no wait: at once";
        waits.waiting = true;
        SetI2CSpeedSetting(1);
        EXPECT_EQ(listener.told, 2) << "the next wait puts off again";
        waits.End();
        EXPECT_EQ(listener.told, 3);
    }
    SetI2CSpeedSetting(2);
    EXPECT_EQ(listener.told, 4) << "no hook: at once";
    RemoveI2CSettingsListener(&listener);
}
