#include "links/orvane/USBOrvane.h"

#include "links/orvane/CHidOrvaneMsg.h"
#include "links/usb/UsbLinkState.h"
#include "links/usb/ZynUsb.h"
#include "log/streams/tostream.h"

#include <algorithm>
#include <cstring>

namespace
{
zyn::usb::LinkState& State();

void OnOpened()
{
    // Whatever layer the broker opened, Orvane frames go as HID reports.
    if (!IsNullStream(State().Trace()))
        State().Trace() << "Note: " << "HID class driver" << std::endl;
}

// What every USBOrvane object of the process shares: a link state of its own,
// apart from the native USB link's.
zyn::usb::LinkState& State()
{
    static zyn::usb::LinkState state(USBOrvane::kAttachDetachMessage, {&OnOpened, {}});
    return state;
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

USBOrvane::USBOrvane(int vendorId, int productId, tostream* log)
{
    // "UseSerialNumbers" is read and reported; Orvane requests carry no
    // serial number.
    const zyn::usb::LinkState::ObjectSettings settings = State().AddObject(log, vendorId, productId);
    m_useSerialNumbers = settings.useSerialNumbers;
    m_readDelay = settings.readDelay;
    m_writeResponse = true;
    m_driverOpen = true;
}

USBOrvane::~USBOrvane()
{
    State().RemoveObject(m_driverOpen);
    m_driverOpen = false;
}

ManualResetEvent* USBOrvane::GetAttachEvent()
{
    return State().AttachEvent();
}

ManualResetEvent* USBOrvane::GetDetachEvent()
{
    return State().DetachEvent();
}

void USBOrvane::Error(const char* text)
{
    State().Error(text);
}

void USBOrvane::RequestFailed()
{
    Error((std::string("Error: USB request failed - ") + zyn::usb::LinkState::LastBrokerError()).c_str());
}

bool USBOrvane::IsLinkOpen()
{
    return State().Link() != nullptr;
}

void USBOrvane::SetMainWindow(QObject* window)
{
    State().SetMainWindow(window);
}

void USBOrvane::ForgetMainWindow(QObject* window)
{
    State().ForgetMainWindow(window);
}

bool USBOrvane::OpenUsbLink()
{
    return State().Open();
}

void USBOrvane::CloseUsbLink()
{
    State().Close();
}

bool USBOrvane::ReopenUsbLink()
{
    CloseUsbLink();
    return OpenUsbLink();
}

void USBOrvane::UsbEventCallback(int code)
{
    State().Signal(code);
}

void USBOrvane::OnUsbEvent(std::uintptr_t code)
{
    State().TraceDeviceEvent(code);
}

int USBOrvane::Reset()
{
    return ReopenUsbLink() ? 1 : 0;
}

int USBOrvane::SelectDevice(std::string location)
{
    // The broker keeps its own copy.
    return ZynUsbSelectDevice(location.c_str()) ? 1 : 0;
}

CString USBOrvane::GetDescription()
{
    return State().Describe();
}

int USBOrvane::OrvaneUsbTransact(CHidOrvaneMsg& message, bool expectReply)
{
    if (!OpenUsbLink())
        return 0;
    message.SetChecksum();
    if (!IsNullStream(Trace()))
        Trace() << "Transaction Request:\n" << HexDump(message.Frame(), static_cast<std::size_t>(message.FrameSize()));
    const int result =
        ZynUsbRawRequest(State().Link(), message.Data(), static_cast<unsigned>(message.RequestSize()),
                         expectReply ? message.Frame() : nullptr, expectReply ? CHidOrvaneMsg::kReplyCapacity : 0);
    if (result == -1 || !expectReply)
        return result;
    // Only what the broker copied back is the reply.
    const int received = std::clamp(result, 0, CHidOrvaneMsg::kReplyCapacity);
    if (!IsNullStream(Trace()))
        Trace() << "Transaction Reply:\n" << HexDump(message.Frame(), static_cast<std::size_t>(received));
    // A frame announcing more than arrived is not checked against what the
    // request left in the buffer.
    if (received >= CHidOrvaneMsg::kHeaderSize + 1 && message.FrameSize() <= received && message.IsChecksumValid())
    {
        const std::uint8_t type = message.GetType();
        if (type != CHidOrvaneMsg::kTypeAckError && type != CHidOrvaneMsg::kTypeNack)
            return result;
        if (!IsNullStream(Trace()))
            Trace() << LogError
                    << (type == CHidOrvaneMsg::kTypeNack ? "Error: NACK received with error code "
                                                         : "Error: ACK received with error code ")
                    << HexDump(message.Payload(), 1) << "\n"
                    << LogNormal;
        return -3;
    }
    Error("Error: Received message checksum error.");
    return -2;
}

int USBOrvane::Write(std::uint8_t command, const std::uint8_t* data, int count, bool expectReply)
{
    CHidOrvaneMsg message;
    if (!message.Build(expectReply, CHidOrvaneMsg::kTypeWrite, command, data, count))
    {
        // The text has always named 512, whatever the limit.
        if (!IsNullStream(Errors()))
            Errors() << LogError << "Error: Cannot send more than " << 512 << " bytes!" << LogNormal << std::endl;
        return 1;
    }
    const int result = OrvaneUsbTransact(message, expectReply);
    if (result > 0 || (result == 0 && !expectReply && IsLinkOpen()))
        return 0;
    // 0 otherwise means the link did not open, which the opening reported:
    // the frame never went out, so the write failed.
    if (result < 0)
        RequestFailed();
    return 1;
}

int USBOrvane::OrvaneUsbWrite(std::uint8_t command, const std::uint8_t* data, int count)
{
    return Write(command, data, count, true);
}

int USBOrvane::OrvaneUsbWriteNoReply(std::uint8_t command, const std::uint8_t* data, int count)
{
    return Write(command, data, count, false);
}

int USBOrvane::OrvaneUsbRead(std::uint8_t command, const std::uint8_t* writeData, int writeCount, std::uint8_t* buf,
                             int readCount)
{
    CHidOrvaneMsg message;
    if (!message.Build(true, CHidOrvaneMsg::kTypeRead, command, writeData, writeCount))
    {
        if (!IsNullStream(Errors()))
            Errors() << LogError << "Error: Cannot send more than " << 512 << " bytes!" << LogNormal << std::endl;
        return 1;
    }
    const int result = OrvaneUsbTransact(message, true);
    if (result > 0)
    {
        // The reply's own payload, never its checksum or the zeros behind
        // it: a reply shorter than asked hands out what came, zeros for the
        // rest, and fails.
        readCount = std::max(readCount, 0);
        const int got = std::min(message.GetLength(), readCount);
        if (got > 0)
            std::memcpy(buf, message.Payload(), static_cast<std::size_t>(got));
        if (got == readCount)
            return 0;
        std::memset(buf + got, 0, static_cast<std::size_t>(readCount - got));
        Error(format("Error: USB request returned %d of %d bytes.", got, readCount).c_str());
        return 1;
    }
    if (result == 0)
        Error("Error: USB request returned no data.");
    else
        RequestFailed();
    return 1;
}

// --- the I2C operations: the device address is never sent ------------------

int USBOrvane::Send(const std::uint8_t* image, std::uint8_t, int subaddr, int len)
{
    return OrvaneUsbWrite(static_cast<std::uint8_t>(subaddr & 0xFF), image + subaddr, len);
}

int USBOrvane::SendData(const std::uint8_t* data, std::uint8_t, int subaddr, int len)
{
    return OrvaneUsbWrite(static_cast<std::uint8_t>(subaddr & 0xFF), data, len);
}

int USBOrvane::SendDataDownload(const std::uint8_t* data, std::uint8_t, int subaddr, int len)
{
    // Downloads never wait for a reply here, whatever the write-response flag.
    return OrvaneUsbWriteNoReply(static_cast<std::uint8_t>(subaddr & 0xFF), data, len);
}

int USBOrvane::SendByteToAddr(std::uint8_t, int subaddr, std::uint8_t value)
{
    return OrvaneUsbWrite(static_cast<std::uint8_t>(subaddr & 0xFF), &value, 1);
}

int USBOrvane::ReadByte(std::uint8_t)
{
    std::uint8_t value = 0;
    return OrvaneUsbRead(CHidOrvaneMsg::kStatusCommand, nullptr, 0, &value, 1) == 0 ? value : 0;
}

int USBOrvane::ReadStr(std::uint8_t, std::uint8_t* buf, int len)
{
    return OrvaneUsbRead(CHidOrvaneMsg::kStatusCommand, nullptr, 0, buf, len);
}

int USBOrvane::SendRead(std::uint8_t, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf, int readLen)
{
    return OrvaneUsbRead(static_cast<std::uint8_t>(subaddr & 0xFF), data, len, buf, readLen);
}

int USBOrvane::SendReadEx(std::uint8_t, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                          int readLen)
{
    return OrvaneUsbRead(static_cast<std::uint8_t>(subaddr & 0xFF), data, len, buf, readLen);
}
