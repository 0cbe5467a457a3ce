#include "projector/executor/I2CConsumer.h"

#include "app/shell/waits/ReplyWaitPump.h"
#include "layout/fields/Field.h"
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/LinkClaims.h"
#include "log/core/ProcessObject.h"
#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"
#include "projector/commands/TagCommand.h"
#include "projector/commands/TagI2C.h"
#include "projector/commands/TagSetVar.h"
#include "projector/data/TagData.h"
#include "projector/data/TagVar.h"
#include "projector/executor/IProjectorHost.h"
#include "values/Expression.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace
{
// Clears the flag however the scope ends.
class FlagScope
{
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};
} // namespace

I2CConsumer* I2CConsumer::GetInstance()
{
    // Gone at the end with the other process-wide objects, before the fields
    // it subscribed to (made earlier).
    return &zyn::ProcessObject<I2CConsumer>::GetOrMake([] { return std::unique_ptr<I2CConsumer>(new I2CConsumer()); });
}

void I2CConsumer::DeleteInstance()
{
    zyn::ProcessObject<I2CConsumer>::Reset();
}

I2CConsumer::I2CConsumer() = default;

I2CConsumer::~I2CConsumer()
{
    Clear();
}

void I2CConsumer::Clear()
{
    m_index.clear();
    m_pending.clear();
    m_sequence.clear();
    m_encoded.clear();
    m_unwritten.clear();
    if (m_producer)
        m_producer->RemoveConsumer(this);
}

ICommandWaiter* I2CConsumer::SetWaiter(ICommandWaiter* waiter)
{
    ICommandWaiter* previous = m_waiter == &m_productWaiter ? nullptr : m_waiter;
    m_waiter = waiter ? waiter : &m_productWaiter;
    return previous;
}

tostream& I2CConsumer::GetLog()
{
    if (IProjectorHost* host = IProjectorHost::Get())
        return host->GetLogStream();
    if (!m_ownLog)
        m_ownLog = std::make_unique<tostream>(IProjectorHost::kLogChannel);
    return *m_ownLog;
}

void I2CConsumer::Index(const CString& name, TagCommand* command, std::uint64_t key, bool makeField)
{
    m_index[name].insert({key, command});
    if (!makeField)
        return;
    Field* field = FieldList::GetInstance().GetOrCreate(name);
    if (field->GetName() != name)
    {
        // The index is exact while the field list is not: a change of this
        // field is looked up under its first spelling and will miss this
        // command. Say so once, where the file is loaded.
        GetLog() << LogWarning << "Warning: command \"" << command->GetId() << "\" uses the field " << name
                 << ", which exists as " << field->GetName() << "; changes of it will not run the command\n"
                 << LogNormal << std::flush;
    }
    if (m_producer)
        m_producer->AddConsumer(this, field);
}

void I2CConsumer::IndexIdentifiers(const CString& expression, TagCommand* command, std::uint64_t key)
{
    if (expression.IsEmpty())
        return;
    Expression scanner;
    for (const CString& name : scanner.GetIdentifiers(expression, false))
        Index(name, command, key, true);
}

std::vector<CString> I2CConsumer::RegisterDeviceCommands(Tag& device,
                                                         const std::function<void(const CString&)>& refused)
{
    std::vector<CString> ids;
    TagPosition position = device.GetFirstChildPosition();
    while (Tag* child = device.GetNextChild(position))
    {
        auto* command = dynamic_cast<TagCommand*>(child);
        if (!command || child->GetName().CompareNoCase("command") != 0)
            continue;
        try
        {
            RegisterCommand(command);
            ids.push_back(command->GetId());
        }
        catch (const CString& error)
        {
            refused(error);
        }
    }
    return ids;
}

