#pragma once

#include "projector/data/TagData.h"

#include <string>

// Raw bytes: the bound field's bytes (taken as stored, never refreshed) or
// the value attribute in hexadecimal pairs, after an offset and cut to a
// length; offset, length and readlength are numbers or field names.
class TagBinary : public TagData
{
public:
    explicit TagBinary(const CString& name) : TagData(name) {}

    int Encode(FieldProducer* producer, std::uint8_t* out, int budget, int usageFilter) override;
    int Decode(VariableMap& variables, std::uint8_t* data, int length) override;
    int GetSize(int usageFilter, int mode) override;
    int GetMaxLength() const override;

    const std::string& GetBytes() const { return m_bytes; }

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    // The data after the offset rule, cut to `limit` bytes (-1: no cut).
    std::string OutgoingData(int limit) const;

    std::string m_bytes;
    CString m_length;
    CString m_readLength;
    CString m_offset;
};
