#include "FuzzTarget.h"

#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "links/core/I2C.h"
#include "log/streams/SilentStreamBuf.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "projector/commands/I2CParser.h"
#include "projector/commands/TagI2C.h"
#include "projector/executor/I2CConsumer.h"
#include "projector/executor/ICommandWaiter.h"
#include "projector/executor/IProjectorHost.h"

#include <sstream>
#include <string>
#include <vector>

namespace
{
// Takes every write; a read answers bytes that count up from the address, so
// the data tags decode changing values.
class CountingLink final : public I2C
{
public:
    int Reset() override { return 0; }
    int Send(const std::uint8_t*, std::uint8_t, int, int) override { return 0; }
    int SendData(const std::uint8_t*, std::uint8_t, int, int) override { return 0; }
    int SendDataDownload(const std::uint8_t*, std::uint8_t, int, int) override { return 0; }
    int SendByteToAddr(std::uint8_t, int, std::uint8_t) override { return 0; }
    int ReadByte(std::uint8_t addr) override { return addr; }
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override
    {
        for (int i = 0; i < len; ++i)
            buf[i] = static_cast<std::uint8_t>(addr + i);
        return 0;
    }
    std::uint8_t TypeID() override { return 3; }
    CString GetDescription() override { return "fuzz"; }
};

class CommandHost final : public IProjectorHost
{
public:
    CommandHost() { IProjectorHost::Set(this); }
    ~CommandHost() override { IProjectorHost::Set(nullptr); }
    I2C* GetCurrentTransport() override { return &link; }
    tostream& GetLogStream() override { return stream; }

    CountingLink link;
    SilentStreamBuf buffer;
    tostream stream{&buffer};
};

class CommandClock final : public zyn::Clock
{
public:
    std::uint32_t GetTickCount() override { return m_tick; }
    void Sleep(std::uint32_t ms) override { m_tick += ms; }

private:
    std::uint32_t m_tick = 0;
};

// Time passes without waiting. A loop whose condition always holds, or a
// device that is never ready, runs until someone presses Cancel: after a few
// thousand turns the fuzzer does.
class CommandWaiter final : public ICommandWaiter
{
public:
    static constexpr int kMaxTurns = 2000;

    explicit CommandWaiter(IProjectorHost& host) : m_host(host) {}
    void Wait(std::uint32_t ms) override
    {
        zyn::Sleep(ms);
        Turn();
    }
    void Poll() override { Turn(); }

private:
    void Turn()
    {
        if (++m_turns > kMaxTurns)
            m_host.SetCancel(true);
    }
    IProjectorHost& m_host;
    int m_turns = 0;
};

// A device naming a driver opens that link on this machine when a command
// runs: the machine's hardware is not what is fuzzed here.
bool NamesADriver(const Tag& tag)
{
    if (const auto* device = dynamic_cast<const TagI2C*>(&tag); device && device->GetDriver() != -1)
        return true;
    TagPosition position = tag.GetFirstChildPosition();
    while (const Tag* child = tag.GetNextChild(position))
        if (NamesADriver(*child))
            return true;
    return false;
}

// As the projector-control document loads a file: every command element of
// every device registered; a refused one is skipped and the rest go on.
std::vector<CString> RegisterCommands(Tag& root)
{
    std::vector<CString> ids;
    TagPosition position = root.GetFirstChildPosition();
    while (Tag* device = root.GetNextChild(position))
    {
        if (device->GetName().CompareNoCase("i2c") != 0)
            continue;
        const std::vector<CString> registered =
            I2CConsumer::GetInstance()->RegisterDeviceCommands(*device, [](const CString&) {});
        ids.insert(ids.end(), registered.begin(), registered.end());
    }
    return ids;
}

void LoadAndRun(const std::string& text)
{
    CommandClock clock;
    zyn::ClockOverride time(clock);
    zyn::BatchMessageBoxService boxes;
    zyn::MessageBoxServiceOverride noBoxes(boxes);
    CommandHost host;
    std::ostringstream errors;
    I2CParser parser(&errors);
    if (!parser.ParseText(text, "fuzz") || !parser.GetRoot())
        return;

    FieldProducer commands(FieldProducer::kImmediate);
    commands.SetNotifyOwn(false);
    I2CConsumer* consumer = I2CConsumer::GetInstance();
    consumer->SetProducer(&commands);
    CommandWaiter waiter(host);
    consumer->SetWaiter(&waiter);
    const std::vector<CString> ids = RegisterCommands(*parser.GetRoot());
    if (!NamesADriver(*parser.GetRoot()))
        for (const CString& id : ids)
        {
            consumer->ReadCommands(&commands, id);
            consumer->WriteCommands(&commands, id);
        }
    // The executor goes before the producer it subscribed at and the
    // commands it indexed.
    I2CConsumer::DeleteInstance();
}
} // namespace

// A ".projector" file's devices and commands: loaded as the projector-control
// document loads them, then every command read and written once against a link
// that takes everything.
ZYN_FUZZ_TARGET(command_file)
{
    // The fields and the executor are process-wide: each input starts with
    // none and leaves none behind.
    I2CConsumer::DeleteInstance();
    FieldList::DeleteInstance();
    LoadAndRun(std::string(reinterpret_cast<const char*>(data), size));
    FieldList::DeleteInstance();
}
