// Running a command: the transfers, waits, status and error checks and the
// step children. The element itself (attributes, data tags) is in
// TagCommand.cpp.
#include "projector/commands/TagCommand.h"

#include "layout/fields/Field.h"
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "links/core/I2C.h"
#include "links/core/WriteLimit.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "projector/commands/CommandExpressions.h"
#include "projector/commands/TagI2C.h"
#include "projector/commands/TagLog.h"
#include "projector/commands/TagLoop.h"
#include "projector/commands/TagSetVar.h"
#include "projector/executor/I2CConsumer.h"
#include "projector/executor/IProjectorHost.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr std::uint8_t kTesterType = 6;
constexpr int kReadPause = 10;

void WriteBytes(tostream& log, const std::uint8_t* data, int count)
{
    if (IsNullStream(log))
        return;
    for (int i = 0; i < count; ++i)
        log << format(" %02x", data[i]);
}

void RecordBytes(std::string& record, const std::uint8_t* data, int count)
{
    for (int i = 0; i < count; ++i)
        record += format(" %02x", data[i]);
}

void RecordSubAddress(std::string& record, int subAddress)
{
    record += subAddress < 256 ? format(" %02x", subAddress) : format(" %04xL", subAddress);
}

// " Write(OK)" or " Write(FAILED(status))", the failure in the error colour;
// the stream is still in hexadecimal from the address.
void LogStatus(tostream& log, const char* operation, int status)
{
    if (status == 0)
        log << " " << operation << "(OK)";
    else
        log << " " << LogError << operation << "(FAILED(" << status << "))" << LogNormal;
}

void EndLine(tostream& log)
{
    log << "\n" << std::dec << std::flush;
}

bool IsTester(I2C* transport)
{
    return transport && transport->TypeID() == kTesterType;
}
} // namespace

bool TagCommand::IsRecording()
{
    IProjectorHost* host = IProjectorHost::Get();
    return host && host->IsRecording();
}

void TagCommand::Record(const std::string& record)
{
    if (IProjectorHost* host = IProjectorHost::Get())
        host->Record(record);
}

void TagCommand::Pause(int ms)
{
    I2CConsumer::GetInstance()->Wait(static_cast<std::uint32_t>(ms == 0 ? std::max(GetI2C()->GetDelay(), 0) : ms));
}

TagCommand* TagCommand::FindStatusCommand()
{
    const CommandSet* entry = I2CConsumer::GetInstance()->Find("status");
    if (!entry)
        return nullptr;
    TagI2C* device = GetI2C();
    for (const CommandSetEntry& candidate : *entry)
        if (candidate.command->GetI2C() == device)
            return candidate.command;
    return nullptr;
}

void TagCommand::ReadStatus(FieldProducer* producer)
{
    TagCommand* status = FindStatusCommand();
    if (!status)
        throw CString("Missing status command!");
    status->Read(producer);
}

bool TagCommand::IsReady(const CString& expression)
{
    // The tester has no device behind it that could be busy.
    if (IsTester(GetI2C()->GetTransport()))
        return true;
    return static_cast<bool>(CommandExpressions::Evaluate(expression, "Bad ready-expression: "));
}

bool TagCommand::WaitReady(FieldProducer* producer, const CString* expression)
{
    TagI2C* device = GetI2C();
    const CString ready = expression ? *expression : device->GetReady();
    if (ready.IsEmpty() || !m_readyCheck)
    {
        Pause(0);
        // Cancel pressed during the delay: the command is not sent.
        return !IProjectorHost::IsCancelRequested();
    }
    const std::uint32_t start = zyn::GetTickCount();
    const auto timeout = static_cast<std::uint32_t>(std::max(device->GetTimeout(), 0));
    ReadStatus(producer);
    while (!IsReady(ready))
    {
        // Elapsed time as an unsigned difference: right across the wrap of
        // the tick count.
        if (zyn::GetTickCount() - start > timeout)
            throw CString("Timeout waiting for projector to be ready");
        // A cancelled wait returns at once; polling on would only spin
        // until the time-out and then report an error nobody caused.
        if (IProjectorHost::IsCancelRequested())
            return false;
        Pause(0);
        ReadStatus(producer);
    }
    // Cancel pressed while a status read waited for its reply: the command
    // stops after that read, as it does after the delay.
    return !IProjectorHost::IsCancelRequested();
}

void TagCommand::CheckError(FieldProducer* producer)
{
    TagI2C* device = GetI2C();
    const CString& expression = device->GetError();
    if (expression.IsEmpty() || !m_errorCheck)
        return;
    ReadStatus(producer);
    const Value result = CommandExpressions::Evaluate(expression, "Bad error-expression: ");
    const bool error =
        result.GetType() == Value::Type::Bool ? static_cast<bool>(result) : static_cast<unsigned int>(result) != 0;
    if (error && !IsTester(device->GetTransport()))
        throw CString("Projector error (\"") + expression + "\")";
}

