/*
 * Sends Orvane request frames to a USB projector through the ZynUsb broker and offers them as
 * I2C-style send and read calls. The link, streams, timeouts and attach/detach events exist once
 * per process in SharedState; objects are counted, and the last one to go closes the link. A
 * transfer builds a message, OrvaneUsbTransact opens the link if needed, sends the frame and
 * checks the reply, and Write or OrvaneUsbRead turns the result into 0 for success or 1 for
 * failure. A watcher thread reports device changes, which are posted on to the GUI thread.
 */
#include "links/USBOrvane.h"

#include "links/CHidOrvaneMsg.h"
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

int ProfileInt(const char* entry, int defaultValue)
{
    return static_cast<int>(zyn::GetProfile().GetProfileInt(kSection, entry, defaultValue));
}

// Receives the event message on the GUI thread, where the log streams live.
class OrvaneEventReceiver final : public QObject
{
public:
    // The message must be the number OpenUsbLink registered, because event() recognises its
    // messages by that number alone. The parent owns the receiver, so if the application object
    // goes first, it deletes the receiver and the QPointer in SharedState turns null.
    explicit OrvaneEventReceiver(std::uint32_t message, QObject* parent) : QObject(parent), m_message(message) {}

    bool event(QEvent* e) override
    {
        if (static_cast<std::uint32_t>(e->type()) != m_message)
            return QObject::event(e);
        // An exception must not leave a Qt event handler, so a failing log write is swallowed here
        // and the message still counts as handled.
        try
        {
            USBOrvane::OnUsbEvent(static_cast<const zyn::RegisteredMessageEvent*>(e)->wParam());
        }
        catch (...)
        {
        }
        return true;
    }

private:
    std::uint32_t m_message;
};

// What every USBOrvane object of the process shares; a set of its own, apart
// from the native USB link's.
struct SharedState
{
    // Null means closed. A non-null value makes a further OpenUsbLink return at once.
    ZynUsbHandle link = nullptr;
    // The ids the broker reports once the link is open. They stay after a close, so GetDescription
    // can still name the last device; the driver ids further down are the ones asked for.
    int openVendor = 0;
    int openProduct = 0;
    int readTimeout = 10000;
    int writeTimeout = 10000;
    // Starts as a default-constructed stream and goes back to one with the last object, so Trace()
    // has something to dereference while no USBOrvane exists.
    std::unique_ptr<tostream> trace = std::make_unique<tostream>();
    std::unique_ptr<tostream> errors = std::make_unique<tostream>();
    // 0 means not registered yet. Both numbers are obtained at the first successful open that
    // finds a QCoreApplication, and UsbEventCallback posts nothing for a number that is still 0.
    std::uint32_t eventMessage = 0;
    std::uint32_t attachDetachMessage = 0;
    QPointer<OrvaneEventReceiver> receiver; // while a link is open
    std::mutex eventsMutex;                 // the watcher thread reads the events and the window
    // Not owned. A window has to call ForgetMainWindow before it is destroyed, or the watcher
    // thread would post to a dead object.
    QObject* mainWindow = nullptr;
    std::unique_ptr<ManualResetEvent> attach;
    std::unique_ptr<ManualResetEvent> detach;
    // Counts the objects holding the driver, not open links: it can be 1 or more while link is
    // null, since opening waits for the first transfer.
    int driverCount = 0;
    int driverVendor = 0;
    int driverProduct = 0;
};

SharedState& State()
{
    // Built on first use, so it does not depend on the initialisation order of other files'
    // statics.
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

// Opens nothing; it records the ids that OpenUsbLink will use later. The first holder decides
// them: a second object with other ids gets an error in the log and shares the first one's link.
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
    // Counted even after a mismatch, because the destructor of that object releases once as well
    // and the two must balance.
    ++s.driverCount;
}

