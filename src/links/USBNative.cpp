#include "links/USBNative.h"

#include "links/CMessage.h"
#include "links/LinkStreams.h"
#include "links/ManualResetEvent.h"
#include "links/ZynUsb.h"
#include "log/tostream.h"
#include "platform/MessageBoxService.h"
#include "platform/Profile.h"
#include "platform/gui/RegisteredMessages.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace
{
constexpr const char* kSection = "USB";
constexpr const char* kErrorChannel = "USB Errors";
constexpr int kMaxRequestData = USBNative::kRequestSize;

int ProfileInt(const char* entry, int defaultValue)
{
    return static_cast<int>(zyn::GetProfile().GetProfileInt(kSection, entry, defaultValue));
}

// Receives the attach/detach message on the GUI thread, where the log
// streams live.
class UsbEventReceiver final : public QObject
{
public:
    explicit UsbEventReceiver(std::uint32_t message, QObject* parent) : QObject(parent), m_message(message) {}

    bool event(QEvent* e) override
    {
        if (static_cast<std::uint32_t>(e->type()) != m_message)
            return QObject::event(e);
        try
        {
            USBNative::OnUsbEvent(static_cast<const zyn::RegisteredMessageEvent*>(e)->wParam());
        }
        catch (...)
        {
        }
        return true;
    }

private:
    std::uint32_t m_message;
};

// What every USBNative object of the process shares.
struct SharedState
{
    ZynUsbHandle link = nullptr;
    bool hidMode = false;
    int openVendor = 0;
    int openProduct = 0;
    int readTimeout = 10000;
    int writeTimeout = 10000;
    std::unique_ptr<tostream> trace = std::make_unique<tostream>();
    std::unique_ptr<tostream> errors = std::make_unique<tostream>();
    std::uint32_t eventMessage = 0;
    QPointer<UsbEventReceiver> receiver; // the main window's stand-in, while a link is open
    std::mutex eventsMutex;              // the watcher thread reads the two events
    std::unique_ptr<ManualResetEvent> attach;
    std::unique_ptr<ManualResetEvent> detach;
    int driverCount = 0;
    int driverVendor = 0;
    int driverProduct = 0;
    std::uint8_t serialCounter = 0;
};

SharedState& State()
{
    static SharedState state;
    return state;
}

tostream& Trace()
{
    return *State().trace;
}

tostream& Errors()
{
    return *State().errors;
}

void AcquireUsbDriver(int vendorId, int productId)
{
    SharedState& s = State();
    if (s.driverCount == 0 || (vendorId == s.driverVendor && productId == s.driverProduct))
    {
        s.driverVendor = vendorId;
        s.driverProduct = productId;
    }
    else if (!IsNullStream(Errors()))
    {
        Errors() << LogError << "Error: Cannot open USB driver for vendor " << std::hex << vendorId << ", product "
                 << productId << " because it's already open for vendor " << s.driverVendor << ", product "
                 << s.driverProduct << std::dec << LogNormal << std::endl;
    }
    ++s.driverCount;
}

void ReleaseUsbDriver()
{
    SharedState& s = State();
    if (s.driverCount <= 0)
        return;
    if (s.driverCount-- == 1)
    {
        USBNative::CloseUsbLink();
        if (!IsNullStream(Trace()))
            Trace() << "USB driver closed" << std::endl;
    }
}

std::string LastBrokerError()
{
    const char* text = ZynUsbLastError();
    return text != nullptr ? text : "";
}
} // namespace