int TagCommand::WriteChunks(I2C* transport, int subAddress, const std::uint8_t* data, int length)
{
    int chunk = kMaxChunk;
    if (const int limit = LargestWrite(*transport, subAddress); limit > 0)
        chunk = std::min(chunk, limit);
    const auto address = static_cast<std::uint8_t>(GetI2C()->GetAddress());
    int offset = 0;
    do
    {
        const int count = std::min(chunk, length - offset);
        if (const int status = transport->SendData(data + offset, address, subAddress, count); status != 0)
            return status;
        offset += count;
    } while (offset < length);
    return 0;
}

bool TagCommand::Write(FieldProducer* producer)
{
    if (!CanWrite() || !CommandExpressions::EvaluateCondition(m_if))
        return true;
    RunSteps(producer, 0);

    bool sent = true;
    const int size = GetSize(0, 0);
    if (size != 0 || m_writeSubAddress != -1)
    {
        if (!WaitReady(producer, nullptr))
            return false; // cancelled
        if (!CommandExpressions::EvaluateCondition(m_if))
            return true;
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
        Encode(producer, buffer.data(), size, 0);

        TagI2C* device = GetI2C();
        const int address = device->GetAddress();
        tostream& log = I2CConsumer::GetInstance()->GetLog();
        log << "Write Cmd:" << m_id << ", addr:" << std::hex << address;
        if (m_writeSubAddress != -1)
            log << ", subAddr:" << m_writeSubAddress;
        WriteBytes(log, buffer.data(), size);

        if (IsRecording())
        {
            std::string record = "# Write: " + m_id.str() + "\r\n" + format("W %02x", address);
            if (m_writeSubAddress != -1)
                RecordSubAddress(record, m_writeSubAddress);
            RecordBytes(record, buffer.data(), size);
            Record(record + "\r\n");
        }

        if (I2C* transport = device->GetTransport())
        {
            int subAddress = m_writeSubAddress;
            const std::uint8_t* data = buffer.data();
            int length = size;
            if (subAddress == -1)
            {
                // The first byte is the register, the rest its data.
                subAddress = buffer[0];
                ++data;
                --length;
            }
            const int status = WriteChunks(transport, subAddress, data, length);
            LogStatus(log, "Write", status);
            sent = status == 0;
        }
        else
        {
            log << " (no transport)";
            sent = false;
        }
        EndLine(log);
        CheckError(producer);
    }
    RunSteps(producer, 1);
    return sent;
}

