#include "links/usb/USBNative.h"

#include "links/usb/CMessage.h"
#include "links/usb/UsbLinkState.h"
#include "links/usb/ZynUsb.h"
#include "log/streams/tostream.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int kMaxRequestData = USBNative::kRequestSize;

// What every USBNative object of the process shares: the link state, kept
// apart from the Orvane USB link's, and what only this link has.
struct NativeState
{
    NativeState() : link(nullptr, {[this] { OnOpened(); }, [this] { hidMode = false; }}) {}

    void OnOpened()
    {
        // HID mode is chosen by the exact name of the layer.
        const char* name = ZynUsbGetName(link.Link());
        hidMode = name != nullptr && std::strcmp(name, "USB HID Class") == 0;
        if (!IsNullStream(link.Trace()))
            link.Trace() << "Note: " << (hidMode ? "Using " : "Not using ") << "HID class driver" << std::endl;
    }

    zyn::usb::LinkState link;
    bool hidMode = false;
    std::uint8_t serialCounter = 0;
};

NativeState& Native()
{
    static NativeState state;
    return state;
}

zyn::usb::LinkState& State()
{
    return Native().link;
}

tostream& Trace()
{
    return State().Trace();
}

tostream& Errors()
{
    return State().Errors();
}
} // namespace

USBNative::USBNative(int vendorId, int productId, tostream* log)
{
    const zyn::usb::LinkState::ObjectSettings settings = State().AddObject(log, vendorId, productId);
    m_useSerialNumbers = settings.useSerialNumbers;
    m_readDelay = settings.readDelay;
    m_driverOpen = true;
}

USBNative::~USBNative()
{
    State().RemoveObject(m_driverOpen);
    m_driverOpen = false;
}

ManualResetEvent* USBNative::GetAttachEvent()
{
    return State().AttachEvent();
}

ManualResetEvent* USBNative::GetDetachEvent()
{
    return State().DetachEvent();
}

void USBNative::Error(const char* text)
{
    State().Error(text);
}

bool USBNative::IsLinkOpen()
{
    return State().Link() != nullptr;
}

bool USBNative::IsHidMode()
{
    return Native().hidMode;
}

bool USBNative::OpenUsbLink()
{
    return State().Open();
}

void USBNative::CloseUsbLink()
{
    State().Close();
}

bool USBNative::ReopenUsbLink()
{
    CloseUsbLink();
    return OpenUsbLink();
}

void USBNative::UsbEventCallback(int code)
{
    State().Signal(code);
}

void USBNative::OnUsbEvent(std::uintptr_t code)
{
    State().TraceDeviceEvent(code);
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
    return State().Describe();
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
        ZynUsbTransact(State().Link(), 0, frame.GetType() == CMessage::kTypeRead ? 1 : 0, frame.Data(),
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
        frame.SetSerial(++Native().serialCounter);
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
    const int result = ZynUsbTransact(State().Link(), 0, readFlag ? 1 : 0, buffer, static_cast<unsigned>(size),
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
    Error((std::string("Error: USB request failed - ") + zyn::usb::LinkState::LastBrokerError()).c_str());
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
        Error((std::string("Error: USB request failed - ") + zyn::usb::LinkState::LastBrokerError()).c_str());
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