USBNative::USBNative(int vendorId, int productId, tostream* log) : m_vendorId(vendorId), m_productId(productId)
{
    SharedState& s = State();
    const int debug = ProfileInt("Debug", 0);
    s.errors = zyn::MakeLinkStream(log, kErrorChannel);
    s.trace = zyn::MakeTraceStream(debug != 0, log, kErrorChannel);

    const bool tracing = !IsNullStream(Trace());
    if (tracing)
        Trace() << LogWarning << "Note: Vendor Id: " << std::hex << vendorId << ", " << "Product Id: " << productId
                << std::dec << LogNormal << std::endl;
    m_useSerialNumbers = ProfileInt("UseSerialNumbers", 1) != 0;
    if (tracing)
        Trace() << "Note: " << (m_useSerialNumbers ? "U" : "Not u") << "sing request/response serial numbers."
                << std::endl;
    s.readTimeout = ProfileInt("ReadTimeout", 10000);
    s.writeTimeout = ProfileInt("WriteTimeout", 10000);
    if (tracing)
        Trace() << "Note: timeout values are read = " << s.readTimeout << ", write = " << s.writeTimeout
                << " (milliseconds)" << std::endl;
    m_readDelay = ProfileInt("DelayBeforeRead", 0);
    if (tracing)
    {
        if (m_readDelay != 0)
            Trace() << "Note: read delay is " << m_readDelay << " (milliseconds)" << std::endl;
        else
            Trace() << "Note: no read delay." << std::endl;
    }
    if (!m_driverOpen)
    {
        if (tracing)
            Trace() << "Opening projector" << std::endl;
        AcquireUsbDriver(vendorId, productId);
        m_driverOpen = true;
    }
    if (tracing)
        Trace() << "Projector open" << std::endl;
}

USBNative::~USBNative()
{
    SharedState& s = State();
    if (m_driverOpen)
    {
        if (!IsNullStream(Trace()))
            Trace() << "Closing projector" << std::endl;
        ReleaseUsbDriver();
        m_driverOpen = false;
    }
    if (!IsNullStream(Trace()))
        Trace() << "Projector closed" << std::endl;
    if (s.driverCount == 0)
    {
        // The events are shared by every link object: they go with the last
        // one, never while another object's holder may still wait on them.
        {
            std::lock_guard lock(s.eventsMutex);
            s.attach.reset();
            s.detach.reset();
        }
        // So do the streams: they write into a log that may go with its
        // owner, or into a channel the log system drops at exit before this
        // process-wide state.
        s.errors = std::make_unique<tostream>();
        s.trace = std::make_unique<tostream>();
    }
}

ManualResetEvent* USBNative::GetAttachEvent()
{
    SharedState& s = State();
    std::lock_guard lock(s.eventsMutex);
    if (!s.attach)
        s.attach = std::make_unique<ManualResetEvent>();
    return s.attach.get();
}

ManualResetEvent* USBNative::GetDetachEvent()
{
    SharedState& s = State();
    std::lock_guard lock(s.eventsMutex);
    if (!s.detach)
        s.detach = std::make_unique<ManualResetEvent>();
    return s.detach.get();
}

void USBNative::Error(const char* text)
{
    if (!IsNullStream(Errors()))
        Errors() << LogError << text << LogNormal << std::endl;
}

bool USBNative::IsLinkOpen()
{
    return State().link != nullptr;
}

bool USBNative::IsHidMode()
{
    return State().hidMode;
}

bool USBNative::OpenUsbLink()
{
    SharedState& s = State();
    if (s.link != nullptr)
        return true;
    s.link = ZynUsbOpen(s.driverVendor, s.driverProduct);
    if (s.link != nullptr)
    {
        if (QCoreApplication* app = QCoreApplication::instance())
        {
            if (s.eventMessage == 0)
                s.eventMessage = zyn::RegisterWindowMessage(kEventMessage);
            if (!s.receiver)
                s.receiver = new UsbEventReceiver(s.eventMessage, app);
            if (ZynUsbStartWatcher(s.link, &USBNative::UsbEventCallback) == 0)
                Error("Error: Cannot register for USB remove event");
        }
        ZynUsbGetIds(s.link, &s.openVendor, &s.openProduct);
        const int packet = ZynUsbGetMaxPacketSize(s.link, 1);
        if (!IsNullStream(Trace()))
            Trace() << "USB max packet size is " << packet << " bytes." << std::endl;
        const char* name = ZynUsbGetName(s.link);
        s.hidMode = name != nullptr && std::strcmp(name, "USB HID Class") == 0;
        if (!IsNullStream(Trace()))
            Trace() << "Note: " << (s.hidMode ? "Using " : "Not using ") << "HID class driver" << std::endl;
        ZynUsbSetTimeouts(s.readTimeout, s.writeTimeout);
    }
    else
    {
        const CString text = CString("Error: Cannot open USB driver - ") + LastBrokerError().c_str();
        Error(text);
        zyn::AfxMessageBox(text + "\n\nPlease see \"USB Errors\" output window for more information.",
                           zyn::MB_OK | zyn::MB_ICONWARNING);
    }
    return s.link != nullptr;
}

