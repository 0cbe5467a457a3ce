#pragma once

#include "projector/data/TagData.h"

#include <vector>

class TagVar;

// The integer elements byte (int08), int16 and int32. The element word is
// the value attribute ORed with the bound field's value, or, without var,
// with the bits of the var children; a count repeats the same word.
class TagInteger : public TagData
{
public:
    int Encode(FieldProducer* producer, std::uint8_t* out, int budget, int usageFilter) override;
    int Decode(VariableMap& variables, std::uint8_t* data, int length) override;
    int GetSize(int usageFilter, int mode) override;

    // The var children are known as they arrive (see TagCommand).
    std::unique_ptr<Tag> AddChild(std::unique_ptr<Tag> child) override;
    std::unique_ptr<Tag> RemoveChild(Tag* child) override;

    int GetWidth() const { return m_width; }
    bool IsLittleEndian() const { return m_endian.CompareNoCase("little") == 0; }
    const CString& GetEndian() const { return m_endian; }

protected:
    // `kind` is the word the error texts use ("byte", "int16", "int32").
    TagInteger(const CString& name, int width, const char* kind);

    const char* Kind() const { return m_kind; }
    std::uint32_t WidthMask() const;
    // The word to send, from the value attribute and the field or children.
    std::uint32_t BuildWord(FieldProducer* producer) const;
    // Every var child decodes `word`; other children are errors. With
    // `signedWords`, each child's variable is then made a signed Int of the
    // element's width.
    void DecodeChildren(VariableMap& variables, std::uint32_t word, bool signedWords) const;
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    struct Child
    {
        Tag* tag;
        const TagVar* var; // null for a child that is no var element
    };
    // Throws the error text for a child that is no var element.
    const TagVar& VarOf(const Child& child) const;

    std::vector<Child> m_children; // in document order
    const int m_width;
    const char* const m_kind;
    CString m_endian = "little";
};

class TagInt16 : public TagInteger
{
public:
    explicit TagInt16(const CString& name) : TagInteger(name, 2, "int16") {}
};

class TagInt32 : public TagInteger
{
public:
    explicit TagInt32(const CString& name) : TagInteger(name, 4, "int32") {}
};
