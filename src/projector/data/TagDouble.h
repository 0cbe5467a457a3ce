#pragma once

#include "projector/data/TagData.h"

// A 64-bit IEEE double per element, as TagFloat. Without var a decoded value
// is stored under the empty name.
class TagDouble : public TagData
{
public:
    explicit TagDouble(const CString& name) : TagData(name) {}

    int Encode(FieldProducer* producer, std::uint8_t* out, int budget, int usageFilter) override;
    int Decode(VariableMap& variables, std::uint8_t* data, int length) override;
    int GetSize(int usageFilter, int mode) override;

    bool IsLittleEndian() const { return m_endian.CompareNoCase("little") == 0; }
    double GetDoubleValue() const { return m_doubleValue; }

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    CString m_endian = "little";
    double m_doubleValue = 0.0;
};
