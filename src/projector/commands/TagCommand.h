#pragma once

#include "layout/parser/LayoutTag.h"
#include "projector/data/VariableMap.h"

#include <cstdint>
#include <string>
#include <vector>

class FieldProducer;
class I2C;
class TagData;
class TagI2C;

// One I2C command of a device: which fields it encodes and decodes (its data
// tags), its sub-addresses, direction, priority, condition and hold-off, and
// the steps it runs before or after the transfer. A command element inside
// another command or a loop refers to the commands of that id instead.
class TagCommand : public LayoutTag
{
public:
    static constexpr int kRead = 1;
    static constexpr int kWrite = 2;
    static constexpr int kReadWrite = 3;
    static constexpr int kDefaultPriority = 50;

    explicit TagCommand(const CString& name) : LayoutTag(name) {}

    // The nearest ancestor named "i2c" (any case); throws
    // "Cannot find <i2c> parent tag" when there is none.
    TagI2C* GetI2C() const;

    // The hold-off expression; the ready marker stands for the device's
    // ready expression (so it is empty, no hold-off, when the device has
    // none). Empty: no hold-off.
    CString GetHold() const;
    // The hold text as written.
    const CString& GetHoldText() const { return m_hold; }

    // The data tag children together, in document order: sizes add up, each
    // tag encodes after the previous one inside the remaining budget, and
    // decoding goes on while at least one byte is left.
    int Encode(FieldProducer* producer, std::uint8_t* out, int budget, int usageFilter);
    int Decode(VariableMap& variables, std::uint8_t* data, int length);
    int GetSize(int usageFilter, int mode);

    // Running the command (on the GUI thread; waits pump messages). Errors
    // are thrown as text and end the command at once; failed transfers are
    // only logged.
    // Encodes the fields and sends them, between the ready wait and the
    // error check. False when what it had to send did not reach the device:
    // the link refused the transfer, there was no link, or it was cancelled
    // before sending. A condition that is false sends nothing and fails
    // nothing.
    bool Write(FieldProducer* producer);
    // Sends the parameters, reads the reply (after the status bytes when
    // the device reports its status with every read) and stores the decoded
    // values into their fields through `producer`.
    void Read(FieldProducer* producer);
    // A command element inside a command or loop: runs the commands
    // registered under its id, read or written after its direction. An
    // element that reaches itself again more than kMaxNesting deep throws
    // rather than running until the stack gives out.
    void RunNested(FieldProducer* producer);
    static constexpr int kMaxNesting = 16;
    // The step children (nested commands, setvar, loop, log) whose run-after
    // flag equals `phase` (0 before, 1 after), in document order.
    void RunSteps(FieldProducer* producer, int phase);
    // Steps of any element holding them (a command or a loop body).
    static void RunStepsOf(const Tag& parent, FieldProducer* producer, int phase);
    // Polls the status until the expression (the device's ready expression
    // when null) holds; throws "Timeout waiting for projector to be ready".
    // False when the cancel flag is set by its end (pressed during a delay or
    // while a status read waited for its reply): the caller sends nothing.
    bool WaitReady(FieldProducer* producer, const CString* expression);
    bool IsReady(const CString& expression);
    // Reads the device's status command; "Missing status command!" without.
    void ReadStatus(FieldProducer* producer);
    // Throws "Projector error (\"expression\")" when the device's error
    // expression holds after a status read.
    void CheckError(FieldProducer* producer);
    // The first command registered as "status" on the same device.
    TagCommand* FindStatusCommand();
    // The device's delay for 0, else `ms`; ends early on cancel.
    void Pause(int ms);
    // The batch file being recorded: whether there is one, and one whole
    // record into it.
    static bool IsRecording();
    static void Record(const std::string& record);
    // Sends in chunks of at most 512 bytes (and at most what the transport
    // takes in one write), all to the same sub-address; an empty write still
    // goes out once.
    // The first failing status, else 0.
    int WriteChunks(I2C* transport, int subAddress, const std::uint8_t* data, int length);

    static constexpr int kMaxChunk = 512;

    const CString& GetCondition() const { return m_if; }
    int GetDirection() const { return m_direction; }
    bool CanRead() const { return (m_direction & kRead) != 0; }
    bool CanWrite() const { return (m_direction & kWrite) != 0; }
    const CString& GetId() const { return m_id; }
    int GetReadSubAddress() const { return m_readSubAddress; }
    int GetWriteSubAddress() const { return m_writeSubAddress; }
    int GetPriority() const { return m_priority; }
    bool GetStatusOnRead() const { return m_statusOnRead; }
    bool GetReadyCheck() const { return m_readyCheck; }
    bool GetErrorCheck() const { return m_errorCheck; }
    bool IsRunAfter() const { return m_runAfter; }

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

public:
    // Children come and go through these, so the data tags are known
    // without a type test per tag and per transfer.
    std::unique_ptr<Tag> AddChild(std::unique_ptr<Tag> child) override;
    std::unique_ptr<Tag> RemoveChild(Tag* child) override;

private:
    std::vector<TagData*> m_dataTags; // in document order
    CString m_if;
    int m_direction = kReadWrite;
    CString m_id;
    CString m_hold;
    int m_readSubAddress = -1;
    int m_writeSubAddress = -1;
    int m_priority = kDefaultPriority;
    bool m_statusOnRead = true;
    bool m_readyCheck = true;
    bool m_errorCheck = true;
    bool m_runAfter = false;
    int m_nestedRuns = 0; // runs of this element in progress (RunNested)
};
