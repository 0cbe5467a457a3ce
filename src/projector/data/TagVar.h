#pragma once

#include "layout/parser/LayoutTag.h"
#include "projector/data/VariableMap.h"

#include <cstdint>

class FieldProducer;

// A bit field inside a byte, int16 or int32 element. Writing, the field's
// value is masked with writemask in its own bit positions and then moved
// into place (shiftby > 0 right, < 0 left). Reading, the received word is
// masked with readmask in the word's bit positions and then moved the other
// way (shiftby > 0 left, < 0 right) and ORed into the variable, so several
// pieces with one id assemble one value.
class TagVar : public LayoutTag
{
public:
    explicit TagVar(const CString& name) : LayoutTag(name) {}

    // The bits this field contributes to the parent's word. `kind` names the
    // parent ("byte", "int16", "int32") in the error texts; `widthMask`
    // holds the parent's bits.
    std::uint32_t EncodeBits(FieldProducer* producer, const char* kind, std::uint32_t widthMask) const;
    // ORs the piece of `word` into the variable of id. Returns the variable.
    Value& DecodeBits(VariableMap& variables, std::uint32_t word, const char* kind,
                      std::uint32_t widthMask) const;

    const CString& GetId() const { return m_id; }
    int GetShiftBy() const { return m_shiftBy; }
    std::uint32_t GetWriteMask() const { return m_writeMask; }
    std::uint32_t GetReadMask() const { return m_readMask; }
    int GetSignExtend() const { return m_signExtend; }

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    void CheckId(const char* kind) const;

    CString m_id;
    int m_shiftBy = 0;
    std::uint32_t m_writeMask = 0xFFFFFFFFu;
    std::uint32_t m_readMask = 0xFFFFFFFFu;
    int m_signExtend = 0; // width in bits of a two's-complement field; 0 off
};
