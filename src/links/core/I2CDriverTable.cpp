#include "links/core/I2CDriverTable.h"

#include "links/serial/CGenericSerial.h"
#include "links/serial/CSerI2C.h"
#include "links/adapters/CUSBI2C.h"
#include "links/adapters/CUSBI2CORVANE.h"
#include "links/adapters/CyI2C.h"
#include "links/adapters/CySPI.h"
#include "links/adapters/I2CPro.h"
#include "links/adapters/I2CProOrvane.h"
#include "links/core/I2C.h"
#include "links/core/I2CInterfaceType.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/I2CTester.h"
#include "links/orvane/OrvaneCSerI2C.h"
#include "links/server/TarveshDriver.h"
#include "links/serial/TumboSerial.h"
#include "links/usb/USBNative.h"
#include "links/orvane/USBOrvane.h"
#include "links/adapters/VulUsb.h"

I2CDriverTable& I2CDriverTable::Instance()
{
    static I2CDriverTable table;
    return table;
}

I2CDriverTable::I2CDriverTable()
{
    RestoreDefaults();
}

void I2CDriverTable::RestoreDefaults()
{
    m_creators.clear();
    m_fallback = nullptr;
    m_shared = nullptr;
    // The factory hands no log to the DeVaSys link: it writes to its own channel.
    m_creators[I2CTypeDeVaSys] = [](tostream*, int) { return std::make_unique<CUSBI2C>(); };
    m_creators[I2CTypeI2CPro] = [](tostream* log, int) { return std::make_unique<I2CPro>(log); };
    m_creators[I2CTypeCypressI2C] = [](tostream* log, int) { return std::make_unique<CyI2C>(log); };
    m_creators[I2CTypeCypressSPI] = [](tostream* log, int) { return std::make_unique<CySPI>(log); };
    m_creators[I2CTypeSerialBridge] = [](tostream* log, int) { return std::make_unique<CSerI2C>(log); };
    m_creators[I2CTypeTester] = [](tostream* log, int) { return std::make_unique<I2CTester>(log); };
    m_creators[I2CTypeGenericSerial] = [](tostream* log, int) { return std::make_unique<CGenericSerial>(log); };
    m_creators[I2CTypeVulUsb] = [](tostream* log, int) { return std::make_unique<VulUsb>(log); };
    m_creators[I2CTypeTumboSerial] = [](tostream* log, int) { return std::make_unique<TumboSerial>(log); };
    // While the projector is shared, the server's link stands in for every
    // type, stamped with the code asked for.
    m_shared = [](tostream*, int typeCode) { return std::make_unique<TarveshDriver>(typeCode); };
    // The Orvane-line links.
    m_creators[I2CTypeUsbOrvane] = [](tostream* log, int) {
        const I2CLinkSettings settings = GetI2CSettings();
        return std::make_unique<USBOrvane>(settings.usbVendorId, settings.usbProductId, log);
    };
    m_creators[I2CTypeOrvaneSerial] = [](tostream* log, int) { return std::make_unique<OrvaneCSerI2C>(log); };
    // Like the plain DeVaSys link, its Orvane twin writes to its own channel.
    m_creators[I2CTypeDeVaSysOrvane] = [](tostream*, int) { return std::make_unique<CUSBI2CORVANE>(); };
    m_creators[I2CTypeI2CProOrvane] = [](tostream* log, int) { return std::make_unique<I2CProOrvane>(log); };
    // The native USB link serves both its own codes (frame and HID mode) and
    // every code this program has no class for.
    const Creator usb = [](tostream* log, int) {
        const I2CLinkSettings settings = GetI2CSettings();
        return std::make_unique<USBNative>(settings.usbVendorId, settings.usbProductId, log);
    };
    m_creators[I2CTypeUsbNative] = usb;
    m_creators[I2CTypeUsbHid] = usb;
    m_fallback = usb;
}

void I2CDriverTable::Set(int typeCode, Creator creator)
{
    m_creators[typeCode] = std::move(creator);
}

void I2CDriverTable::Remove(int typeCode)
{
    m_creators.erase(typeCode);
}

I2CDriverTable::Creator I2CDriverTable::Find(int typeCode) const
{
    auto it = m_creators.find(typeCode);
    return it != m_creators.end() ? it->second : m_fallback;
}

I2CDriverTable::Override::Override()
    : m_creators(Instance().m_creators), m_fallback(Instance().m_fallback), m_shared(Instance().m_shared)
{
}

I2CDriverTable::Override::~Override()
{
    Instance().m_creators = std::move(m_creators);
    Instance().m_fallback = std::move(m_fallback);
    Instance().m_shared = std::move(m_shared);
}

std::unique_ptr<I2C> CreateI2CDriver(tostream* log, int typeCode)
{
    const I2CLinkSettings settings = GetI2CSettings();
    if (typeCode == -1)
        typeCode = settings.interfaceType;

    const I2CDriverTable& table = I2CDriverTable::Instance();
    if (settings.shareProjector)
    {
        const auto& shared = table.Shared();
        return shared ? shared(log, typeCode) : nullptr;
    }

    const I2CDriverTable::Creator create = table.Find(typeCode);
    if (!create)
        return nullptr;
    std::unique_ptr<I2C> driver = create(log, typeCode);
    if (!driver)
        return nullptr;
    driver->SelectDevice(settings.deviceSelection);
    driver->SetPort(static_cast<std::uint8_t>(settings.port & 0xFF));
    driver->SetTimeout(settings.timeout);
    driver->SetSpeedSetting(settings.speed);
    if (typeCode != I2CTypeTumboSerial)
        driver->Reset();
    return driver;
}
