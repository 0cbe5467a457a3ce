#include "links/usb/BulkBackend.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <libusb.h>

#include <vector>

namespace
{
std::string LocationOf(libusb_device* device)
{
    return std::to_string(libusb_get_bus_number(device)) + "-" + std::to_string(libusb_get_device_address(device));
}

class LibusbDevice final : public BulkDevice
{
public:
    LibusbDevice(libusb_context* context, libusb_device_handle* handle) : m_context(context), m_handle(handle) {}
    ~LibusbDevice() override
    {
        libusb_release_interface(m_handle, 0);
        libusb_close(m_handle);
        libusb_exit(m_context);
    }

    int Transfer(int endpoint, std::uint8_t* data, int len, int timeoutMs) override
    {
        int moved = 0;
        const int rc = libusb_bulk_transfer(m_handle, static_cast<unsigned char>(endpoint), data, len, &moved,
                                            static_cast<unsigned>(timeoutMs));
        if (rc != 0 && !(rc == LIBUSB_ERROR_TIMEOUT && moved > 0))
            return Fail(rc);
        return moved;
    }

    int Control(const std::uint8_t* setup, std::uint8_t* data, int len, int timeoutMs) override
    {
        const auto value = static_cast<std::uint16_t>(setup[2] | (setup[3] << 8));
        const auto index = static_cast<std::uint16_t>(setup[4] | (setup[5] << 8));
        const int rc = libusb_control_transfer(m_handle, setup[0], setup[1], value, index, data,
                                               static_cast<std::uint16_t>(len), static_cast<unsigned>(timeoutMs));
        return rc < 0 ? Fail(rc) : rc;
    }

    int ClearHalt(int endpoint) override
    {
        const int rc = libusb_clear_halt(m_handle, static_cast<unsigned char>(endpoint));
        return rc < 0 ? Fail(rc) : 0;
    }

    int MaxPacketSize(int endpoint) override
    {
        const int rc = libusb_get_max_packet_size(libusb_get_device(m_handle), static_cast<unsigned char>(endpoint));
        return rc < 0 ? Fail(rc) : rc;
    }

    std::string LastError() override { return m_error; }
    bool Gone() override { return m_gone; }
    std::string Location() override { return LocationOf(libusb_get_device(m_handle)); }

private:
    int Fail(int rc)
    {
        m_error = libusb_strerror(static_cast<libusb_error>(rc));
        m_gone = m_gone || rc == LIBUSB_ERROR_NO_DEVICE;
        return -1;
    }

    libusb_context* m_context;
    libusb_device_handle* m_handle;
    std::string m_error;
    bool m_gone = false;
};

class LibusbBackend final : public BulkBackend
{
public:
    LibusbBackend() = default;
    ~LibusbBackend() override { StopWatching(); }
    LibusbBackend(const LibusbBackend&) = delete;
    LibusbBackend& operator=(const LibusbBackend&) = delete;