void ReleaseUsbDriver()
{
    SharedState& s = State();
    if (s.driverCount <= 0)
        return;
    // The old value is compared, so going from 2 to 1 keeps the link and going from 1 to 0 closes
    // it.
    if (s.driverCount-- == 1)
    {
        USBOrvane::CloseUsbLink();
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

USBOrvane::USBOrvane(int vendorId, int productId, tostream* log) : m_vendorId(vendorId), m_productId(productId)
{
    SharedState& s = State();
    const int debug = ProfileInt("Debug", 0);
    // The streams are shared, so the newest object's log replaces the one that earlier objects
    // were writing to.
    s.errors = zyn::MakeLinkStream(log, kErrorChannel);
    s.trace = zyn::MakeTraceStream(debug != 0, log, kErrorChannel);

    const bool tracing = !IsNullStream(Trace());
    if (tracing)
        Trace() << LogWarning << "Note: Vendor Id: " << std::hex << vendorId << ", " << "Product Id: " << productId
                << std::dec << LogNormal << std::endl;
    // Read and reported; Orvane requests carry no serial number.
    m_useSerialNumbers = ProfileInt("UseSerialNumbers", 1) != 0;
    if (tracing)
        Trace() << "Note: " << (m_useSerialNumbers ? "U" : "Not u") << "sing request/response serial numbers."
                << std::endl;
    // Stored for all objects, but handed to the broker when OpenUsbLink opens the link. If the
    // link is already open, new values wait for the next reopen.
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
    m_writeResponse = true;
    if (!m_driverOpen)
    {
        if (tracing)
            Trace() << "Opening projector" << std::endl;
        AcquireUsbDriver(vendorId, productId);
        // Remembers that this object holds one count, which the destructor gives back.
        m_driverOpen = true;
    }
    if (tracing)
        Trace() << "Projector open" << std::endl;
}

USBOrvane::~USBOrvane()
{
    SharedState& s = State();
    if (m_driverOpen)
    {
        if (!IsNullStream(Trace()))
            Trace() << "Closing projector" << std::endl;
        // Comes before the events are dropped below: with the last holder it closes the link and
        // stops the watcher, whose callback sets those events.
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
        // owner, and must not outlive it until the process ends.
        s.errors = std::make_unique<tostream>();
        s.trace = std::make_unique<tostream>();
    }
}

// Creates the event on first request. UsbEventCallback sets it only if it exists, so an attach
// that happens before the first call here is not recorded. The shared state owns the event, and
// the pointer dies with the last USBOrvane object.
ManualResetEvent* USBOrvane::GetAttachEvent()
{
    SharedState& s = State();
    std::lock_guard lock(s.eventsMutex);
    if (!s.attach)
        s.attach = std::make_unique<ManualResetEvent>();
    return s.attach.get();
}

ManualResetEvent* USBOrvane::GetDetachEvent()
{
    SharedState& s = State();
    std::lock_guard lock(s.eventsMutex);
    if (!s.detach)
        s.detach = std::make_unique<ManualResetEvent>();
    return s.detach.get();
}

void USBOrvane::Error(const char* text)
{
    if (!IsNullStream(Errors()))
        Errors() << LogError << text << LogNormal << std::endl;
}

// Call it straight after the failed request, before another broker call can replace the error text
// it reads.
void USBOrvane::RequestFailed()
{
    Error((std::string("Error: USB request failed - ") + LastBrokerError()).c_str());
}

bool USBOrvane::IsLinkOpen()
{
    return State().link != nullptr;
}

void USBOrvane::SetMainWindow(QObject* window)
{
    SharedState& s = State();
    std::lock_guard lock(s.eventsMutex);
    s.mainWindow = window;
}

void USBOrvane::ForgetMainWindow(QObject* window)
{
    SharedState& s = State();
    std::lock_guard lock(s.eventsMutex);
    // Clears the entry only if it is still this window, so an old window that closes late does not
    // unregister the newer one that took its place.
    if (s.mainWindow == window)
        s.mainWindow = nullptr;
}

// Returns true with an open link, whether it was open before or is opened now. It uses the ids
// recorded by AcquireUsbDriver, so an object must exist first. Without a QCoreApplication the link
// still opens, but no watcher runs and the attach and detach events are not set.
bool USBOrvane::OpenUsbLink()
{
    SharedState& s = State();
    if (s.link != nullptr)
        return true;
    s.link = ZynUsbOpen(s.driverVendor, s.driverProduct);
    if (s.link != nullptr)
    {
        if (QCoreApplication* app = QCoreApplication::instance())
        {
            // The message numbers and the receiver are set up before the watcher starts, because
            // its callback reads them on another thread without taking the mutex.
            if (s.eventMessage == 0)
                s.eventMessage = zyn::RegisterWindowMessage(kEventMessage);
            if (s.attachDetachMessage == 0)
                s.attachDetachMessage = zyn::RegisterWindowMessage(kAttachDetachMessage);
            if (!s.receiver)
                s.receiver = new OrvaneEventReceiver(s.eventMessage, app);
            // A watcher that fails to start is logged and no more: transfers still work, just
            // without removal notices.
            if (ZynUsbStartWatcher(s.link, &USBOrvane::UsbEventCallback) == 0)
                Error("Error: Cannot register for USB remove event");
        }
        ZynUsbGetIds(s.link, &s.openVendor, &s.openProduct);
        const int packet = ZynUsbGetMaxPacketSize(s.link, 1);
        if (!IsNullStream(Trace()))
        {
            Trace() << "USB max packet size is " << packet << " bytes." << std::endl;
            // Whatever layer the broker opened, Orvane frames go as HID reports.
            Trace() << "Note: " << "HID class driver" << std::endl;
        }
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

// The order matters. The watcher stops first, since its callback posts to the receiver; then the
// receiver is deleted, which makes Qt drop messages still queued for it and clears the QPointer,
// so the next open creates a new one; the handle goes last because stopping the watcher needs it.
void USBOrvane::CloseUsbLink()
{
    SharedState& s = State();
    if (s.link == nullptr)
        return;
    ZynUsbStopWatcher(s.link);
    delete s.receiver.data();
    ZynUsbClose(s.link);
    s.link = nullptr;
}

bool USBOrvane::ReopenUsbLink()
{
    CloseUsbLink();
    return OpenUsbLink();
}

// Called by the broker with its device code. The code goes unchanged to the receiver, which logs
// it on the GUI thread; after that the matching event is set and the main window is told. Other
// codes reach the receiver but stop before the main window.
void USBOrvane::UsbEventCallback(int code)
{
    SharedState& s = State();
    // Only the posted messages and the two events are touched here: this
    // runs on the watcher thread.
    if (s.eventMessage != 0 && QCoreApplication::instance() != nullptr)
        zyn::PostRegisteredMessage(s.receiver.data(), s.eventMessage, static_cast<std::uintptr_t>(code), 0);
    std::lock_guard lock(s.eventsMutex);
    if (code == zyn::usb::kDeviceAttached && s.attach)
        s.attach->Set();
    if (code == zyn::usb::kDeviceDetached && s.detach)
        s.detach->Set();
    // The device toolbar refreshes on this one; its wParam says "attached".
    // Posted under the lock, so a window forgetting itself waits for it.
    if (code != zyn::usb::kDeviceAttached && code != zyn::usb::kDeviceDetached)
        return;
    if (s.mainWindow != nullptr && s.attachDetachMessage != 0)
        zyn::PostRegisteredMessage(s.mainWindow, s.attachDetachMessage, code == zyn::usb::kDeviceAttached ? 1 : 0, 0);
}

// These are the broker's raw codes, where 1 is logged as removed and 0 as attached. The main
// window's message uses its own wParam with 1 for attached, so the two must not be mixed up. Other
// codes log nothing.
void USBOrvane::OnUsbEvent(std::uintptr_t code)
{
    if (IsNullStream(Trace()))
        return;
    if (code == 1)
        Trace() << LogWarning << "Projector removed from USB" << std::endl << LogNormal;
    else if (code == 0)
        Trace() << LogWarning << "Projector attached to USB" << std::endl << LogNormal;
}

// Returns 1 for success, the opposite of the transfer methods, where 0 is success.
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
    SharedState& s = State();
    if (s.link == nullptr)
        return CString::Formatted("USB vid=%#x pid=%#x", s.openVendor, s.openProduct);
    const char* name = ZynUsbGetName(s.link);
    return CString::Formatted("USB vid=%#x pid=%#x (%s)", s.openVendor, s.openProduct, name != nullptr ? name : "");
}

// Returns 0 if the link could not be opened, -1 if the broker's request failed, -2 for a short or
// corrupt reply and -3 for a reply that carries an error. Otherwise the broker's own result is
// passed on. With expectReply the reply overwrites the request in the same message, so callers
// read it from there.
int USBOrvane::OrvaneUsbTransact(CHidOrvaneMsg& message, bool expectReply)
{
    if (!OpenUsbLink())
        return 0;
    // Has to follow Build and precede the send, as it covers the finished frame.
    message.SetChecksum();
    if (!IsNullStream(Trace()))
        Trace() << "Transaction Request:\n" << HexDump(message.Frame(), static_cast<std::size_t>(message.FrameSize()));
    const int result =
        ZynUsbRawRequest(State().link, message.Data(), static_cast<unsigned>(message.RequestSize()),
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
    // A request without reply may come back as 0 and still have been sent. OrvaneUsbTransact also
    // returns 0 when opening failed, and IsLinkOpen tells the two apart.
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

// Sends the command with optional write data and copies the reply's payload to buf. If the
// transaction itself fails, buf is left untouched, so callers should preset it.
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
        // Asking for 4 bytes and receiving 2 copies 2, zeroes the other 2 and returns 1. Receiving
        // 6 copies the first 4 and counts as success.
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
    // The low byte of subaddr becomes the command, while the data starts at the full offset in the
    // image: subaddr 0x120 sends command 0x20 with the bytes from image + 0x120.
    return OrvaneUsbWrite(static_cast<std::uint8_t>(subaddr & 0xFF), image + subaddr, len);
}

// Unlike Send, data already points at the first byte to send, so subaddr does not shift it.
int USBOrvane::SendData(const std::uint8_t* data, std::uint8_t, int subaddr, int len)
{
    return OrvaneUsbWrite(static_cast<std::uint8_t>(subaddr & 0xFF), data, len);
}

// Success means the frame went out; a refusal by the projector does not show in the result.
int USBOrvane::SendDataDownload(const std::uint8_t* data, std::uint8_t, int subaddr, int len)
{
    // Downloads never wait for a reply here, whatever the write-response flag.
    return OrvaneUsbWriteNoReply(static_cast<std::uint8_t>(subaddr & 0xFF), data, len);
}

int USBOrvane::SendByteToAddr(std::uint8_t, int subaddr, std::uint8_t value)
{
    return OrvaneUsbWrite(static_cast<std::uint8_t>(subaddr & 0xFF), &value, 1);
}

// A failed read gives 0, which the caller cannot tell from a byte that really is 0. Use ReadStr
// when the difference matters.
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

// Takes the same path as SendRead, with the same result codes.
int USBOrvane::SendReadEx(std::uint8_t, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                          int readLen)
{
    return OrvaneUsbRead(static_cast<std::uint8_t>(subaddr & 0xFF), data, len, buf, readLen);
}
