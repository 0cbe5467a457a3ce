#pragma once

#include "links/core/I2C.h"

#include <string>
#include <vector>

namespace zyn::test
{
// A transport that records every call. Reads answer from `readReply`.
class SpyTransport : public I2C
{
public:
    struct Call
    {
        std::string name;
        std::vector<std::uint8_t> data;
        int addr = 0;
        int subaddr = 0;
        int len = 0;
    };

    explicit SpyTransport(int type = 0, std::vector<std::string>* journal = nullptr)
        : m_type(type), m_journal(journal)
    {
    }

    std::vector<Call> calls;
    int sendDataStatus = 0;
    std::vector<std::uint8_t> readReply;

    int Reset() override { return Note("Reset"); }
    int Send(const std::uint8_t*, std::uint8_t, int, int) override { return Note("Send"); }
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override
    {
        Note("SendData");
        calls.back().data.assign(data, data + len);
        calls.back().addr = addr;
        calls.back().subaddr = subaddr;
        calls.back().len = len;
        return sendDataStatus;
    }
    int SendDataDownload(const std::uint8_t*, std::uint8_t, int, int) override
    {
        return Note("SendDataDownload");
    }
    int SendByteToAddr(std::uint8_t, int, std::uint8_t) override { return Note("SendByteToAddr"); }
    int ReadByte(std::uint8_t) override { return Note("ReadByte"); }
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override
    {
        Note("ReadStr");
        calls.back().addr = addr;
        calls.back().len = len;
        for (int i = 0; i < len && i < static_cast<int>(readReply.size()); ++i)
            buf[i] = readReply[static_cast<std::size_t>(i)];
        return 0;
    }
    std::uint8_t TypeID() override { return static_cast<std::uint8_t>(m_type); }
    CString GetDescription() override { return "spy"; }
    int SelectDevice(std::string device) override
    {
        Note("SelectDevice:" + device);
        return 0;
    }
    void SetPort(std::uint8_t port) override { Note("SetPort:" + std::to_string(port)); }
    void SetTimeout(int timeout) override { Note("SetTimeout:" + std::to_string(timeout)); }
    void SetSpeedSetting(int speed) override { Note("SetSpeedSetting:" + std::to_string(speed)); }

private:
    int Note(const std::string& name)
    {
        calls.push_back({name, {}, 0, 0, 0});
        if (m_journal)
            m_journal->push_back(name);
        return 0;
    }
    int m_type;
    std::vector<std::string>* m_journal;
};
} // namespace zyn::test
