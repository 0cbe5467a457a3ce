#pragma once

#include "projector/data/TagData.h"

// A 32-bit IEEE float per element: the bound field's value in single
// precision, else the value attribute ("0x..." gives the raw bits, any other
// text is a decimal number).
class TagFloat : public TagData
{
public:
    explicit TagFloat(const CString& name) : TagData(name) {}

    int Encode(FieldProducer* producer, std::uint8_t* out, int budget, int usageFilter) override;
    int Decode(VariableMap& variables, std::uint8_t* data, int length) override;
    int GetSize(int usageFilter, int mode) override;

    bool IsLittleEndian() const { return m_endian.CompareNoCase("little") == 0; }

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    CString m_endian = "little";
};