void USBNative::CloseUsbLink()
{
    SharedState& s = State();
    if (s.link == nullptr)
        return;
    ZynUsbStopWatcher(s.link);
    delete s.receiver.data();
    ZynUsbClose(s.link);
    s.link = nullptr;
    s.hidMode = false;
}

bool USBNative::ReopenUsbLink()
{
    CloseUsbLink();
    return OpenUsbLink();
}

void USBNative::UsbEventCallback(int code)
{
    SharedState& s = State();
    // Only the posted message and the two events are touched here: this runs
    // on the watcher thread.
    if (s.eventMessage != 0 && QCoreApplication::instance() != nullptr)
        zyn::PostRegisteredMessage(s.receiver.data(), s.eventMessage, static_cast<std::uintptr_t>(code), 0);
    std::lock_guard lock(s.eventsMutex);
    if (code == 0 && s.attach)
        s.attach->Set();
    if (code == 1 && s.detach)
        s.detach->Set();
}

void USBNative::OnUsbEvent(std::uintptr_t code)
{
    if (IsNullStream(Trace()))
        return;
    if (code == 1)
        Trace() << LogWarning << "Projector removed from USB" << std::endl << LogNormal;
    else if (code == 0)
        Trace() << LogWarning << "Projector attached to USB" << std::endl << LogNormal;
}

int USBNative::Reset()
{
    return ReopenUsbLink() ? 1 : 0;
}

std::uint8_t USBNative::TypeID()
{
    return IsHidMode() ? 10 : 5;
}

CString USBNative::GetDescription()
{
    SharedState& s = State();
    if (s.link == nullptr)
        return CString::Formatted("USB vid=%#x pid=%#x", s.openVendor, s.openProduct);
    const char* name = ZynUsbGetName(s.link);
    return CString::Formatted("USB vid=%#x pid=%#x (%s)", s.openVendor, s.openProduct, name != nullptr ? name : "");
}

// --- frame mode --------------------------------------------------------------

int USBNative::TransactFrame(CMessage& frame, bool expectReply)
{
    if (!OpenUsbLink())
        return 0;
    frame.SetChecksum();
    if (!IsNullStream(Trace()))
        Trace() << "Transaction Request:\n" << HexDump(frame.Data(), static_cast<std::size_t>(frame.FrameSize()));
    const int result =
        ZynUsbTransact(State().link, 0, frame.GetType() == CMessage::kTypeRead ? 1 : 0, frame.Data(),
                       static_cast<unsigned>(frame.FrameSize()), expectReply ? frame.Data() : nullptr,
                       expectReply ? static_cast<unsigned>(CMessage::kBufferSize) : 0);
    if (result == -1 || !expectReply)
        return result;
    if (!IsNullStream(Trace()))
        Trace() << "Transaction Reply:\n" << HexDump(frame.Data(), static_cast<std::size_t>(std::max(result, 0)));
    // Only the bytes that came are a reply: a frame announcing more than
    // arrived is not checked against stale buffer bytes.
    if (result < CMessage::kHeaderSize + 1 || frame.FrameSize() > result)
    {
        Error("Error: Received message checksum error.");
        return -2;
    }
    if (frame.IsChecksumValid())
    {
        if (frame.GetType() == CMessage::kTypeNack)
        {
            if (!IsNullStream(Trace()))
                Trace() << LogError << "Error: NACK received" << LogNormal << std::endl;
            return -3;
        }
        return result;
    }
    Error("Error: Received message checksum error.");
    return -2;
}

int USBNative::USBWrite(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count)
{
    if (count >= 0xFFFF)
    {
        Error("Error: Cannot send more than 65534 bytes in one transaction!");
        return 1;
    }
    CMessage frame;
    if (!frame.BuildWrite(addr, subaddr, data, count))
    {
        Error("Error: USBWrite request does not fit one frame.");
        return 1;
    }
    const std::uint8_t sentFlags = frame.GetFlags();
    const int result = TransactFrame(frame, true);
    if (result < 0)
    {
        Error("Error: USBWrite failed.");
        return 1;
    }
    if (result == 0)
    {
        Error("Error: USBWrite has no reply.");
        return 1;
    }
    if (frame.GetType() == CMessage::kTypeWriteDone && frame.GetSerial() == CMessage::kSerial)
    {
        if (frame.GetFlags() == sentFlags)
            return 0;
        if (!IsNullStream(Errors()))
            Errors() << LogError << "Error: USBWrite failed (cmd3:" << static_cast<char>(frame.GetFlags()) << ")."
                     << LogNormal << std::endl;
        return 1;
    }
    Error("Error: Invalid response in USBWrite.");
    return 1;
}

