#pragma once

#include "layout/parser/LayoutTag.h"
#include "projector/data/VariableMap.h"

#include <cstdint>

class Field;
class FieldProducer;

// A data element of a command: it turns field values into the bytes a
// command sends (Encode), says how many bytes it sends or expects (GetSize)
// and turns received bytes into named values (Decode). Attributes are set
// once while the file is parsed.
//
// Usage filters: 0 every tag, 1 only "value" tags, 2 only "parameter" tags;
// a tag the filter leaves out encodes and measures nothing.
class TagData : public LayoutTag
{
public:
    static constexpr int kUsageValue = 1;
    static constexpr int kUsageParameter = 2;
    // The size measure of a read; any other mode measures a write.
    static constexpr int kModeRead = 1;
    // What a string or binary element holds when no maxlen is given.
    static constexpr int kDefaultMaxLength = 8192;
    // No command carries more than this; a count taken from a field could
    // otherwise ask for gigabytes (or overflow the arithmetic).
    static constexpr int kMaxCommandBytes = 1 << 20;
    // A budget of -1 puts no bound on what Encode writes.
    static constexpr int kNoBudget = -1;

    explicit TagData(const CString& name) : LayoutTag(name) {}

    // Writes the tag's bytes at `out` and answers how many. `budget` is the
    // room left at `out` in the command's buffer: strings and binaries stop
    // there, fixed-width tags refuse (throw) rather than write past it.
    virtual int Encode(FieldProducer* producer, std::uint8_t* out, int budget, int usageFilter) = 0;
    // Reads from the first `length` bytes of `data`; answers how many bytes
    // it consumed. Only "value" tags decode. A byte tag ORs its value
    // attribute into the first received byte in place, hence not const.
    virtual int Decode(VariableMap& variables, std::uint8_t* data, int length) = 0;
    virtual int GetSize(int usageFilter, int mode) = 0;
    virtual void SetMaxLength(int length) { m_maxLength = length; }
    virtual int GetMaxLength() const { return m_maxLength; }

    // The element count: empty is 1; digits only is a number (a leading 0
    // makes it octal: "010" is 8); anything else names a field whose value
    // is the count (0 when there is no such field). Never negative.
    int GetCount() const;

    int GetUsage() const { return m_usage; }
    std::uint32_t GetValue() const { return m_value; }
    const CString& GetCountText() const { return m_count; }
    bool IsSigned() const { return m_signed; }
    const CString& GetVar() const { return m_var; }
    bool MatchesUsage(int usageFilter) const { return usageFilter == 0 || usageFilter == m_usage; }

    // A length text: digits only is that number; any other text names a
    // field whose value is the length. `fallback` when the text is empty or
    // the field does not exist.
    static int ResolveLength(const CString& text, int fallback);
    // The field of that name, or "Field not defined: " + name.
    static Field* FindField(const CString& name);
    // A field's value through the producer, which first asks for a refresh
    // when the field holds none yet; a null producer reads the field as it is.
    static Value& FetchValue(FieldProducer* producer, Field* field);
    // Throws when a command part of `bytes` bytes is beyond kMaxCommandBytes.
    static void CheckCommandSize(std::int64_t bytes);
    // Throws, before anything is written, when `bytes` do not fit the budget.
    void CheckBudget(std::int64_t bytes, int budget) const;
    // The number of bytes a string or binary may write under the budget.
    static std::int64_t Room(std::int64_t wanted, int budget);

protected:
    // usage, count and var; false for other names.
    bool SetCommonAttribute(const CString& name, const CString& value);
    void SetSignedAttribute(const CString& value);
    void SetValueBits(std::uint32_t value) { m_value = value; }

private:
    int m_usage = kUsageValue;
    std::uint32_t m_value = 0;
    CString m_count;
    bool m_signed = false;
    CString m_var;
    int m_maxLength = -1;
};
