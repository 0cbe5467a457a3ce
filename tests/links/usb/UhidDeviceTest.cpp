// The HID layer over the real hidapi back end, against a virtual device the
// kernel creates through /dev/uhid and this test answers. Skipped where
// /dev/uhid cannot be used (no module, no permission, a container).
#include "links/usb/UsbHidApi.h"

#include "links/UsbTestSupport.h"
#include "support/EventWait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace
{
constexpr int kUhidVendor = 0x2A5E;
constexpr int kUhidProduct = 0x01F0;

// Vendor-defined usage page, one 64-byte input and one 64-byte output report,
// no report ids.
const std::uint8_t kDescriptor[] = {
    0x06, 0x00, 0xFF, // usage page (vendor)
    0x09, 0x01,       // usage
    0xA1, 0x01,       // collection (application)
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, // 64 bytes of 0..255
    0x09, 0x01, 0x81, 0x02, // input
    0x09, 0x01, 0x91, 0x02, // output
    0xC0,
};

class VirtualDevice
{
public:
    VirtualDevice()
    {
        m_fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
        {
            m_problem = std::string("/dev/uhid cannot be opened: ") + std::strerror(errno);
            return;
        }
        uhid_event event{};
        event.type = UHID_CREATE2;
        std::strcpy(reinterpret_cast<char*>(event.u.create2.name), "zyn test projector");
        event.u.create2.rd_size = sizeof kDescriptor;
        event.u.create2.bus = 0x03; // USB
        event.u.create2.vendor = kUhidVendor;
        event.u.create2.product = kUhidProduct;
        std::memcpy(event.u.create2.rd_data, kDescriptor, sizeof kDescriptor);
        if (write(m_fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
        {
            m_problem = std::string("/dev/uhid refuses to create a device: ") + std::strerror(errno);
            return;
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~VirtualDevice()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
        {
            uhid_event event{};
            event.type = UHID_DESTROY;
            if (write(m_fd, &event, sizeof event) < 0)
            {
            }
            close(m_fd);
        }
    }
    const std::string& Problem() const { return m_problem; }

private:
    // Answers every output report through the simulated projector.
    void Serve()
    {
        while (!m_stop)
        {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            uhid_event event{};
            if (read(m_fd, &event, sizeof event) <= 0 || event.type != UHID_OUTPUT)
                continue;
            zyn::sim::HidCommandResponder::Piece piece{};
            // Without report ids the data start at byte 0, or at 1 behind a 0 id.
            const std::uint8_t* data = event.u.output.data;
            int size = event.u.output.size;
            if (size == 65)
            {
                ++data;
                --size;
            }
            std::memcpy(piece.data(), data, static_cast<std::size_t>(std::min(size, 64)));
            for (const auto& reply : projector.responder.Feed(piece))
            {
                uhid_event input{};
                input.type = UHID_INPUT2;
                input.u.input2.size = 64;
                std::memcpy(input.u.input2.data, reply.data(), 64);
                if (write(m_fd, &input, sizeof input) < 0)
                    break;
            }
        }
    }

public:
    zyn::test::SimulatedHidProjector projector;

private:
    int m_fd = -1;
    std::string m_problem;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
} // namespace

TEST(UhidDevice, ARequestThroughHidapiAndTheKernel)
{
    VirtualDevice device;
    if (!device.Problem().empty())
        GTEST_SKIP() << device.Problem();
    UsbHidApi& hid = UsbHidApi::Instance();
    hid.SetBackend(MakeHidapiBackend());
    hid.SetTimeouts(zyn::test::kEventWaitMs, zyn::test::kEventWaitMs);
    // The hidraw node appears once the kernel has bound the device.
    UsbApi* opened = nullptr;
    zyn::test::PollUntil([&] { return (opened = hid.Open(kUhidVendor, kUhidProduct)) != nullptr; });
    if (opened == nullptr)
    {
        zyn::test::IsolateUsbLayers();
        GTEST_SKIP() << "the virtual device got no hidraw node that can be opened here";
    }
    device.projector.model.Poke(0x36, 0x0042, std::vector<std::uint8_t>{0x12, 0x34});
    device.projector.responder.SetReadLength(2);
    std::array<std::uint8_t, UsbApi::kRequestSize> request{};
    request[0] = 0xC0;
    request[1] = 1;
    request[2] = 2;
    request[4] = 0x42;
    EXPECT_EQ(hid.HidRequest(request.data()), 2);
    EXPECT_EQ(request[4], 0x12);
    EXPECT_EQ(request[5], 0x34);
    hid.Close();
    zyn::test::IsolateUsbLayers();
}
