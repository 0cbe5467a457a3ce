#pragma once

#include "projector/data/TagInteger.h"

// One byte per element (also spelled int08). Decoding ORs the value
// attribute into the first received byte in the reply buffer itself, and a
// single byte is stored as an Int (sign-extended when signed).
class TagByte : public TagInteger
{
public:
    explicit TagByte(const CString& name) : TagInteger(name, 1, "byte") {}

    int Decode(VariableMap& variables, std::uint8_t* data, int length) override;
};