int USBNative::USBWriteNoReply(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count)
{
    if (count >= 0xFFFF)
    {
        Error("Error: Cannot send more than 65534 bytes in one transaction!");
        return 1;
    }
    CMessage frame;
    if (!frame.BuildWrite(addr, subaddr, data, count))
    {
        Error("Error: USBWrite request does not fit one frame.");
        return 1;
    }
    if (m_useSerialNumbers)
        frame.SetSerial(++State().serialCounter);
    if (TransactFrame(frame, false) < 0)
    {
        Error("Error: USBWrite failed.");
        return 1;
    }
    return 0;
}

int USBNative::USBRead(std::uint8_t addr, const std::uint8_t* writeData, int writeCount, std::uint8_t* buf,
                       int readCount)
{
    if (writeCount > 65530 || readCount > 65532)
    {
        Error("Error: USBRead cannot send more than 65530 bytes or receive more than 65532 bytes in one "
              "transaction!");
        return 1;
    }
    CMessage frame;
    if (!frame.BuildRead(addr, writeData, writeCount, readCount))
    {
        Error("Error: USBRead request does not fit one frame.");
        return 1;
    }
    const std::uint8_t sentFlags = frame.GetFlags();
    const int skip = frame.ReplySkip();
    const int result = TransactFrame(frame, true);
    if (result < 0)
    {
        Error("Error: USBRead failed.");
        return 1;
    }
    if (result == 0)
    {
        Error("Error: USBRead has no reply.");
        return 1;
    }
    if (frame.GetType() == CMessage::kTypeReadData && frame.GetSerial() == CMessage::kSerial)
    {
        if (frame.GetFlags() != sentFlags)
        {
            if (!IsNullStream(Errors()))
                Errors() << LogError << "Error: USBRead failed (cmd3:" << static_cast<char>(frame.GetFlags()) << ")."
                         << LogNormal << std::endl;
            return 1;
        }
        // A reply too short for what was asked is not copied from.
        if (frame.GetLength() < skip + readCount)
        {
            Error("Error: Invalid response in USBRead.");
            return 1;
        }
        if (readCount > 0)
            std::memcpy(buf, frame.Payload() + skip, static_cast<std::size_t>(readCount));
        return 0;
    }
    Error("Error: Invalid response in USBRead.");
    return 1;
}

// --- HID mode ----------------------------------------------------------------

int USBNative::TransactRequest(std::uint8_t* buffer, int size, bool readFlag, bool expectReply)
{
    if (!OpenUsbLink())
        return 0;
    if (!IsNullStream(Trace()))
        Trace() << "Transaction Request:\n" << HexDump(buffer, static_cast<std::size_t>(size));
    const int result = ZynUsbTransact(State().link, 0, readFlag ? 1 : 0, buffer, static_cast<unsigned>(size),
                                      expectReply ? buffer : nullptr, expectReply ? kRequestSize : 0);
    if (result == -1 || !expectReply)
        return result;
    if (!IsNullStream(Trace()))
        Trace() << "Transaction Reply:\n"
                << HexDump(buffer, static_cast<std::size_t>(std::clamp(result, 0, kRequestSize)));
    return result;
}

int USBNative::BuildAndSendRequest(std::uint16_t command, const std::uint8_t* data, int count, bool expectReply)
{
    if (count + 2 > kMaxRequestData)
    {
        if (!IsNullStream(Errors()))
            Errors() << LogError << "Error: Cannot send more than " << kMaxRequestData << " bytes!" << LogNormal
                     << std::endl;
        return 1;
    }
    std::uint8_t request[kRequestSize] = {};
    request[0] = static_cast<std::uint8_t>(command & 0xFF);
    request[1] = static_cast<std::uint8_t>(command >> 8);
    if (count > 0)
        std::memcpy(request + 2, data, static_cast<std::size_t>(count));
    if (TransactRequest(request, count + 2, false, expectReply) >= 0)
        return 0;
    Error((std::string("Error: USB request failed - ") + LastBrokerError()).c_str());
    return 1;
}

