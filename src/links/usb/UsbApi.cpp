#include "links/usb/UsbApi.h"

#include "links/usb/ZynUsb.h"

#include <algorithm>

UsbApi::~UsbApi() = default;

void UsbApi::SetTimeouts(int readMs, int writeMs)
{
    m_readTimeout = readMs;
    m_writeTimeout = writeMs;
}

void UsbApi::SignalAttach()
{
    zyn::usb::SignalDeviceEvent(zyn::usb::kDeviceAttached);
}

void UsbApi::SignalDetach()
{
    zyn::usb::SignalDeviceEvent(zyn::usb::kDeviceDetached);
}

int UsbApi::PipeHidRequest(std::uint8_t* request)
{
    const int channel = request[0] & 7;
    const int outPipe = channel == 1 ? 2 : 1;
    const int inPipe = outPipe | 0x80;
    const int length = std::min(request[2] | (request[3] << 8), kMaxData);
    std::uint8_t* data = request + kHeaderSize;
    const std::uint8_t sentSerial = data[1];

    if (Write(outPipe, data, length) == -1)
        return -1;
    if ((request[0] & kFlagReply) == 0)
        return 0;

    for (;;)
    {
        // Every read is bounded by the room left in the 576 data bytes, so a
        // reply announcing more than fits can never run past the buffer.
        int got = Read(inPipe, data, std::min(64, kMaxData));
        if (got < 0)
            return -1;
        int expected = kMaxData;
        while (got < 5 && got < expected)
        {
            const int more = Read(inPipe, data + got, std::min(64, kMaxData - got));
            if (more <= 0)
                return -1;
            got += more;
        }
        expected = std::min((data[3] | (data[4] << 8)) + 6, kMaxData);
        while (got < expected)
        {
            const int more = Read(inPipe, data + got, std::min(64, kMaxData - got));
            if (more <= 0)
                return -1;
            got += more;
        }
        if (data[1] == sentSerial)
            return expected;
    }
}
