#include "links/usb/WinUsbApi.h"

#include "links/usb/UsbLastError.h"

#include <cstring>

WinUsbApi& WinUsbApi::Instance()
{
    static WinUsbApi instance;
    return instance;
}

WinUsbApi::~WinUsbApi() = default;

void WinUsbApi::SetBackend(std::unique_ptr<BulkBackend> backend)
{
    Close();
    m_backend = std::move(backend);
}

BulkBackend& WinUsbApi::Backend()
{
    if (!m_backend)
        m_backend = MakeLibusbBackend();
    return *m_backend;
}

UsbApi* WinUsbApi::Open(int vendorId, int productId)
{
    Close();
    m_device = Backend().Open(vendorId, productId);
    if (!m_device)
    {
        const std::string reason = Backend().LastError();
        zyn::usb::DebugTrace("Error: Device not found: -1 (" + reason + ")\n");
        zyn::usb::SetLastError(reason, -1);
        return nullptr;
    }
    m_vendorId = vendorId;
    m_productId = productId;
    m_location = m_device->Location();
    Backend().Watch(vendorId, productId,
                    [this](bool arrival, const std::string& location) { OnDeviceChange(arrival, location); });
    return this;
}

void WinUsbApi::Close()
{
    if (m_backend)
        m_backend->Watch(0, 0, nullptr);
    m_device.reset();
    m_location.clear();
}

void WinUsbApi::OnDeviceChange(bool arrival, const std::string& location)
{
    // Every process hears these announcements as "the projector came" and
    // "the projector went", so only changes of the device this layer uses
    // are announced. A second device of the same ids coming or going beside
    // it, or leaving while none is in use, is no news.
    if (arrival)
    {
        if (m_device)
            return;
        m_device = Backend().Open(m_vendorId, m_productId);
        if (!m_device)
            return;
        m_location = m_device->Location();
        zyn::usb::DebugTrace("Attached: " + m_location + "\n");
        SignalAttach();
        return;
    }
    if (!m_device)
        return;
    // Without a location on either side the departure is taken for ours:
    // the transfers to a device that is gone would fail anyway.
    if (!location.empty() && !m_location.empty() && location != m_location)
        return;
    LetGo();
}

void WinUsbApi::LetGo()
{
    zyn::usb::DebugTrace("Detached: " + m_location + "\n");
    m_device.reset();
    m_location.clear();
    SignalDetach();
}

bool WinUsbApi::Attached()
{
    if (m_device)
        return true;
    zyn::usb::SetLastError("Projector not attached", -1);
    return false;
}

int WinUsbApi::Failed()
{
    zyn::usb::SetLastError(m_device->LastError(), -1);
    // Unplugged while open: let go of it and tell every process.
    if (m_device->Gone())
        LetGo();
    return -1;
}

int WinUsbApi::Read(int pipe, std::uint8_t* buf, int len)
{
    if (!Attached())
        return -1;
    const int got = m_device->Transfer(pipe | 0x80, buf, len, m_readTimeout);
    return got < 0 ? Failed() : got;
}

int WinUsbApi::Write(int pipe, const std::uint8_t* buf, int len)
{
    if (!Attached())
        return -1;
    // libusb takes a mutable buffer for both directions; an out transfer
    // only reads it.
    const int sent = m_device->Transfer(pipe & 0x7F, const_cast<std::uint8_t*>(buf), len, m_writeTimeout);
    return sent < 0 ? Failed() : sent;
}

int WinUsbApi::Read00(std::uint8_t* buf, int len, std::uint8_t* setup)
{
    if (!Attached())
        return -1;
    const int got = m_device->Control(setup, buf, len, m_readTimeout);
    return got < 0 ? Failed() : got;
}

int WinUsbApi::Write00(const std::uint8_t* buf, int len, std::uint8_t* setup)
{
    if (!Attached())
        return -1;
    const int sent = m_device->Control(setup, const_cast<std::uint8_t*>(buf), len, m_writeTimeout);
    return sent < 0 ? Failed() : sent;
}

void WinUsbApi::ResetDevice()
{
    zyn::usb::ClearLastError();
}

int WinUsbApi::ResetPipe(int pipe)
{
    if (!Attached())
        return -1;
    return m_device->ClearHalt(pipe) < 0 ? Failed() : 1;
}

int WinUsbApi::GetMaxPacketSize(int pipe)
{
    if (!Attached())
        return -1;
    const int size = m_device->MaxPacketSize(pipe);
    return size < 0 ? Failed() : size;
}

void WinUsbApi::GetName(char* out)
{
    std::strcpy(out, "Microsoft WinUsb");
}
