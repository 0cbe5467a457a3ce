#pragma once

#include "links/core/UsbDefaultIds.h"
#include "platform/CString.h"

// The user options kept in the settings section "Settings". The application
// owns one, loads it once at start-up and from then on every setter writes
// through to the settings (and, for the link values, to the process-wide link
// settings). A copy never writes: the Preferences dialog edits a copy and
// assigns it back on OK, so Cancel leaves everything untouched.
class COptions
{
public:
    static constexpr const char* kSection = "Settings";
    // The USB device the USB transports look for until the user names another.
    static constexpr int kDefaultUSBVendorId = zyn::kDefaultUsbVendorId;
    static constexpr int kDefaultUSBProductId = zyn::kDefaultUsbProductId;

    COptions() = default;
    // Copies the values; the copy starts with write-through off.
    COptions(const COptions& other);
    // Through the setters, so write-through applies; a self-assignment writes nothing.
    COptions& operator=(const COptions& other);
    virtual ~COptions() = default;

    // Reads every value, pushes the link settings, then turns write-through on.
    void Load();

    void SetOpen(int value);
    void SetSave(int value);
    void SetTitle(int value);
    void SetI2CInterface(int value);
    void SetI2CPort(int value);
    void SetI2CTimeout(int value);
    void SetI2CSpeed(int value);
    // Null is the empty text.
    void SetLastProject(const char* path);
    void SetUSBVendorId(int value);
    void SetUSBProductId(int value);
    void SetShareProjector(int value);

    int GetOpen() const { return m_open; }
    int GetSave() const { return m_save; }
    int GetTitle() const { return m_title; }
    int GetI2CInterface() const { return m_i2cInterface; }
    int GetI2CPort() const { return m_i2cPort; }
    int GetI2CTimeout() const { return m_i2cTimeout; }
    int GetI2CSpeed() const { return m_i2cSpeed; }
    const CString& GetLastProject() const { return m_lastProject; }
    int GetUSBVendorId() const { return m_usbVendorId; }
    int GetUSBProductId() const { return m_usbProductId; }
    int GetShareProjector() const { return m_shareProjector; }
    bool IsWriteThrough() const { return m_writeThrough; }

private:
    void WriteInt(const char* entry, int value) const;

    bool m_writeThrough = false;
    int m_open = 2;
    int m_save = 1;
    int m_title = 0;
    int m_i2cInterface = 3;
    int m_i2cPort = 0;
    int m_i2cTimeout = 50000;
    int m_i2cSpeed = 1;
    CString m_lastProject;
    int m_usbVendorId = kDefaultUSBVendorId;
    int m_usbProductId = kDefaultUSBProductId;
    int m_shareProjector = 0;
};
