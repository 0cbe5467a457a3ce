#pragma once

#include "layout/LayoutTag.h"
#include "projector/VariableMap.h"

#include <cstdint>
#include <vector>

class FieldProducer;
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
};