    // libusb's hot-plug callbacks, driven from the GUI thread: its event
    // descriptors sit under socket notifiers, so a callback runs there while
    // libusb handles its events, and the handler runs once that is through
    // (a handler may open the device, which libusb does not allow inside
    // its own callback).
    void Watch(int vendorId, int productId, ChangeHandler handler) override
    {
        StopWatching();
        m_handler = std::move(handler);
        if (!m_handler || libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0 ||
            QCoreApplication::instance() == nullptr ||
            QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        if (libusb_init(&m_watchContext) != 0)
        {
            m_watchContext = nullptr;
            return;
        }
        const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        if (libusb_hotplug_register_callback(m_watchContext, events, LIBUSB_HOTPLUG_NO_FLAGS, vendorId, productId,
                                             LIBUSB_HOTPLUG_MATCH_ANY, &LibusbBackend::OnHotplug, this,
                                             &m_callback) != LIBUSB_SUCCESS)
        {
            StopWatching();
            return;
        }
        m_registered = true;
        const libusb_pollfd** fds = libusb_get_pollfds(m_watchContext);
        for (const libusb_pollfd** fd = fds; fd != nullptr && *fd != nullptr; ++fd)
        {
            auto notifier = std::make_unique<QSocketNotifier>((*fd)->fd, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { HandleEvents(); });
            m_notifiers.push_back(std::move(notifier));
        }
        libusb_free_pollfds(fds);
    }

    std::unique_ptr<BulkDevice> Open(int vendorId, int productId) override
    {
        libusb_context* context = nullptr;
        int rc = libusb_init(&context);
        if (rc != 0)
        {
            m_error = libusb_strerror(static_cast<libusb_error>(rc));
            return nullptr;
        }
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context, &list);
        libusb_device_handle* handle = nullptr;
        m_error = "Device not found";
        for (ssize_t i = 0; i < count && handle == nullptr; ++i)
        {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) != 0 || descriptor.idVendor != vendorId ||
                descriptor.idProduct != productId || !HasVendorInterface0(list[i]))
                continue;
            rc = libusb_open(list[i], &handle);
            if (rc != 0)
            {
                m_error = libusb_strerror(static_cast<libusb_error>(rc));
                handle = nullptr;
                continue;
            }
            libusb_set_auto_detach_kernel_driver(handle, 1);
            rc = libusb_claim_interface(handle, 0);
            if (rc != 0)
            {
                m_error = libusb_strerror(static_cast<libusb_error>(rc));
                libusb_close(handle);
                handle = nullptr;
            }
        }
        if (list != nullptr)
            libusb_free_device_list(list, 1);
        if (handle == nullptr)
        {
            libusb_exit(context);
            return nullptr;
        }
        return std::make_unique<LibusbDevice>(context, handle);
    }

    std::string LastError() override { return m_error; }

private:
    static bool HasVendorInterface0(libusb_device* device)
    {
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(device, &config) != 0)
            return false;
        bool found = false;
        for (int i = 0; i < config->bNumInterfaces && !found; ++i)
            for (int a = 0; a < config->interface[i].num_altsetting; ++a)
            {
                const libusb_interface_descriptor& alt = config->interface[i].altsetting[a];
                if (alt.bInterfaceNumber == 0 && alt.bInterfaceClass == LIBUSB_CLASS_VENDOR_SPEC)
                    found = true;
            }
        libusb_free_config_descriptor(config);
        return found;
    }

    void StopWatching()
    {
        m_notifiers.clear();
        if (m_watchContext != nullptr)
        {
            if (m_registered)
                libusb_hotplug_deregister_callback(m_watchContext, m_callback);
            libusb_exit(m_watchContext);
        }
        m_watchContext = nullptr;
        m_registered = false;
        m_changes.clear();
    }

    static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self)
    {
        static_cast<LibusbBackend*>(self)->m_changes.emplace_back(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED,
                                                                  LocationOf(device));
        return 0; // stay registered
    }

    void HandleEvents()
    {
        timeval none{};
        libusb_handle_events_timeout_completed(m_watchContext, &none, nullptr);
        // The handler may stop or restart the watch: hand it a copy.
        std::vector<std::pair<bool, std::string>> changes;
        changes.swap(m_changes);
        const ChangeHandler handler = m_handler;
        for (const auto& [arrival, location] : changes)
            if (handler)
                handler(arrival, location);
    }

    std::string m_error;
    ChangeHandler m_handler;
    libusb_context* m_watchContext = nullptr;
    libusb_hotplug_callback_handle m_callback = 0;
    bool m_registered = false;
    std::vector<std::unique_ptr<QSocketNotifier>> m_notifiers;
    std::vector<std::pair<bool, std::string>> m_changes;
};
} // namespace

std::unique_ptr<BulkBackend> MakeLibusbBackend()
{
    return std::make_unique<LibusbBackend>();
}