void TagCommand::Read(FieldProducer* producer)
{
    if (!CanRead() || !CommandExpressions::EvaluateCondition(m_if))
        return;
    RunSteps(producer, 0);

    TagCommand* status = FindStatusCommand();
    const bool isStatus = status == this;
    const bool hasSubAddress = m_readSubAddress != -1;
    const int statusBytes = status && !isStatus && hasSubAddress && m_statusOnRead ? status->GetSize(1, 1) : 0;
    const int total = statusBytes + GetSize(1, 1);
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(total));

    TagI2C* device = GetI2C();
    const int address = device->GetAddress();
    tostream& log = I2CConsumer::GetInstance()->GetLog();
    I2C* transport = device->GetTransport();
    bool received = false;
    if (!transport)
    {
        // Nothing was read, so nothing is stored: zeros would overwrite the
        // panel with values the device never sent.
        log << "Read Cmd:" << m_id << ", addr:" << std::hex << (address | 1);
        if (hasSubAddress)
            log << ", subAddr:" << m_readSubAddress;
        log << " (no transport)";
        EndLine(log);
    }
    else
    {
        if (!isStatus && hasSubAddress)
        {
            if (!WaitReady(producer, nullptr) || !CommandExpressions::EvaluateCondition(m_if))
                return;
        }
        log << "Read Cmd:" << m_id << ", addr:" << std::hex << (address | 1);
        if (hasSubAddress)
            log << ", subAddr:" << m_readSubAddress;

        const int paramSize = GetSize(2, 1);
        std::vector<std::uint8_t> params;
        if (paramSize != 0 && hasSubAddress)
        {
            params.resize(static_cast<std::size_t>(paramSize));
            Encode(producer, params.data(), paramSize, 2);
        }
        const int paramCount = static_cast<int>(params.size());

        const bool recording = !isStatus && IsRecording();
        // The read's record goes to the file in one piece once the read has
        // ended: a hold-off wait that is cancelled leaves no half line there
        // for the next record to run into.
        std::string record;
        if (recording)
        {
            record = "# Read: " + m_id.str() + "\r\n";
            if (!hasSubAddress)
                record += format("R %02x %02x", address | 1, total);
            else
            {
                record += format("SR %02x", address);
                RecordSubAddress(record, m_readSubAddress);
                record += format(" %02x", paramCount);
                RecordBytes(record, params.data(), paramCount);
                record += format(" %02x", total);
            }
        }

        const auto busAddress = static_cast<std::uint8_t>(address);
        const auto readAddress = static_cast<std::uint8_t>(address | 1);
        int result = 0;
        const CString hold = hasSubAddress ? GetHold() : CString();
        if (!hasSubAddress)
        {
            Pause(kReadPause);
            result = transport->ReadStr(readAddress, reply.data(), total);
            log << ",";
            LogStatus(log, "Read", result);
        }
        else if (hold.IsEmpty())
        {
            result = transport->SendRead(busAddress, m_readSubAddress, params.data(), paramCount, reply.data(), total);
            LogStatus(log, "SendRead", result);
        }
        else
        {
            result = transport->SendData(params.data(), busAddress, m_readSubAddress, paramCount);
            LogStatus(log, "SendData", result);
            if (result == 0)
            {
                EndLine(log);
                if (!WaitReady(producer, &hold))
                    return;
                log << "Read Cmd:" << m_id << ", addr:" << std::hex << (address | 1) << ", subAddr:"
                    << m_readSubAddress;
                Pause(kReadPause);
                result = transport->ReadStr(readAddress, reply.data(), total);
                log << ",";
                LogStatus(log, "Read", result);
            }
        }
        received = result == 0;
        if (received)
        {
            log << " Rcvd:";
            WriteBytes(log, reply.data(), total);
            if (recording)
                RecordBytes(record, reply.data(), total);
        }
        EndLine(log);
        if (recording)
            Record(record + "\r\n");
    }

    if (received)
    {
        VariableMap variables;
        if (statusBytes != 0)
            status->Decode(variables, reply.data(), total);
        Decode(variables, reply.data() + statusBytes, total - statusBytes);
        for (const auto& [name, value] : variables)
        {
            Field* field = FieldList::GetInstance().Find(name);
            if (!field)
                throw CString("Undefined field: ") + name;
            if (producer)
                producer->SetFieldAndNotify(field, value, false);
            else
                field->SetValue(value);
        }
    }
    RunSteps(producer, 1);
}

void TagCommand::RunNested(FieldProducer* producer)
{
    if (!CommandExpressions::EvaluateCondition(m_if))
        return;
    // A command that runs itself, directly or through others, ends only when
    // a condition says so; one that goes on past this depth never would.
    if (m_nestedRuns >= kMaxNesting)
        throw CString::Formatted("Nested <command id=\"%s\"> runs itself more than %d deep", m_id.GetString(),
                                 kMaxNesting);
    struct NestingScope
    {
        int& runs;
        explicit NestingScope(int& counter) : runs(++counter) {}
        ~NestingScope() { --runs; }
        NestingScope(const NestingScope&) = delete;
        NestingScope& operator=(const NestingScope&) = delete;
    } nesting(m_nestedRuns);
    RunSteps(producer, 0);
    I2CConsumer* consumer = I2CConsumer::GetInstance();
    if (const CommandSet* entry = consumer->Find(m_id))
    {
        const CommandSet commands = *entry;
        for (const CommandSetEntry& target : commands)
        {
            if (m_direction == kRead)
                target.command->Read(producer);
            else
                target.command->Write(producer);
        }
    }
    else
    {
        consumer->GetLog() << LogError << "Error: nested <command> refers to unknown <command id=\"" << m_id
                           << "\">" << "\n"
                           << LogNormal << std::flush;
    }
    RunSteps(producer, 1);
}

void TagCommand::RunSteps(FieldProducer* producer, int phase)
{
    RunStepsOf(*this, producer, phase);
}

void TagCommand::RunStepsOf(const Tag& parent, FieldProducer* producer, int phase)
{
    const bool after = phase == 1;
    TagPosition position = parent.GetFirstChildPosition();
    while (Tag* child = parent.GetNextChild(position))
    {
        if (auto* command = dynamic_cast<TagCommand*>(child))
        {
            if (command->IsRunAfter() == after)
                command->RunNested(producer);
        }
        else if (auto* setVar = dynamic_cast<TagSetVar*>(child))
        {
            if (setVar->IsRunAfter() == after)
                setVar->Execute(producer);
        }
        else if (auto* loop = dynamic_cast<TagLoop*>(child))
        {
            if (loop->IsRunAfter() == after)
                loop->Execute(producer);
        }
        else if (auto* logStep = dynamic_cast<TagLog*>(child))
        {
            if (logStep->IsRunAfter() == after)
                logStep->Write(I2CConsumer::GetInstance()->GetLog());
        }
    }
}
