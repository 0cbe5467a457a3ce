#pragma once

#include <cstdint>

// One way of reaching the projector over USB. The broker opens one layer in
// the owning process and runs every request of every process through it.
// Pipe numbers are USB endpoint addresses; results of -1 are failures whose
// reason is the last USB error (UsbLastError.h).
//
// Request buffers of HidRequest and FrameRequest hold kRequestSize bytes.
// HidRequest form: byte 0 flags (bit 7 read, bit 6 reply expected, bits 0-2
// channel), byte 1 sequence number, bytes 2-3 data length (LE), then the data;
// the reply comes back in the same form and the same buffer.
class UsbApi
{
public:
    static constexpr int kRequestSize = 580;
    static constexpr int kHeaderSize = 4;
    static constexpr int kMaxData = kRequestSize - kHeaderSize; // 576
    static constexpr int kNameSize = 1024;
    static constexpr std::uint8_t kFlagRead = 0x80;
    static constexpr std::uint8_t kFlagReply = 0x40;

    UsbApi() = default;
    virtual ~UsbApi();
    UsbApi(const UsbApi&) = delete;
    UsbApi& operator=(const UsbApi&) = delete;

    // This layer when the device opened, else null.
    virtual UsbApi* Open(int vendorId, int productId) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual int Read(int pipe, std::uint8_t* buf, int len) = 0;
    virtual int Read00(std::uint8_t* buf, int len, std::uint8_t* setup) = 0;
    virtual int Read81(std::uint8_t* buf, int len) = 0;
    virtual void ResetDevice() = 0;
    virtual int ResetPipe(int pipe) = 0;
    virtual void StopTransfer(int pipe) = 0;
    virtual void StopTransfer00() = 0;
    virtual void StopTransfer01() = 0;
    virtual void StopTransfer81() = 0;
    virtual int Write(int pipe, const std::uint8_t* buf, int len) = 0;
    virtual int Write00(const std::uint8_t* buf, int len, std::uint8_t* setup) = 0;
    virtual int Write01(const std::uint8_t* buf, int len) = 0;
    virtual int GetMaxPacketSize(int pipe) = 0;
    virtual void SetTimeouts(int readMs, int writeMs);
    // Writes the layer's name into `out` (kNameSize bytes).
    virtual void GetName(char* out) = 0;
    virtual int HidRequest(std::uint8_t* request) = 0;
    virtual int FrameRequest(std::uint8_t* request) = 0;
    // Tell every process's watcher that the device came or went.
    virtual void SignalAttach();
    virtual void SignalDetach();

    int ReadTimeout() const { return m_readTimeout; }
    int WriteTimeout() const { return m_writeTimeout; }

protected:
    // The bulk-pipe form of HidRequest: only the data go out (on pipe 2 for
    // channel 1, else pipe 1); the reply, a bridge frame, is read from the in
    // pipe in 64-byte pieces until its announced size, and replies whose
    // serial byte does not echo the request's are passed over.
    int PipeHidRequest(std::uint8_t* request);

    int m_readTimeout = 10000;
    int m_writeTimeout = 10000;
};
