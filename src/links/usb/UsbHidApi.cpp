#include "links/usb/UsbHidApi.h"

#include "links/usb/UsbLastError.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
constexpr int kPiece = 64;
constexpr int kWaitTimeoutStatus = 258; // the status a timed-out wait reports
constexpr const char* kNotAttached = "Projector not attached";
constexpr int kReaderPollMs = 100;     // how soon the reader sees it must stop

bool SameText(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

void SetTimedOut()
{
    zyn::usb::SetLastError("The wait operation timed out.", kWaitTimeoutStatus);
}
} // namespace

UsbHidApi& UsbHidApi::Instance()
{
    static UsbHidApi instance;
    return instance;
}

UsbHidApi::UsbHidApi() = default;

UsbHidApi::~UsbHidApi()
{
    Close();
    if (m_backend)
        m_backend->Watch(nullptr);
}

void UsbHidApi::SetBackend(std::unique_ptr<HidBackend> backend)
{
    Close();
    if (m_backend)
        m_backend->Watch(nullptr);
    m_backend = std::move(backend);
    m_devices.clear();
    m_selection.clear();
    m_selectedIndex = -1;
}

HidBackend& UsbHidApi::Backend()
{
    if (!m_backend)
        m_backend = MakeHidapiBackend();
    return *m_backend;
}

std::string UsbHidApi::FindDevicePath(int vendorId, int productId)
{
    m_devices.clear();
    if (m_selection.empty())
        m_selectedIndex = -1;

    std::string chosen;
    int index = 0;
    bool any = false;
    for (const HidDeviceInfo& info : Backend().Enumerate(vendorId, productId))
    {
        if (info.vendorId != vendorId || info.productId != productId || info.interfaceNumber != 0)
            continue;
        // Only devices this process can open are offered.
        if (!Backend().OpenPath(info.path))
            continue;
        m_devices.push_back({info.path, info.location});
        any = true;
        if (m_selectedIndex == -1)
        {
            m_selectedIndex = 0;
            chosen = info.path;
        }
        else if (info.location == m_selection)
        {
            m_selectedIndex = index;
            chosen = info.path;
        }
        ++index;
    }
    if (chosen.empty())
    {
        const std::string reason = Backend().LastError();
        zyn::usb::SetLastError(reason.empty() || any ? std::string(kNotAttached) : reason, -1);
    }
    return chosen;
}

bool UsbHidApi::ListDevices(ZynUsbDeviceList** out, int vendorId, int productId)
{
    FindDevicePath(vendorId, productId);
    if (out != nullptr)
        *out = &m_devices;
    return !m_devices.empty();
}

bool UsbHidApi::SetSelection(const char* location)
{
    if (location == nullptr)
        return false;
    m_selection = location;
    return true;
}

void UsbHidApi::SetDebugCallback(ZynUsbDebugCallback callback)
{
    std::lock_guard lock(m_callbackMutex);
    m_debugCallback = std::move(callback);
}

UsbApi* UsbHidApi::Open(int vendorId, int productId)
{
    if (IsOpen())
        Close();
    const std::string path = FindDevicePath(vendorId, productId);
    if (path.empty() || !OpenDevicePath(path))
        return nullptr;
    m_path = path;
    m_vendorId = vendorId;
    m_productId = productId;
    Backend().Watch([this](bool arrival, const HidDeviceInfo& device) { OnDeviceChange(arrival, device); });
    return this;
}

bool UsbHidApi::OpenDevicePath(const std::string& path)
{
    std::unique_ptr<HidDevice> device = Backend().OpenPath(path);
    if (!device)
    {
        zyn::usb::SetLastError(Backend().LastError(), -1);
        return false;
    }
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.clear();
    }
    m_device = std::move(device);
    m_quit = false;
    m_reader = std::thread(&UsbHidApi::ReaderThread, this, m_device.get());
    return true;
}

void UsbHidApi::Close()
{
    CloseDevicePath();
    if (m_backend)
        m_backend->Watch(nullptr);
    m_path.clear();
    m_selectedIndex = -1;
}

void UsbHidApi::CloseDevicePath()
{
    if (!m_device)
        return;
    m_quit = true;
    if (m_reader.joinable())
        m_reader.join();
    m_device.reset();
    std::lock_guard lock(m_queueMutex);
    m_queue.clear();
}

void UsbHidApi::ReaderThread(HidDevice* device)
{
    int remaining = 0;
    while (!m_quit)
    {
        Report report{};
        const int got = device->Read(report.data() + 1, kReaderPollMs);
        if (got < 0)
            break; // the device is gone
        if (got == 0)
            continue;
        if (remaining > 0)
        {
            // A continuation of a reply, whatever it looks like.
            remaining -= std::min(remaining, kPiece);
            Queue(report);
            continue;
        }
        if (report[1] == 0x07 && report[2] == 0xA5)
        {
            // The device's own text, not an answer to anything.
            const int length = report[3] | (report[4] << 8);
            const int clamped = std::min(length, HidDevice::kReportSize - 5);
            report[3] = static_cast<std::uint8_t>(clamped & 0xFF);
            report[4] = static_cast<std::uint8_t>(clamped >> 8);
            std::lock_guard lock(m_callbackMutex);
            if (m_debugCallback)
                m_debugCallback(report.data());
            continue;
        }
        const int length = (report[3] | (report[4] << 8)) + UsbApi::kHeaderSize;
        remaining = length - std::min(length, kPiece);
        Queue(report);
    }
}

