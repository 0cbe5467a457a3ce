#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

// The cross-process USB broker. Several copies of the suite may talk to one
// projector; only one process (the owner) holds the device open, and every
// other process hands its requests to the owner through a shared record.
// One lock serialises every request of every process. A process whose
// request the owner does not answer in time becomes the owner itself.
//
// The link handle is a token: non-null while the owner has a device.

using ZynUsbHandle = void*;

struct ZynUsbDeviceEntry
{
    std::string path;
    std::string location;
};
using ZynUsbDeviceList = std::list<ZynUsbDeviceEntry>;

ZynUsbHandle ZynUsbOpen(int vendorId, int productId);
void ZynUsbClose(ZynUsbHandle handle);
int ZynUsbGetMaxPacketSize(ZynUsbHandle handle, int pipe);
void ZynUsbSetTimeouts(int readMs, int writeMs);
int ZynUsbTransact(ZynUsbHandle handle, int channel, int readFlag, const std::uint8_t* data, unsigned size,
                   std::uint8_t* reply, unsigned replyCapacity);
int ZynUsbRawRequest(ZynUsbHandle handle, const std::uint8_t* data, unsigned size, std::uint8_t* reply,
                     unsigned replyCapacity);
const char* ZynUsbGetName(ZynUsbHandle handle);
int ZynUsbGetIds(ZynUsbHandle handle, int* vendorId, int* productId);
bool ZynUsbListDevices(ZynUsbDeviceList** out, int vendorId, int productId);
bool ZynUsbSelectDevice(const char* location);
const char* ZynUsbLastError();
using ZynUsbDebugCallback = std::function<void(const std::uint8_t* report)>;
void SetUsbDebugCallback(ZynUsbDebugCallback callback);
using ZynUsbEventCallback = std::function<void(int code)>;
int ZynUsbStartWatcher(ZynUsbHandle handle, ZynUsbEventCallback callback);
void ZynUsbStopWatcher(ZynUsbHandle handle);

namespace zyn::usb
{
constexpr int kDeviceAttached = 0;
constexpr int kDeviceDetached = 1;

// Wakes the watchers of every process (nothing when no process has the
// shared record yet).
void SignalDeviceEvent(int code);

// The names of the shared objects carry this suffix (empty by default), so
// that test runs side by side never meet. Set before the first request.
void SetBrokerNamespace(const std::string& suffix);
std::string BrokerNamespace();
// Drops this process's view of the shared record and removes its name.
// Only for test clean-up: live processes keep their mapping.
void UnlinkBrokerObjects();

// Serving the requests other processes post to this one. A Qt process with an
// event loop serves them from a socket notifier on its GUI thread; any other
// process polls RequestFd() and calls ServePosted(), or calls Pump().
int RequestFd();
int ServePosted();
// Waits up to timeoutMs for posted requests and serves them; the count.
int Pump(int timeoutMs);

// The request time-out of this process (20000 ms at start).
int RequestTimeoutMs();
bool IsOwner();

// The ids a vendor or product id of 0 stands for ("Settings"/"USBVendorId"
// and "USBProductId", as the options use them), and the second product id of
// the default vendor that counts as the same device ("USB"/
// "DefaultProductId2"); without settings the ids of UsbDefaultIds.h.
struct DefaultIds
{
    int vendorId;
    int productId;
    int productId2;
};
DefaultIds GetDefaultIds();

// The record's action names as the trace file writes them.
const char* ActionName(int action);
} // namespace zyn::usb
