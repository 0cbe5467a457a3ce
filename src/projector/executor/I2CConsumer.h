#pragma once

#include "layout/fields/IConsumer.h"
#include "platform/CString.h"
#include "projector/executor/CancelableWaitLoop.h"
#include "projector/executor/CommandSet.h"
#include "values/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Field;
class FieldProducer;
class Tag;
class TagCommand;
class tostream;

// The command executor: turns field changes into device writes and refresh
// requests into device reads. Commands are indexed by every field they read,
// write, set or test and by their id; names are compared exactly (case
// counts), so a field is found under the spelling of its first creation.
//
// Re-entry: waits pump messages, so changes arrive while a command runs. A
// change during the write loop only joins the pending set, which the loop
// works through by priority; writes never nest inside writes.
//
// A text error thrown by a command ends it, drops the commands that had not
// yet run, and is reported as "Command \"id\": " + text on the
// "Projector Control" channel and in a message box.
//
// A panel shows what the device holds: a change whose write did not reach
// the device (the link refused it, the command failed or was dropped, a
// download held the link) is put back to the value the field had before it,
// through the executor's producer, so the windows show it again.
class I2CConsumer : public IConsumer
{
public:
    // Created on first use.
    static I2CConsumer* GetInstance();
    // Deletes the executor (the next GetInstance makes a new, empty one).
    static void DeleteInstance();

    I2CConsumer(const I2CConsumer&) = delete;
    I2CConsumer& operator=(const I2CConsumer&) = delete;
    ~I2CConsumer() override;

    // The producer the executor subscribes at and stores read values through;
    // not owned. Set before commands are registered.
    void SetProducer(FieldProducer* producer) { m_producer = producer; }
    FieldProducer* GetProducer() const { return m_producer; }

    // Enters one command of a device: under each field it uses (creating the
    // field and subscribing to it) and under its id. Throws the text of an
    // unexpected child element; entries made before stay.
    void RegisterCommand(TagCommand* command);
    // Enters every <command> element of one device in order; a command that
    // is refused goes to `refused` with its text and the rest go on. Answers
    // the ids of the commands entered.
    std::vector<CString> RegisterDeviceCommands(Tag& device,
                                                const std::function<void(const CString&)>& refused);
    // Forgets every command and pending write and drops the subscriptions:
    // called before the command trees are released, so no released command
    // can run.
    void Clear();

    void OnFieldsRefresh(FieldProducer* producer, const FieldSet& fields) override;
    void OnFieldsChanged(FieldProducer* producer, const FieldSet& fields) override;

    // Reads or writes every command indexed under `name`; nothing when none is.
    // A download holding their link refuses them, told as `attempt` (the
    // button clicked) or else by the commands' ids.
    void ReadCommands(FieldProducer* producer, const CString& name, const std::string& attempt = {});
    void WriteCommands(FieldProducer* producer, const CString& name, const std::string& attempt = {});

    // A pause that ends early at the cancel flag; 0 returns at once.
    void Wait(std::uint32_t ms);
    // One pass over waiting events, for loops between their turns.
    void Poll();

    // The commands under a name; null when there are none.
    const CommandSet* Find(const CString& name) const;
    const CommandSet& GetPending() const { return m_pending; }
    bool IsBusy() const { return m_busy; }

    // The "Projector Control" channel: the tool's, or one of our own when no
    // tool is there.
    tostream& GetLog();

    // Replaces the waiter (tests: virtual time); null puts the product's back.
    // Answers the previous one.
    ICommandWaiter* SetWaiter(ICommandWaiter* waiter);

private:
    I2CConsumer();

    void Index(const CString& name, TagCommand* command, std::uint64_t key, bool makeField);
    // The fields a command encodes into what it writes.
    void NoteEncoded(TagCommand* command, const CString& name);
    // A command's write ended: its fields reached the device, or they are
    // put back.
    void WriteEnded(const TagCommand* command, bool sent);
    // Every change not written is put back (the commands that would have
    // written it will not run).
    void PutBackUnwritten();
    void PutBack(Field* field, const Value& value);
    void IndexIdentifiers(const CString& expression, TagCommand* command, std::uint64_t key);
    void Report(const TagCommand* command, const CString& error);
    // Whether a download holds a link one of `commands` talks over: then
    // none of them runs, and the attempt (`attempt`, else "Read of Power,
    // Brightness" with `verb` "Read") is refused and told once.
    bool Refused(const CommandSet& commands, const char* verb, const std::string& attempt = {});
    // Runs the commands in order until the cancel flag; false when one threw
    // (reported).
    bool RunInOrder(const CommandSet& commands, FieldProducer* producer, bool write);

    std::map<CString, CommandSet> m_index;
    FieldProducer* m_producer = nullptr;
    CommandSet m_pending;
    bool m_busy = false;
    bool m_puttingBack = false;

    std::unordered_map<const TagCommand*, std::uint32_t> m_sequence;
    std::unordered_map<const TagCommand*, std::vector<Field*>> m_encoded;
    // The changed fields whose writes have not ended yet, with the value each
    // had before its change.
    std::map<Field*, Value> m_unwritten;
    std::uint32_t m_nextSequence = 0;
    CancelableWaiter m_productWaiter;
    ICommandWaiter* m_waiter = &m_productWaiter;
    std::unique_ptr<tostream> m_ownLog;
};
