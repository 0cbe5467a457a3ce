#include "projector/data/TagVar.h"

#include "projector/data/DataTagSyntax.h"
#include "projector/data/TagData.h"

namespace
{
// A shift by 32 places or more leaves nothing (the processor would take the
// count modulo 32 instead).
std::uint32_t ShiftRight(std::uint32_t value, int places)
{
    return places >= 32 ? 0u : value >> places;
}

std::uint32_t ShiftLeft(std::uint32_t value, int places)
{
    return places >= 32 ? 0u : value << places;
}
} // namespace

void TagVar::ApplyAttribute(const CString& name, const CString& value)
{
    if (name.CompareNoCase("id") == 0)
        m_id = value;
    else if (name.CompareNoCase("writemask") == 0)
        m_writeMask = DataTagSyntax::ParseUnsigned(value);
    else if (name.CompareNoCase("readmask") == 0)
        m_readMask = DataTagSyntax::ParseUnsigned(value);
    else if (name.CompareNoCase("shiftby") == 0)
        m_shiftBy = DataTagSyntax::ParseSigned(value);
    else if (name.CompareNoCase("signextend") == 0)
        m_signExtend = DataTagSyntax::ParseSigned(value);
    else
        throw CString("Unrecognized var attribute: ") + name;
}

void TagVar::CheckId(const char* kind) const
{
    if (m_id.IsEmpty())
        throw CString("Missing field id for ") + kind + " var " + m_id;
}

std::uint32_t TagVar::EncodeBits(FieldProducer* producer, const char* kind, std::uint32_t widthMask) const
{
    CheckId(kind);
    std::uint32_t bits = static_cast<unsigned int>(TagData::FetchValue(producer, TagData::FindField(m_id)));
    bits &= m_writeMask;
    if (m_shiftBy > 0)
        bits = ShiftRight(bits, m_shiftBy);
    else if (m_shiftBy < 0)
        bits = ShiftLeft(bits, -static_cast<std::int64_t>(m_shiftBy) > 32 ? 32 : -m_shiftBy);
    return bits & widthMask;
}

Value& TagVar::DecodeBits(VariableMap& variables, std::uint32_t word, const char* kind,
                          std::uint32_t widthMask) const
{
    CheckId(kind);
    Value& variable = variables.try_emplace(m_id, Value(0u)).first->second;
    std::uint32_t bits = word & widthMask & m_readMask;
    if (m_shiftBy > 0)
        bits = ShiftLeft(bits, m_shiftBy);
    else if (m_shiftBy < 0)
        bits = ShiftRight(bits, -static_cast<std::int64_t>(m_shiftBy) > 32 ? 32 : -m_shiftBy);
    std::uint32_t result = static_cast<unsigned int>(variable) | bits;
    if (m_signExtend != 0)
    {
        // A field is 1 to 32 bits wide; any other width has no sign bit to
        // copy, so the bits stay as read (the variable still becomes Int).
        if (m_signExtend >= 1 && m_signExtend <= 32)
        {
            const int signBit = m_signExtend - 1;
            if ((result >> signBit) & 1u)
                result |= 0xFFFFFFFFu << signBit;
        }
        variable = Value(static_cast<int>(result));
    }
    else
        variable = Value(result);
    return variable;
}