void I2CConsumer::RegisterCommand(TagCommand* command)
{
    auto [at, added] = m_sequence.emplace(command, m_nextSequence);
    if (added)
        ++m_nextSequence;
    const std::uint64_t key = CommandSetEntry::MakeKey(command->GetPriority(), at->second);

    TagPosition position = command->GetFirstChildPosition();
    while (Tag* child = command->GetNextChild(position))
    {
        if (auto* data = dynamic_cast<TagData*>(child))
        {
            if (!data->GetVar().IsEmpty())
            {
                Index(data->GetVar(), command, key, true);
                NoteEncoded(command, data->GetVar());
            }
            TagPosition varPosition = data->GetFirstChildPosition();
            while (Tag* grandchild = data->GetNextChild(varPosition))
            {
                auto* var = dynamic_cast<TagVar*>(grandchild);
                if (!var)
                    throw CString("Unexpected tag <") + grandchild->GetName() + "> found under <" +
                        data->GetName() + "> in command: " + command->GetId();
                Index(var->GetId(), command, key, true);
                NoteEncoded(command, var->GetId());
            }
        }
        else if (auto* setVar = dynamic_cast<TagSetVar*>(child))
        {
            IndexIdentifiers(setVar->GetValueExpression(), command, key);
            IndexIdentifiers(setVar->GetCondition(), command, key);
            if (!setVar->GetVar().IsEmpty())
                Index(setVar->GetVar(), command, key, true);
        }
        else if (child->GetName().CompareNoCase("command") == 0 || child->GetName().CompareNoCase("log") == 0 ||
                 child->GetName().CompareNoCase("loop") == 0)
        {
            continue;
        }
        else
        {
            throw CString("Unexpected tag <") + child->GetName() + "> found under command: " + command->GetId();
        }
    }
    IndexIdentifiers(command->GetCondition(), command, key);
    Index(command->GetId(), command, key, false);
}

void I2CConsumer::NoteEncoded(TagCommand* command, const CString& name)
{
    if (!command->CanWrite())
        return;
    std::vector<Field*>& fields = m_encoded[command];
    Field* field = FieldList::GetInstance().GetOrCreate(name);
    if (std::find(fields.begin(), fields.end(), field) == fields.end())
        fields.push_back(field);
}

void I2CConsumer::PutBack(Field* field, const Value& value)
{
    // Told to the windows through the executor's own producer, which does
    // not tell the executor: the value put back is not written again.
    const FlagScope putBack(m_puttingBack);
    if (m_producer)
        m_producer->SetFieldAndNotify(field, value);
    else
        field->SetValue(value);
}

void I2CConsumer::WriteEnded(const TagCommand* command, bool sent)
{
    const auto encoded = m_encoded.find(command);
    if (encoded == m_encoded.end())
        return;
    for (Field* field : encoded->second)
    {
        const auto unwritten = m_unwritten.find(field);
        if (unwritten == m_unwritten.end())
            continue;
        const Value before = unwritten->second;
        m_unwritten.erase(unwritten);
        if (!sent)
            PutBack(field, before);
    }
}

void I2CConsumer::PutBackUnwritten()
{
    std::map<Field*, Value> unwritten;
    unwritten.swap(m_unwritten);
    for (const auto& [field, before] : unwritten)
        PutBack(field, before);
}

const CommandSet* I2CConsumer::Find(const CString& name) const
{
    const auto found = m_index.find(name);
    return found == m_index.end() ? nullptr : &found->second;
}

void I2CConsumer::Report(const TagCommand* command, const CString& error)
{
    const CString text = CString("Command \"") + command->GetId() + "\": " + error;
    tostream& log = GetLog();
    log << LogError << text << "\n" << LogNormal << std::flush;
    zyn::MessageBox(text.GetString(), zyn::MB_OK);
}

bool I2CConsumer::Refused(const CommandSet& commands, const char* verb, const std::string& attempt)
{
    const zyn::LinkClaims& claims = GetLinkClaims();
    if (claims.IsEmpty())
        return false;
    for (const CommandSetEntry& entry : commands)
    {
        const TagI2C* device = entry.command->GetI2C();
        if (!device)
            continue;
        const zyn::LinkIdentity link = device->GetLinkIdentity();
        if (claims.HolderOf(link).empty())
            continue;
        if (!attempt.empty())
            return IProjectorHost::RefusedOnHeldLink(link, attempt);
        // Named by the commands it would have run; a few are enough.
        constexpr std::size_t kNamed = 4;
        std::string text = std::string(verb) + " of ";
        std::size_t named = 0;
        for (const CommandSetEntry& each : commands)
        {
            if (named == kNamed)
            {
                text += ", ...";
                break;
            }
            text += (named++ == 0 ? "" : ", ") + each.command->GetId().str();
        }
        return IProjectorHost::RefusedOnHeldLink(link, text);
    }
    return false;
}

