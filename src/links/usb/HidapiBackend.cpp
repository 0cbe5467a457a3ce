#include "links/usb/HidBackend.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include "platform/Numbers.h"

#include <hidapi/hidapi.h>
#include <libudev.h>

#include <cstring>
#include <filesystem>

namespace
{
std::string Narrow(const wchar_t* text)
{
    if (text == nullptr)
        return {};
    return QString::fromWCharArray(text).toStdString();
}

} // namespace

std::string HidLocationOf(const std::string& path, const std::filesystem::path& hidrawClass)
{
    const std::string node = std::filesystem::path(path).filename().string();
    std::error_code error;
    std::filesystem::path dir = std::filesystem::canonical(hidrawClass / node / "device", error);
    if (error)
        return path;
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
    {
        const std::string name = dir.filename().string();
        // "1-2.3" is a USB device; "1-2.3:1.0" its interface; "usb1" the bus.
        if (!name.empty() && name.find(':') == std::string::npos && name.find('-') != std::string::npos &&
            zyn::IsDigit(name[0]))
            return name;
    }
    return path;
}

namespace
{
std::string LocationOf(const std::string& path)
{
    return HidLocationOf(path, "/sys/class/hidraw");
}

class HidapiDevice final : public HidDevice
{
public:
    explicit HidapiDevice(hid_device* device) : m_device(device) {}
    ~HidapiDevice() override { hid_close(m_device); }

    int Write(const std::uint8_t* report, int) override
    {
        // hidraw writes do not block for long; the device takes the report
        // or the call fails.
        return hid_write(m_device, report, kReportSize);
    }
    int Read(std::uint8_t* data, int timeoutMs) override
    {
        return hid_read_timeout(m_device, data, kReportSize - 1, timeoutMs);
    }
    void Flush() override
    {
        std::uint8_t data[kReportSize];
        while (hid_read_timeout(m_device, data, kReportSize - 1, 0) > 0)
        {
        }
    }
    std::string LastError() override { return Narrow(hid_error(m_device)); }

private:
    hid_device* m_device;
};

class HidapiBackend final : public HidBackend
{
public:
    HidapiBackend() { hid_init(); }
    ~HidapiBackend() override
    {
        Watch(nullptr);
        hid_exit();
    }

    std::vector<HidDeviceInfo> Enumerate(int vendorId, int productId) override
    {
        std::vector<HidDeviceInfo> found;
        hid_device_info* list =
            hid_enumerate(static_cast<unsigned short>(vendorId), static_cast<unsigned short>(productId));
        for (hid_device_info* it = list; it != nullptr; it = it->next)
        {
            HidDeviceInfo info;
            info.path = it->path != nullptr ? it->path : "";
            info.location = LocationOf(info.path);
            info.vendorId = it->vendor_id;
            info.productId = it->product_id;
            // hidraw reports -1 for devices that are not USB; take them as the
            // only interface.
            info.interfaceNumber = it->interface_number < 0 ? 0 : it->interface_number;
            found.push_back(std::move(info));
        }
        hid_free_enumeration(list);
        if (found.empty())
            m_lastError = "No matching HID device attached";
        return found;
    }

    std::unique_ptr<HidDevice> OpenPath(const std::string& path) override
    {
        hid_device* device = hid_open_path(path.c_str());
        if (device == nullptr)
        {
            m_lastError = std::string("Cannot open ") + path + ": " + std::strerror(errno);
            return nullptr;
        }
        return std::make_unique<HidapiDevice>(device);
    }

    std::string LastError() override { return m_lastError; }

    void Watch(ChangeHandler handler) override
    {
        m_notifier.reset();
        if (m_monitor != nullptr)
            udev_monitor_unref(m_monitor);
        if (m_udev != nullptr)
            udev_unref(m_udev);
        m_monitor = nullptr;
        m_udev = nullptr;
        m_handler = std::move(handler);
        // Arrivals and removals are told on the GUI thread, where the owner
        // runs its requests; without an event loop there is nobody to tell.
        if (!m_handler || QCoreApplication::instance() == nullptr ||
            QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        m_udev = udev_new();
        if (m_udev == nullptr)
            return;
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor == nullptr)
            return;
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr);
        udev_monitor_enable_receiving(m_monitor);
        m_notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnMonitor(); });
    }

private:
    void OnMonitor()
    {
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (device == nullptr)
            return;
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        HidDeviceInfo info;
        info.path = node != nullptr ? node : "";
        // The ids sit on the HID parent ("0003:VVVV:PPPP.NNNN").
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
        const char* hidId = hid != nullptr ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
        if (hidId != nullptr)
        {
            const char* end = nullptr;
            zyn::StrToUL(hidId, &end, 16);
            if (*end == ':')
                info.vendorId = static_cast<int>(zyn::StrToUL(end + 1, &end, 16));
            if (*end == ':')
                info.productId = static_cast<int>(zyn::StrToUL(end + 1, &end, 16));
        }
        udev_device* usbInterface = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_interface");
        const char* number =
            usbInterface != nullptr ? udev_device_get_sysattr_value(usbInterface, "bInterfaceNumber") : nullptr;
        info.interfaceNumber = number != nullptr ? static_cast<int>(zyn::StrToUL(number, nullptr, 16)) : 0;
        info.location = LocationOf(info.path);
        const bool arrival = action != nullptr && std::strcmp(action, "add") == 0;
        const bool removal = action != nullptr && std::strcmp(action, "remove") == 0;
        udev_device_unref(device);
        if ((arrival || removal) && m_handler)
            m_handler(arrival, info);
    }

    std::string m_lastError;
    ChangeHandler m_handler;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
} // namespace

std::unique_ptr<HidBackend> MakeHidapiBackend()
{
    return std::make_unique<HidapiBackend>();
}
