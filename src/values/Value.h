#pragma once

#include "platform/CString.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The single value type of the suite: the result of every expression, the
// content of every panel and record field, the argument and result of every
// expression function.
//
// A 32-bit kind tag followed by an 8-byte payload. Numbers and truth values
// live in the payload; String and Data own one heap object each, reached
// through the payload pointer. A null pointer (after Clear) behaves as an
// empty text or an empty block everywhere.
//
// The rules are those stored panel files and record filters were written
// against, not those of a general-purpose variant: comparisons and arithmetic
// are carried out in the kind of the LEFT operand (so Unsigned 5 == String
// "05" holds while String "05" == Unsigned 5 does not), text reads as the
// 32-bit C library reads it, and a byte block reads as a little-endian number.
class Value
{
public:
    enum class Type : std::uint32_t
    {
        Unsigned = 1,
        Int = 2,
        String = 3,
        Data = 4,
        Float = 5,
        Double = 6,
        Bool = 7,
    };

    // The name the archive registers the type under, and the element its
    // saved form is written as.
    static constexpr const char* kExportKey = "Value";
    static constexpr const char* kElementName = "Value";

    Value() noexcept { m_payload.u = 0; }
    Value(unsigned int value) noexcept : m_tag(Type::Unsigned) { m_payload.u = value; }
    Value(int value) noexcept : m_tag(Type::Int) { m_payload.i = value; }
    Value(float value) noexcept : m_tag(Type::Float) { m_payload.f = value; }
    Value(double value) noexcept : m_tag(Type::Double) { m_payload.d = value; }
    Value(bool value) noexcept : m_tag(Type::Bool) { m_payload.b = value ? 1 : 0; }
    Value(const CString& text);
    Value(const char* text); // null reads as an empty text
    Value(const std::string& bytes);
    Value(const void* bytes, std::size_t length);
    Value(const Value& other);
    // A moved-from value keeps its kind; a String or Data one is left empty.
    Value(Value&& other) noexcept;
    // Numbers own nothing: their destruction stays inline, as expressions
    // create and drop many of them.
    ~Value()
    {
        if (!IsNumericPayload())
            Clear();
    }

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    Value& operator=(unsigned int value) noexcept;
    Value& operator=(int value) noexcept;
    Value& operator=(float value) noexcept;
    Value& operator=(double value) noexcept;
    Value& operator=(bool value) noexcept;
    Value& operator=(const CString& text);
    Value& operator=(const char* text);
    Value& operator=(const std::string& bytes);

    bool IsType(Type type) const noexcept { return m_tag == type; }
    // Releases a String or Data payload; the kind stays. Numbers are untouched.
    void Clear() noexcept;

    // Tag and raw payload, for code that stores values in a binary form of
    // its own. The tag may hold a number outside 1..7 (read from a damaged
    // file, say); such a value converts to 0 and computes to Int 0.
    Type GetType() const noexcept { return m_tag; }
    std::uint32_t GetTag() const noexcept { return static_cast<std::uint32_t>(m_tag); }
    // Releases any owned payload, then sets the tag with a zero payload (an
    // absent text or block for String and Data).
    void SetTag(std::uint32_t tag) noexcept;
    // The payload of the matching kind, without conversion; 0 when the tag is
    // another kind.
    std::uint32_t RawUnsigned() const noexcept { return m_tag == Type::Unsigned ? m_payload.u : 0; }
    std::int32_t RawInt() const noexcept { return m_tag == Type::Int ? m_payload.i : 0; }
    float RawFloat() const noexcept { return m_tag == Type::Float ? m_payload.f : 0.0f; }
    double RawDouble() const noexcept { return m_tag == Type::Double ? m_payload.d : 0.0; }
    std::uint8_t RawBool() const noexcept { return m_tag == Type::Bool ? m_payload.b : 0; }
    // The owned text or block; null when absent or of another kind. The
    // mutable forms let a reader fill the payload in place.
    const CString* RawString() const noexcept { return m_tag == Type::String ? m_payload.text : nullptr; }
    CString* RawString() noexcept { return m_tag == Type::String ? m_payload.text : nullptr; }
    const std::string* RawData() const noexcept { return m_tag == Type::Data ? m_payload.bytes : nullptr; }
    std::string* RawData() noexcept { return m_tag == Type::Data ? m_payload.bytes : nullptr; }

    // Conversions; they never fail, unusable text gives 0.
    operator unsigned int() const noexcept;
    operator int() const noexcept;
    operator float() const noexcept;
    operator double() const noexcept;
    operator bool() const noexcept;
    operator CString() const;     // the display text
    operator std::string() const; // the byte form

    // Comparisons in the kind of the left operand (this value).
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }
    bool operator<(const Value& other) const;
    bool operator>(const Value& other) const;
    bool operator<=(const Value& other) const { return !(*this > other); }
    bool operator>=(const Value& other) const { return !(*this < other); }

    // Comparisons with plain types: this value converted to the given type.
    bool operator==(const CString& text) const;
    bool operator==(const char* text) const;
    bool operator==(const std::string& bytes) const;
    bool operator==(unsigned int value) const noexcept;
    bool operator==(int value) const noexcept;
    bool operator==(float value) const noexcept;
    bool operator==(double value) const noexcept;
    bool operator==(bool value) const noexcept;
    bool operator!=(const CString& text) const { return !(*this == text); }
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator!=(const std::string& bytes) const { return !(*this == bytes); }
    bool operator!=(unsigned int value) const noexcept { return !(*this == value); }
    bool operator!=(int value) const noexcept { return !(*this == value); }
    bool operator!=(float value) const noexcept { return !(*this == value); }
    bool operator!=(double value) const noexcept { return !(*this == value); }
    bool operator!=(bool value) const noexcept { return !(*this == value); }

    // Arithmetic and logic, in the kind of the left operand. An integer
    // divisor of 0 gives Int 0 instead of a fault.
    Value operator+(const Value& other) const;
    Value operator-(const Value& other) const;
    Value operator*(const Value& other) const;
    Value operator/(const Value& other) const;
    Value operator%(const Value& other) const;
    Value operator<<(const Value& other) const;
    Value operator>>(const Value& other) const;
    Value operator&(const Value& other) const;
    Value operator|(const Value& other) const;
    // Both operands are always evaluated: these are operators on values.
    Value operator&&(const Value& other) const;
    Value operator||(const Value& other) const;
    Value operator+() const;
    Value operator-() const;
    Value operator~() const;
    Value operator!() const;

    // Membership behind the expression operator "in": a String contains the
    // key's display text, a Data block equals the key's bytes, other kinds
    // compare with ==.
    bool find(const Value& key) const;

    // The text of the "Value" element in the XML archive: numbers in decimal
    // (a Double with 17 significant digits and the archive's special texts,
    // a Float with the shortest digits that read back as the same float), a
    // String's text, a Data block's bytes, a Bool as "1" or "0".
    CString SaveText() const;
    // The element text read back: always a String value holding the text.
    static Value LoadText(const CString& text);

private:
    bool IsNumericPayload() const noexcept { return m_tag != Type::String && m_tag != Type::Data; }
    // The text or bytes of a String or Data value; empty when absent.
    const std::string& Bytes() const noexcept;
    void CopyFrom(const Value& other);
    void TakeFrom(Value& other) noexcept;

    Type m_tag = Type::Unsigned;
    union Payload
    {
        std::uint32_t u;
        std::int32_t i;
        float f;
        double d;
        std::uint8_t b;
        CString* text;      // owned
        std::string* bytes; // owned
    } m_payload;
};
