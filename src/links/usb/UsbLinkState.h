#pragma once

#include "links/usb/ZynUsb.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CString;
class ManualResetEvent;
class QObject;
class tostream;

namespace zyn::usb
{
class DeviceEventReceiver;

// What every object of one USB link class shares in the process: the broker
// link, the ids it was opened with, the time-outs of the "USB" section, the
// trace and error streams, the attach and detach events, the driver reference
// count, and the watcher that reports devices coming and going. The native
// and the Orvane USB links each keep one of these, apart from the other's.
class LinkState
{
public:
    struct Hooks
    {
        // Runs after the link opened, before the time-outs go to the broker:
        // the link class traces (and notes) the layer the broker chose.
        std::function<void()> opened;
        // Runs after the link closed.
        std::function<void()> closed;
    };

    // `deviceChangeMessage`, when given, is posted to the main window as a
    // device comes (wParam 1) or goes (0).
    LinkState(const char* deviceChangeMessage, Hooks hooks);
    ~LinkState();
    LinkState(const LinkState&) = delete;
    LinkState& operator=(const LinkState&) = delete;

    // What a new link object takes from the "USB" section.
    struct ObjectSettings
    {
        bool useSerialNumbers;
        int readDelay;
    };
    // A link object is made: the streams are built over `log`, the settings
    // read and traced, the driver counted for the ids.
    ObjectSettings AddObject(tostream* log, int vendorId, int productId);
    // A link object goes (`driverOpen`: it counted the driver). The last one
    // takes the events and the streams along.
    void RemoveObject(bool driverOpen);

    tostream& Trace() const { return *m_trace; }
    tostream& Errors() const { return *m_errors; }
    // One line in the error colour.
    void Error(const char* text) const;

    // Opens the broker link for the driver's ids unless it is open; a failure
    // is reported with one line and one box.
    bool Open();
    void Close();
    ZynUsbHandle Link() const { return m_link; }
    // "USB vid=%#x pid=%#x", with the layer's name while the link is open.
    CString Describe() const;

    ManualResetEvent* AttachEvent();
    ManualResetEvent* DetachEvent();

    // The watcher thread's report of a device coming (0) or going (1).
    void Signal(int code);
    // The GUI side of that report.
    void TraceDeviceEvent(std::uintptr_t code) const;
    // The window the device-change message goes to; a window that goes away
    // forgets itself first.
    void SetMainWindow(QObject* window);
    void ForgetMainWindow(QObject* window);

    // The broker's last error text.
    static std::string LastBrokerError();

private:
    void AcquireDriver(int vendorId, int productId);
    void ReleaseDriver();

    const char* m_deviceChangeName;
    Hooks m_hooks;
    ZynUsbHandle m_link = nullptr;
    int m_openVendor = 0;
    int m_openProduct = 0;
    int m_readTimeout = 10000;
    int m_writeTimeout = 10000;
    std::unique_ptr<tostream> m_trace;
    std::unique_ptr<tostream> m_errors;
    std::uint32_t m_eventMessage = 0;
    std::uint32_t m_deviceChangeMessage = 0;
    QPointer<DeviceEventReceiver> m_receiver; // while a link is open
    std::mutex m_eventsMutex;                 // the watcher thread reads the events and the window
    QObject* m_mainWindow = nullptr;
    std::unique_ptr<ManualResetEvent> m_attach;
    std::unique_ptr<ManualResetEvent> m_detach;
    int m_driverCount = 0;
    int m_driverVendor = 0;
    int m_driverProduct = 0;
};
} // namespace zyn::usb
