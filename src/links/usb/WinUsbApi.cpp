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
    return this;
}

void WinUsbApi::Close()
{
    m_device.reset();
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
    if (m_device->Gone())
    {
        // Unplugged while open: let go of it and tell every process.
        zyn::usb::DebugTrace("Detached\n");
        m_device.reset();
        SignalDetach();
    }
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
