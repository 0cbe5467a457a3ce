#include "links/usb/UsbLinkState.h"

#include "links/core/LinkStreams.h"
#include "links/core/ManualResetEvent.h"
#include "log/streams/tostream.h"
#include "platform/CString.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/RegisteredMessages.h"
#include "platform/settings/Profile.h"

#include <QCoreApplication>
#include <QObject>

namespace zyn::usb
{
namespace
{
constexpr const char* kUsbSection = "USB";
constexpr const char* kErrorChannel = "USB Errors";
constexpr const char* kEventMessage = "WM_USB_EVENT Msg";

int UsbProfileInt(const char* entry, int defaultValue)
{
    return static_cast<int>(zyn::GetProfile().GetProfileInt(kUsbSection, entry, defaultValue));
}
} // namespace

// Receives the event message on the GUI thread, where the log streams live.
class DeviceEventReceiver final : public QObject
{
public:
    DeviceEventReceiver(const LinkState& state, std::uint32_t message, QObject* parent)
        : QObject(parent), m_state(state), m_message(message)
    {
    }

    bool event(QEvent* e) override
    {
        if (static_cast<std::uint32_t>(e->type()) != m_message)
            return QObject::event(e);
        try
        {
            m_state.TraceDeviceEvent(static_cast<const zyn::RegisteredMessageEvent*>(e)->wParam());
        }
        catch (...)
        {
        }
        return true;
    }

private:
    const LinkState& m_state;
    std::uint32_t m_message;
};

LinkState::LinkState(const char* deviceChangeMessage, Hooks hooks)
    : m_deviceChangeName(deviceChangeMessage), m_hooks(std::move(hooks)),
      m_trace(std::make_unique<tostream>()), m_errors(std::make_unique<tostream>())
{
}

LinkState::~LinkState() = default;

std::string LinkState::LastBrokerError()
{
    const char* text = ZynUsbLastError();
    return text != nullptr ? text : "";
}

void LinkState::Error(const char* text) const
{
    if (!IsNullStream(Errors()))
        Errors() << LogError << text << LogNormal << std::endl;
}

LinkState::ObjectSettings LinkState::AddObject(tostream* log, int vendorId, int productId)
{
    const int debug = UsbProfileInt("Debug", 0);
    m_errors = zyn::MakeLinkStream(log, kErrorChannel);
    m_trace = zyn::MakeTraceStream(debug != 0, log, kErrorChannel);

    tostream& trace = Trace();
    const bool tracing = !IsNullStream(trace);
    if (tracing)
        trace << LogWarning << "Note: Vendor Id: " << std::hex << vendorId << ", "
              << "Product Id: " << productId << std::dec << LogNormal << std::endl;
    ObjectSettings settings{};
    settings.useSerialNumbers = UsbProfileInt("UseSerialNumbers", 1) != 0;
    if (tracing)
        trace << "Note: " << (settings.useSerialNumbers ? "U" : "Not u")
              << "sing request/response serial numbers." << std::endl;
    m_readTimeout = UsbProfileInt("ReadTimeout", 10000);
    m_writeTimeout = UsbProfileInt("WriteTimeout", 10000);
    if (tracing)
        trace << "Note: timeout values are read = " << m_readTimeout << ", write = " << m_writeTimeout
              << " (milliseconds)" << std::endl;
    settings.readDelay = UsbProfileInt("DelayBeforeRead", 0);
    if (tracing)
    {
        if (settings.readDelay != 0)
            trace << "Note: read delay is " << settings.readDelay << " (milliseconds)" << std::endl;
        else
            trace << "Note: no read delay." << std::endl;
        trace << "Opening projector" << std::endl;
    }
    AcquireDriver(vendorId, productId);
    if (tracing)
        trace << "Projector open" << std::endl;
    return settings;
}

void LinkState::RemoveObject(bool driverOpen)
{
    if (driverOpen)
    {
        if (!IsNullStream(Trace()))
            Trace() << "Closing projector" << std::endl;
        ReleaseDriver();
    }
    if (!IsNullStream(Trace()))
        Trace() << "Projector closed" << std::endl;
    if (m_driverCount != 0)
        return;
    // The events are shared by every link object: they go with the last one,
    // never while another object's holder may still wait on them.
    {
        std::lock_guard lock(m_eventsMutex);
        m_attach.reset();
        m_detach.reset();
    }
    // So do the streams: they write into a log that may go with its owner,
    // or into a channel the log system drops at exit before this
    // process-wide state.
    m_errors = std::make_unique<tostream>();
    m_trace = std::make_unique<tostream>();
}

void LinkState::AcquireDriver(int vendorId, int productId)
{
    // Objects asking for other ids share the link opened for the first.
    if (m_driverCount == 0 || (vendorId == m_driverVendor && productId == m_driverProduct))
    {
        m_driverVendor = vendorId;
        m_driverProduct = productId;
    }
    else if (!IsNullStream(Errors()))
    {
        Errors() << LogError << "Error: Cannot open USB driver for vendor " << std::hex << vendorId
                 << ", product " << productId << " because it's already open for vendor " << m_driverVendor
                 << ", product " << m_driverProduct << std::dec << LogNormal << std::endl;
    }
    ++m_driverCount;
}

void LinkState::ReleaseDriver()
{
    if (m_driverCount <= 0)
        return;
    if (m_driverCount-- == 1)
    {
        Close();
        if (!IsNullStream(Trace()))
            Trace() << "USB driver closed" << std::endl;
    }
}

ManualResetEvent* LinkState::AttachEvent()
{
    std::lock_guard lock(m_eventsMutex);
    if (!m_attach)
        m_attach = std::make_unique<ManualResetEvent>();
    return m_attach.get();
}

ManualResetEvent* LinkState::DetachEvent()
{
    std::lock_guard lock(m_eventsMutex);
    if (!m_detach)
        m_detach = std::make_unique<ManualResetEvent>();
    return m_detach.get();
}

void LinkState::SetMainWindow(QObject* window)
{
    std::lock_guard lock(m_eventsMutex);
    m_mainWindow = window;
}

void LinkState::ForgetMainWindow(QObject* window)
{
    std::lock_guard lock(m_eventsMutex);
    if (m_mainWindow == window)
        m_mainWindow = nullptr;
}

bool LinkState::Open()
{
    if (m_link != nullptr)
        return true;
    m_link = ZynUsbOpen(m_driverVendor, m_driverProduct);
    if (m_link == nullptr)
    {
        const CString text = CString("Error: Cannot open USB driver - ") + LastBrokerError().c_str();
        Error(text);
        zyn::AfxMessageBox(text + zyn::SeeChannelText("USB Errors"), zyn::MB_OK | zyn::MB_ICONWARNING);
        return false;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
    {
        if (m_eventMessage == 0)
            m_eventMessage = zyn::RegisterWindowMessage(kEventMessage);
        if (m_deviceChangeName != nullptr && m_deviceChangeMessage == 0)
            m_deviceChangeMessage = zyn::RegisterWindowMessage(m_deviceChangeName);
        if (!m_receiver)
            m_receiver = new DeviceEventReceiver(*this, m_eventMessage, app); // owned by the application
        if (ZynUsbStartWatcher(m_link, [this](int code) { Signal(code); }) == 0)
            Error("Error: Cannot register for USB remove event");
    }
    ZynUsbGetIds(m_link, &m_openVendor, &m_openProduct);
    const int packet = ZynUsbGetMaxPacketSize(m_link, 1);
    if (!IsNullStream(Trace()))
        Trace() << "USB max packet size is " << packet << " bytes." << std::endl;
    if (m_hooks.opened)
        m_hooks.opened();
    ZynUsbSetTimeouts(m_readTimeout, m_writeTimeout);
    return true;
}

void LinkState::Close()
{
    if (m_link == nullptr)
        return;
    ZynUsbStopWatcher(m_link);
    delete m_receiver.data();
    ZynUsbClose(m_link);
    m_link = nullptr;
    if (m_hooks.closed)
        m_hooks.closed();
}

CString LinkState::Describe() const
{
    if (m_link == nullptr)
        return CString::Formatted("USB vid=%#x pid=%#x", m_openVendor, m_openProduct);
    const char* name = ZynUsbGetName(m_link);
    return CString::Formatted("USB vid=%#x pid=%#x (%s)", m_openVendor, m_openProduct,
                              name != nullptr ? name : "");
}

void LinkState::Signal(int code)
{
    // Only the posted messages and the two events are touched here: this runs
    // on the watcher thread.
    if (m_eventMessage != 0 && QCoreApplication::instance() != nullptr)
        zyn::PostRegisteredMessage(m_receiver.data(), m_eventMessage, static_cast<std::uintptr_t>(code), 0);
    std::lock_guard lock(m_eventsMutex);
    if (code == kDeviceAttached && m_attach)
        m_attach->Set();
    if (code == kDeviceDetached && m_detach)
        m_detach->Set();
    if (code != kDeviceAttached && code != kDeviceDetached)
        return;
    // Its wParam says "attached", the other way round from the event
    // message's code. Posted under the lock, so a window forgetting itself
    // waits for it.
    if (m_mainWindow != nullptr && m_deviceChangeMessage != 0)
        zyn::PostRegisteredMessage(m_mainWindow, m_deviceChangeMessage, code == kDeviceAttached ? 1 : 0, 0);
}

void LinkState::TraceDeviceEvent(std::uintptr_t code) const
{
    if (IsNullStream(Trace()))
        return;
    if (code == kDeviceDetached)
        Trace() << LogWarning << "Projector removed from USB" << std::endl << LogNormal;
    else if (code == kDeviceAttached)
        Trace() << LogWarning << "Projector attached to USB" << std::endl << LogNormal;
}
} // namespace zyn::usb
