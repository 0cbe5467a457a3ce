#include "links/usb/BulkBackend.h"

#include <libusb.h>

namespace
{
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

    std::string m_error;
};
} // namespace

std::unique_ptr<BulkBackend> MakeLibusbBackend()
{
    return std::make_unique<LibusbBackend>();
}