bool I2CConsumer::RunInOrder(const CommandSet& commands, FieldProducer* producer, bool write)
{
    const zyn::ReplyWaitPump::LiveControls cancel({zyn::IDCANCEL}); // it ends these commands
    for (const CommandSetEntry& entry : commands)
    {
        if (IProjectorHost::IsCancelRequested())
            break;
        try
        {
            if (write)
                entry.command->Write(producer);
            else
                entry.command->Read(producer);
        }
        catch (const CString& error)
        {
            Report(entry.command, error);
            return false;
        }
    }
    return true;
}

void I2CConsumer::OnFieldsRefresh(FieldProducer* producer, const FieldSet& fields)
{
    CommandSet commands;
    for (Field* field : fields)
        if (const CommandSet* entry = Find(field->GetName()))
            commands.insert(entry->begin(), entry->end());
    if (Refused(commands, "Read"))
        return;
    RunInOrder(commands, m_producer ? m_producer : producer, false);
}

void I2CConsumer::OnFieldsChanged(FieldProducer* producer, const FieldSet& fields)
{
    if (m_puttingBack)
        return;
    for (Field* field : fields)
        if (const CommandSet* entry = Find(field->GetName()))
        {
            m_pending.insert(entry->begin(), entry->end());
            if (const std::optional<Value>& before = field->GetValueBeforeChange())
                m_unwritten.try_emplace(field, *before);
        }
    if (m_busy)
        return; // the loop running further up takes them in their turn
    if (Refused(m_pending, "Write"))
    {
        // Nothing of the change goes later either: the user repeats it.
        m_pending.clear();
        PutBackUnwritten();
        return;
    }

    const FlagScope busy(m_busy);
    const zyn::ReplyWaitPump::LiveControls cancel({zyn::IDCANCEL}); // it ends these commands
    FieldProducer* target = m_producer ? m_producer : producer;
    while (!m_pending.empty() && !IProjectorHost::IsCancelRequested())
    {
        TagCommand* command = m_pending.begin()->command;
        m_pending.erase(m_pending.begin());
        try
        {
            WriteEnded(command, command->Write(target));
        }
        catch (const CString& error)
        {
            m_pending.clear();
            // Shown as the device holds it while the failure is told.
            PutBackUnwritten();
            Report(command, error);
            return;
        }
        catch (...)
        {
            // Not a command error: nothing stale may run with a later change.
            m_pending.clear();
            m_unwritten.clear();
            throw;
        }
    }
    // What is left was written, or had nothing to write it (a field only a
    // condition looks at); after Cancel the commands still to run keep theirs.
    if (m_pending.empty())
        m_unwritten.clear();
}

void I2CConsumer::ReadCommands(FieldProducer* producer, const CString& name, const std::string& attempt)
{
    if (const CommandSet* entry = Find(name))
    {
        const CommandSet commands = *entry; // a run may not disturb the walk
        if (!Refused(commands, "Read", attempt))
            RunInOrder(commands, producer, false);
    }
}

void I2CConsumer::WriteCommands(FieldProducer* producer, const CString& name, const std::string& attempt)
{
    if (const CommandSet* entry = Find(name))
    {
        const CommandSet commands = *entry;
        if (!Refused(commands, "Write", attempt))
            RunInOrder(commands, producer, true);
    }
}

void I2CConsumer::Wait(std::uint32_t ms)
{
    if (ms == 0)
        return;
    m_waiter->Wait(ms);
}

void I2CConsumer::Poll()
{
    m_waiter->Poll();
}
