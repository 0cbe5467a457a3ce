#include "app/options/COptions.h"

#include "links/core/I2CLinkSettings.h"
#include "platform/settings/Profile.h"

COptions::COptions(const COptions& other)
    : m_writeThrough(false), m_open(other.m_open), m_save(other.m_save), m_title(other.m_title),
      m_i2cInterface(other.m_i2cInterface), m_i2cPort(other.m_i2cPort), m_i2cTimeout(other.m_i2cTimeout),
      m_i2cSpeed(other.m_i2cSpeed), m_lastProject(other.m_lastProject), m_usbVendorId(other.m_usbVendorId),
      m_usbProductId(other.m_usbProductId), m_shareProjector(other.m_shareProjector)
{
}

COptions& COptions::operator=(const COptions& other)
{
    if (&other == this)
        return *this;
    SetOpen(other.m_open);
    SetSave(other.m_save);
    SetTitle(other.m_title);
    // The link in use may differ from the stored one for a run (a tester
    // script on the command line); assigning an unchanged value back must
    // not switch it.
    if (other.m_i2cInterface != m_i2cInterface)
        SetI2CInterface(other.m_i2cInterface);
    SetI2CPort(other.m_i2cPort);
    SetI2CTimeout(other.m_i2cTimeout);
    SetI2CSpeed(other.m_i2cSpeed);
    SetLastProject(other.m_lastProject.GetString());
    SetUSBVendorId(other.m_usbVendorId);
    SetUSBProductId(other.m_usbProductId);
    SetShareProjector(other.m_shareProjector);
    return *this;
}

void COptions::Load()
{
    const zyn::Profile& profile = zyn::GetProfile();
    auto read = [&](const char* entry, int fallback)
    { return static_cast<int>(profile.GetProfileInt(kSection, entry, fallback)); };
    m_open = read("Open", 2);
    m_save = read("Save", 1);
    m_title = read("Title", 0);
    m_i2cInterface = read("I2CInterface", 3);
    m_i2cPort = read("I2CPort", 0);
    m_i2cTimeout = read("I2CTimeout", 50000);
    m_i2cSpeed = read("I2CSpeed", 1);
    m_usbVendorId = read("USBVendorId", kDefaultUSBVendorId);
    m_usbProductId = read("USBProductId", kDefaultUSBProductId);
    m_shareProjector = read("ShareProjector", 0);
    SetI2CSettings(m_i2cInterface, m_i2cPort, m_i2cTimeout, m_i2cSpeed);
    ::SetShareProjector(m_shareProjector);
    SetUSBIds(m_usbVendorId, m_usbProductId);
    m_lastProject = profile.GetProfileString(kSection, "LastProject", "");
    m_writeThrough = true;
}

void COptions::WriteInt(const char* entry, int value) const
{
    zyn::GetProfile().WriteProfileInt(kSection, entry, value);
}

void COptions::SetOpen(int value)
{
    m_open = value;
    if (m_writeThrough)
        WriteInt("Open", value);
}

void COptions::SetSave(int value)
{
    m_save = value;
    if (m_writeThrough)
        WriteInt("Save", value);
}

void COptions::SetTitle(int value)
{
    m_title = value;
    if (m_writeThrough)
        WriteInt("Title", value);
}

void COptions::SetI2CInterface(int value)
{
    m_i2cInterface = value;
    if (!m_writeThrough)
        return;
    WriteInt("I2CInterface", value);
    SetI2CInterfaceType(value);
}

void COptions::SetI2CPort(int value)
{
    m_i2cPort = value;
    if (!m_writeThrough)
        return;
    WriteInt("I2CPort", value);
    ::SetI2CPort(value);
}

void COptions::SetI2CTimeout(int value)
{
    m_i2cTimeout = value;
    if (!m_writeThrough)
        return;
    WriteInt("I2CTimeout", value);
    ::SetI2CTimeout(value);
}

void COptions::SetI2CSpeed(int value)
{
    m_i2cSpeed = value;
    if (!m_writeThrough)
        return;
    WriteInt("I2CSpeed", value);
    SetI2CSpeedSetting(value);
}

void COptions::SetLastProject(const char* path)
{
    m_lastProject = path ? path : "";
    if (m_writeThrough)
        zyn::GetProfile().WriteProfileString(kSection, "LastProject", m_lastProject.GetString());
}

void COptions::SetUSBVendorId(int value)
{
    m_usbVendorId = value;
    if (m_writeThrough)
        WriteInt("USBVendorId", value);
}

void COptions::SetUSBProductId(int value)
{
    m_usbProductId = value;
    if (m_writeThrough)
        WriteInt("USBProductId", value);
}

void COptions::SetShareProjector(int value)
{
    m_shareProjector = value;
    if (m_writeThrough)
        WriteInt("ShareProjector", value);
}
