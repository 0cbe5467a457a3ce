#pragma once

#include "LinkTestSupport.h"
#include "layout/fields/Field.h"
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/fields/FieldProducerGroup.h"
#include "links/core/I2C.h"
#include "log/streams/tostream.h"
#include "persist/markup/Tag.h"
#include "platform/Clock.h"
#include "projector/commands/I2CParser.h"
#include "projector/commands/TagCommand.h"
#include "projector/executor/I2CConsumer.h"
#include "projector/executor/ICommandWaiter.h"
#include "projector/executor/IProjectorHost.h"
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zyn::test
{
inline std::string HexBytes(const std::uint8_t* data, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += format(i ? " %02x" : "%02x", data[i]);
    return out;
}

// A transport that writes every call down as one line and answers reads from
// a queue of (status, bytes); an empty queue answers status 0 and zeros.
class FakeI2C : public I2C
{
public:
    explicit FakeI2C(std::uint8_t type = 3) : m_type(type) {}
    // The link type the fake poses as (what TypeID answers).
    void SetType(std::uint8_t type) { m_type = type; }

    std::vector<std::string> calls;
    std::deque<std::pair<int, std::vector<std::uint8_t>>> replies;
    std::deque<int> sendStatus; // statuses of the next SendData calls; 0 after
    std::vector<std::uint8_t> fallback; // what reads answer once the replies are used up
    int maxMessage = -1;

    int Reset() override { return 0; }
    int Send(const std::uint8_t*, std::uint8_t, int, int) override { return 0; }
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override
    {
        calls.push_back(format("SendData %02x %02x [", addr, subaddr) + HexBytes(data, len) + "]");
        if (sendStatus.empty())
            return 0;
        const int status = sendStatus.front();
        sendStatus.pop_front();
        return status;
    }
    int SendDataDownload(const std::uint8_t*, std::uint8_t, int, int) override { return 0; }
    int SendByteToAddr(std::uint8_t, int, std::uint8_t) override { return 0; }
    int ReadByte(std::uint8_t) override { return 0; }
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override
    {
        calls.push_back(format("ReadStr %02x %d", addr, len));
        return Answer(buf, len);
    }
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override
    {
        calls.push_back(format("SendRead %02x %02x [", addr, subaddr) + HexBytes(data, len) +
                        format("] %d", readLen));
        return Answer(buf, readLen);
    }
    std::uint8_t TypeID() override { return m_type; }
    CString GetDescription() override { return "fake"; }
    int GetMaxMsgSize() override { return maxMessage; }

private:
    int Answer(std::uint8_t* buf, int len)
    {
        if (replies.empty())
        {
            for (int i = 0; i < len && i < static_cast<int>(fallback.size()); ++i)
                buf[i] = fallback[static_cast<std::size_t>(i)];
            return 0;
        }
        auto [status, bytes] = replies.front();
        replies.pop_front();
        for (int i = 0; i < len && i < static_cast<int>(bytes.size()); ++i)
            buf[i] = bytes[static_cast<std::size_t>(i)];
        return status;
    }
    std::uint8_t m_type;
};

// The projector-control tool as the executor sees it: a log recorder
// (error colour as <E>), a recording file, the current transport.
class TestHost : public IProjectorHost
{
public:
    TestHost() { IProjectorHost::Set(this); }
    ~TestHost() override { IProjectorHost::Set(nullptr); }
    I2C* GetCurrentTransport() override { return transport; }
    tostream& GetLogStream() override { return log.stream; }
    bool IsRecording() override { return recording; }
    void Record(std::string_view record) override { recorder << record; }

    I2C* transport = nullptr;
    RecordedLog log;
    bool recording = false;
    std::ostringstream recorder;
};

// Virtual time: every wait is written down and moves the process clock on;
// `during` runs inside each wait, where the product would pump messages.
class VirtualWaiter : public ICommandWaiter
{
public:
    VirtualWaiter() { m_previous = I2CConsumer::GetInstance()->SetWaiter(this); }
    ~VirtualWaiter() override { I2CConsumer::GetInstance()->SetWaiter(m_previous); }

    void Wait(std::uint32_t ms) override
    {
        waits.push_back(ms);
        if (during)
            during(ms);
        if (!IProjectorHost::IsCancelRequested())
            zyn::Sleep(ms);
    }
    void Poll() override { ++polls; }

    std::vector<std::uint32_t> waits;
    int polls = 0;
    std::function<void(std::uint32_t)> during;

private:
    ICommandWaiter* m_previous = nullptr;
};

// Registers every command element directly under a device, in document
// order, as the projector-control document does.
inline void RegisterCommandsUnder(Tag& tag)
{
    TagPosition position = tag.GetFirstChildPosition();
    while (Tag* child = tag.GetNextChild(position))
    {
        if (auto* command = dynamic_cast<TagCommand*>(child); command && tag.GetName().CompareNoCase("i2c") == 0)
            I2CConsumer::GetInstance()->RegisterCommand(command);
        else
            RegisterCommandsUnder(*child);
    }
}

// A panel window: hears of the fields it shows as the command producer
// stores them.
class WindowSpy : public IConsumer
{
public:
    void OnFieldsRefresh(FieldProducer*, const FieldSet&) override {}
    void OnFieldsChanged(FieldProducer*, const FieldSet& fields) override
    {
        for (Field* field : fields)
            changed.push_back(field->GetName().str());
    }
    std::vector<std::string> changed;
};

// The projector-control document's wiring: the page producer (notify-own
// set) and the command producer (notify-own cleared, so values the executor
// stores reach the windows but not the executor) in one group, the executor
// attached to the command producer, and the commands of a parsed file
// registered.
class ExecutorFixture : public testing::Test
{
protected:
    ExecutorFixture()
    {
        FieldList::DeleteInstance();
        I2CConsumer::DeleteInstance();
        commands.SetNotifyOwn(false);
        pages.AddGroup(&group);
        commands.AddGroup(&group);
        I2CConsumer::GetInstance()->SetProducer(&commands);
        waiter = std::make_unique<VirtualWaiter>();
    }
    ~ExecutorFixture() override
    {
        waiter.reset();
        I2CConsumer::DeleteInstance();
        m_root.reset();
        FieldList::DeleteInstance();
    }

    // Parses the file, registers every command of every device, subscribes
    // the window spy to `shown` fields. False with the error on failure.
    bool Load(const std::string& text, const std::vector<std::string>& shown = {})
    {
        std::ostringstream errors;
        I2CParser parser(&errors);
        if (!parser.ParseText(text, "test.projector"))
        {
            ADD_FAILURE() << errors.str();
            return false;
        }
        m_root = parser.TakeRoot();
        RegisterCommandsUnder(*m_root);
        for (const std::string& name : shown)
            pages.AddConsumer(&window, FieldList::GetInstance().GetOrCreate(name.c_str()));
        return true;
    }

    Field* F(const char* name) { return FieldList::GetInstance().GetOrCreate(name); }
    // A user's change in a panel.
    void Change(const char* name, const Value& value) { pages.SetFieldAndNotify(F(name), value); }
    Value Get(const char* name) { return F(name)->GetValue(); }
    std::vector<std::string> LogLines() const { return host.log.buffer.Lines(); }

    FakeClock clock;
    TestHost host;
    FieldProducer pages{FieldProducer::kImmediate};
    FieldProducer commands{FieldProducer::kImmediate};
    FieldProducerGroup group;
    WindowSpy window;
    std::unique_ptr<VirtualWaiter> waiter;
    ScriptedMessageBox boxes;

private:
    std::unique_ptr<Tag> m_root;
};
} // namespace zyn::test