void UsbHidApi::Queue(const Report& report)
{
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(report);
    }
    m_queueEvent.notify_all();
}

UsbHidApi::Report UsbHidApi::PopReport()
{
    Report report = m_queue.front();
    m_queue.pop_front();
    return report;
}

void UsbHidApi::Flush()
{
    if (m_device)
        m_device->Flush();
    std::lock_guard lock(m_queueMutex);
    m_queue.clear();
}

int UsbHidApi::WriteReport(const Report& report)
{
    if (!m_device)
    {
        zyn::usb::SetLastError(kNotAttached, -1);
        return -1;
    }
    if (m_device->Write(report.data(), m_writeTimeout) < 0)
    {
        zyn::usb::SetLastError(m_device->LastError(), -1);
        return -1;
    }
    return HidDevice::kReportSize;
}

int UsbHidApi::WaitReport(Report& report)
{
    if (!m_device)
    {
        zyn::usb::SetLastError(kNotAttached, -1);
        return -1;
    }
    // A wait for the reader thread, in real time.
    std::unique_lock lock(m_queueMutex);
    if (!m_queueEvent.wait_for(lock, std::chrono::milliseconds(m_readTimeout), [this] { return !m_queue.empty(); }))
    {
        SetTimedOut();
        return -1;
    }
    report = PopReport();
    return HidDevice::kReportSize;
}

int UsbHidApi::Read(int, std::uint8_t* buf, int len)
{
    Report report{};
    if (WaitReport(report) < 0)
        return -1;
    std::memcpy(buf, report.data(), static_cast<std::size_t>(std::min(len, HidDevice::kReportSize)));
    return HidDevice::kReportSize;
}

int UsbHidApi::Write(int, const std::uint8_t* buf, int len)
{
    Report report{};
    std::memcpy(report.data(), buf, static_cast<std::size_t>(std::clamp(len, 0, HidDevice::kReportSize)));
    return WriteReport(report);
}

void UsbHidApi::GetName(char* out)
{
    std::strcpy(out, "USB HID Class");
}

bool UsbHidApi::SendPieces(const std::uint8_t* data, int size)
{
    for (int offset = 0; offset < size; offset += kPiece)
    {
        Report report{};
        std::memcpy(report.data() + 1, data + offset, static_cast<std::size_t>(std::min(kPiece, size - offset)));
        if (WriteReport(report) < 0)
            return false;
    }
    return true;
}

int UsbHidApi::HidRequest(std::uint8_t* request)
{
    const int length = std::min(request[2] | (request[3] << 8), kMaxData);
    if (!SendPieces(request, length + kHeaderSize))
        return -1;
    if ((request[0] & kFlagReply) == 0)
        return 0;

    const std::uint8_t sequence = request[1];
    for (;;)
    {
        Report report{};
        if (WaitReport(report) < 0)
            return -1;
        std::memcpy(request, report.data() + 1, kPiece);
        const int total = (request[2] | (request[3] << 8)) + kHeaderSize;
        // Whatever the reply announces, only kRequestSize bytes are kept; the
        // pieces beyond are still taken from the queue.
        for (int got = kPiece; got < total; got += kPiece)
        {
            if (WaitReport(report) < 0)
                return -1;
            const int room = std::max(0, kRequestSize - got);
            std::memcpy(request + std::min(got, kRequestSize), report.data() + 1,
                        static_cast<std::size_t>(std::min({kPiece, total - got, room})));
        }
        if (request[1] == sequence)
            return std::min(total - kHeaderSize, kMaxData);
    }
}

int UsbHidApi::FrameRequest(std::uint8_t* request)
{
    constexpr int kFrameRoom = kRequestSize - 2; // 578 bytes behind the flag
    std::uint8_t* frame = request + 2;
    const int size = std::min((frame[2] | (frame[3] << 8)) + 5, kFrameRoom);
    // Frames carry no sequence number: a report still queued (the answer to
    // a frame that wanted none) would be taken for this frame's reply.
    Flush();
    if (!SendPieces(frame, size))
        return -1;
    if ((request[0] | request[1]) == 0)
        return 0;

    Report report{};
    if (WaitReport(report) < 0)
        return -1;
    std::memcpy(frame, report.data() + 1, kPiece);
    const int total = (frame[2] | (frame[3] << 8)) + 5;
    for (int got = kPiece; got < total; got += kPiece)
    {
        if (WaitReport(report) < 0)
            return -1;
        const int room = std::max(0, kFrameRoom - got);
        std::memcpy(frame + std::min(got, kFrameRoom), report.data() + 1,
                    static_cast<std::size_t>(std::min({kPiece, total - got, room})));
    }
    return std::min(total, kFrameRoom);
}

void UsbHidApi::OnDeviceChange(bool arrival, const HidDeviceInfo& device)
{
    // Removal events may come without ids (the device is gone); those are
    // matched by path alone.
    const bool knownIds = device.vendorId != 0 || device.productId != 0;
    if (knownIds && (device.vendorId != m_vendorId || device.productId != m_productId || device.interfaceNumber != 0))
        return;
    if (arrival)
    {
        if (!IsOpen())
        {
            if (!OpenDevicePath(device.path))
                return;
            m_path = device.path;
        }
        SignalAttach();
        return;
    }
    if (IsOpen())
    {
        if (!SameText(device.path, m_path))
            return;
        CloseDevicePath();
    }
    SignalDetach();
}
