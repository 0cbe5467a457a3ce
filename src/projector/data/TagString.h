#pragma once

#include "projector/data/TagData.h"

#include <string>

// Text: the bound field's text (taken as stored, never refreshed) or the
// value attribute, followed by the end text. The end text "\0" (backslash,
// zero) is the zero-byte marker: a write sends two zero bytes in its place.
//
// Reading stops at the end text: at its count-th occurrence, or, for the
// zero-byte marker, at the first zero byte (the zero bytes after it are
// consumed). A replace-end text replaces the end text in what is stored.
class TagString : public TagData
{
public:
    explicit TagString(const CString& name) : TagData(name) {}

    int Encode(FieldProducer* producer, std::uint8_t* out, int budget, int usageFilter) override;
    int Decode(VariableMap& variables, std::uint8_t* data, int length) override;
    int GetSize(int usageFilter, int mode) override;
    int GetMaxLength() const override;

    const CString& GetText() const { return m_text; }
    const CString& GetEnd() const { return m_end; }
    const CString& GetReplaceEnd() const { return m_replaceEnd; }
    const CString& GetReadLength() const { return m_readLength; }

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    // The field's text or the value text, before the end text is added.
    CString SourceText() const;
    // The bytes of one copy as Encode writes them; a write is measured by
    // the same bytes, so the size of a command and what it sends agree.
    std::string CopyBytes() const;

    CString m_text;
    CString m_end;
    CString m_replaceEnd;
    CString m_readLength;
};
