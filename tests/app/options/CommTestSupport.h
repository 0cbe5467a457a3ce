#pragma once

#include "links/core/I2C.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CInterfaceType.h"
#include "links/core/I2CLinkSettings.h"
#include "links/serial/SerialPortPath.h"
#include "platform/settings/Profile.h"
#include "support/TempDir.h"

#include <QTreeWidget>

#include <string>
#include <vector>

namespace commtest
{
// Every COM port number of the page's list maps to a file in a temporary
// folder that does not exist, so no test opens the machine's own serial
// devices; tests map the few they need to pseudo-terminals. Needs the test's
// temporary settings to exist first.
class PortMap
{
public:
    PortMap()
    {
        for (int port = 1; port <= 32; ++port)
            Map(port, (m_dir / ("absent" + std::to_string(port))).string());
    }
    void Map(int port, const std::string& path)
    {
        zyn::GetProfile().WriteProfileString(zyn::kSerialPortsSection, zyn::SerialPortEntry(port).c_str(),
                                             path.c_str());
    }
    const zyn::test::TempDir& Dir() const { return m_dir; }

private:
    zyn::test::TempDir m_dir;
};

// Puts a stand-in into the driver table for every type code the program does
// not build yet, so the page lists all of its rows; records which codes
// CreateI2CDriver was asked for. The table comes back as it was afterwards.
class RecordingDrivers
{
public:
    RecordingDrivers()
    {
        for (int code = 3; code <= 17; ++code)
        {
            if (I2CDriverTable::Instance().Has(code))
                continue;
            I2CDriverTable::Instance().Set(code, [this](tostream*, int typeCode)
                                           {
                                               built.push_back(typeCode);
                                               return std::unique_ptr<I2C>();
                                           });
        }
    }
    // Every code records, built or not (nothing is opened).
    void RecordAll()
    {
        for (int code = 3; code <= 17; ++code)
            I2CDriverTable::Instance().Set(code, [this](tostream*, int typeCode)
                                           {
                                               built.push_back(typeCode);
                                               return std::unique_ptr<I2C>();
                                           });
    }

    std::vector<int> built;

private:
    I2CDriverTable::Override m_restore;
};

// Puts the process-wide link settings back after a test changed them.
class LinkSettingsGuard
{
public:
    LinkSettingsGuard() : m_saved(GetI2CSettings()) {}
    ~LinkSettingsGuard()
    {
        SetI2CSettings(m_saved.interfaceType, m_saved.port, m_saved.timeout, m_saved.speed);
        SetUSBIds(m_saved.usbVendorId, m_saved.usbProductId);
    }
    LinkSettingsGuard(const LinkSettingsGuard&) = delete;
    LinkSettingsGuard& operator=(const LinkSettingsGuard&) = delete;

private:
    I2CLinkSettings m_saved;
};

// A tool's part that rebuilds its transport whenever the link settings change.
class RebuildingListener : public I2CSettingsListener
{
public:
    RebuildingListener() { AddI2CSettingsListener(this); }
    ~RebuildingListener() override { RemoveI2CSettingsListener(this); }
    RebuildingListener(const RebuildingListener&) = delete;
    RebuildingListener& operator=(const RebuildingListener&) = delete;

    void OnI2CSettingsChanged() override
    {
        const I2CLinkSettings settings = GetI2CSettings();
        told.push_back(settings);
        transport = CreateI2CDriver(nullptr, -1);
    }

    std::vector<I2CLinkSettings> told;
    std::unique_ptr<I2C> transport;
};

// The interface indices of the checked rows of the page's list, in list order.
inline std::vector<int> CheckedRows(const QTreeWidget& list)
{
    std::vector<int> checked;
    for (int g = 0; g < list.topLevelItemCount(); ++g)
        for (int r = 0; r < list.topLevelItem(g)->childCount(); ++r)
            if (list.topLevelItem(g)->child(r)->checkState(0) == Qt::Checked)
                checked.push_back(list.topLevelItem(g)->child(r)->data(0, Qt::UserRole).toInt());
    return checked;
}

inline QTreeWidgetItem* RowOf(const QTreeWidget& list, int index)
{
    for (int g = 0; g < list.topLevelItemCount(); ++g)
        for (int r = 0; r < list.topLevelItem(g)->childCount(); ++r)
            if (list.topLevelItem(g)->child(r)->data(0, Qt::UserRole).toInt() == index)
                return list.topLevelItem(g)->child(r);
    return nullptr;
}
} // namespace commtest