int USBNative::SendRequest(std::uint16_t command, const std::uint8_t* data, int count)
{
    return BuildAndSendRequest(command, data, count, true);
}

int USBNative::SendRequestNoReply(std::uint16_t command, const std::uint8_t* data, int count)
{
    return BuildAndSendRequest(command, data, count, false);
}

int USBNative::ReadRequest(std::uint16_t command, const std::uint8_t* data, int count, std::uint8_t* buf,
                           int readCount)
{
    if (count + 2 > kMaxRequestData)
    {
        if (!IsNullStream(Errors()))
            Errors() << LogError << "Error: Cannot send more than " << kMaxRequestData << " bytes!" << LogNormal
                     << std::endl;
        return 1;
    }
    std::uint8_t request[kRequestSize] = {};
    request[0] = static_cast<std::uint8_t>(command & 0xFF);
    request[1] = static_cast<std::uint8_t>(command >> 8);
    if (count > 0)
        std::memcpy(request + 2, data, static_cast<std::size_t>(count));
    const int result = TransactRequest(request, count + 2, true, true);
    if (result > 0)
    {
        const int copied = std::min({readCount, result, kRequestSize});
        if (copied > 0)
            std::memcpy(buf, request, static_cast<std::size_t>(copied));
        return 0;
    }
    if (result == 0)
        Error("Error: USB request returned no data.");
    else
        Error((std::string("Error: USB request failed - ") + LastBrokerError()).c_str());
    return 1;
}

// --- the I2C operations ------------------------------------------------------

int USBNative::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    if (IsHidMode())
        return SendRequest(static_cast<std::uint16_t>(subaddr), image + subaddr, len);
    return USBWrite(addr, subaddr, image + subaddr, len);
}

int USBNative::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    if (IsHidMode())
        return SendRequest(static_cast<std::uint16_t>(subaddr), data, len);
    return USBWrite(addr, subaddr, data, len);
}

int USBNative::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    if (IsHidMode())
        return SendRequestNoReply(static_cast<std::uint16_t>(subaddr), data, len);
    if (GetWriteResponseInDriver())
        return USBWrite(addr, subaddr, data, len);
    return USBWriteNoReply(addr, subaddr, data, len);
}

int USBNative::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    if (IsHidMode())
        return SendRequest(static_cast<std::uint16_t>(subaddr), &value, 1);
    return USBWrite(addr, subaddr, &value, 1);
}

int USBNative::ReadByte(std::uint8_t addr)
{
    std::uint8_t value = 0;
    const int status = IsHidMode() ? ReadRequest(0, nullptr, 0, &value, 1) : USBRead(addr, nullptr, 0, &value, 1);
    return status == 0 ? value : 0;
}

int USBNative::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    if (IsHidMode())
        return ReadRequest(0, nullptr, 0, buf, len);
    return USBRead(addr, nullptr, 0, buf, len);
}

int USBNative::SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                        int readLen)
{
    if (IsHidMode())
        return ReadRequest(static_cast<std::uint16_t>(subaddr), data, len, buf, readLen);
    if (len < 0 || len > 65530 - 2)
        return USBRead(addr, nullptr, 65531, buf, readLen); // refused with the count text
    std::vector<std::uint8_t> joined;
    joined.reserve(static_cast<std::size_t>(len) + 2);
    joined.push_back(static_cast<std::uint8_t>((subaddr >> 8) & 0xFF));
    joined.push_back(static_cast<std::uint8_t>(subaddr & 0xFF));
    if (len > 0)
        joined.insert(joined.end(), data, data + len);
    return USBRead(addr, joined.data(), len + 2, buf, readLen);
}

int USBNative::SendReadEx(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                          int readLen)
{
    if (IsHidMode())
        return ReadRequest(static_cast<std::uint16_t>(subaddr), data, len, buf, readLen);
    if (subaddr > 255)
        return SendRead(addr, subaddr, data, len, buf, readLen);
    if (len < 0 || len > 65530 - 1)
        return USBRead(addr, nullptr, 65531, buf, readLen);
    std::vector<std::uint8_t> joined;
    joined.reserve(static_cast<std::size_t>(len) + 1);
    joined.push_back(static_cast<std::uint8_t>(subaddr & 0xFF));
    if (len > 0)
        joined.insert(joined.end(), data, data + len);
    return USBRead(addr, joined.data(), len + 1, buf, readLen);
}
