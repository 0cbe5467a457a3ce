/*
 * Converts, compares and computes with tagged values whose two operands may be of different kinds.
 * Comparisons and most arithmetic switch on the left operand's tag and bring the right one to that
 * kind through the conversion operators; shifts and bit operations take both sides as unsigned.
 * Text and blocks are read through Bytes, which also covers an absent payload. Ownership rests on
 * Clear, CopyFrom and TakeFrom: the last two overwrite the payload without releasing it, so a
 * value that owns something must be cleared first. An unknown tag falls past the switch to the
 * return after it.
 */
#include "values/Value.h"

#include "platform/Numbers.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace
{
using Type = Value::Type;

// Bytes returns a reference, so its empty case needs an object that outlives the call.
const std::string kNoBytes;

// Little-endian byte forms, written out byte by byte so the stored order does
// not depend on the host.
std::string LittleEndian(std::uint64_t bits, std::size_t count)
{
    std::string out(count, '\0');
    // The lowest byte goes first: 0x0102 with a count of 4 gives 02 01 00 00. A count above 8
    // would shift by 64 bits or more, which is undefined.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
}

std::uint64_t ReadLittleEndian(const std::string& bytes, std::size_t count)
{
    // Missing bytes read as zero.
    std::uint64_t bits = 0;
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended over the
    // higher ones. The bytes 34 12 give 0x1234.
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i)
        bits |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return bits;
}

// A byte block read as a number: 4 bytes or more as 32 bits, 2 or 3 as 16,
// 1 as 8; the narrower forms sign-extended for int, zero-extended otherwise.
std::uint32_t DataToBits(const std::string& bytes, bool signExtend)
{
    if (bytes.size() >= 4)
        return static_cast<std::uint32_t>(ReadLittleEndian(bytes, 4));
    if (bytes.size() >= 2)
    {
        // A third byte is ignored. FF FF becomes 0xFFFFFFFF, or -1, when sign-extended and 65535
        // otherwise.
        const auto half = static_cast<std::uint16_t>(ReadLittleEndian(bytes, 2));
        return signExtend ? static_cast<std::uint32_t>(static_cast<std::int16_t>(half)) : half;
    }
    if (bytes.size() == 1)
    {
        const auto byte = static_cast<std::uint8_t>(bytes[0]);
        return signExtend ? static_cast<std::uint32_t>(static_cast<std::int8_t>(byte)) : byte;
    }
    return 0;
}

// Two's-complement arithmetic on Int payloads: computed on the unsigned bits
// so overflow wraps as it did on x86 instead of being undefined.
std::int32_t Wrap(std::uint32_t bits)
{
    return static_cast<std::int32_t>(bits);
}
std::uint32_t Bits(std::int32_t value)
{
    return static_cast<std::uint32_t>(value);
}

// A float or double result of the archive's text form: the special texts for
// NaN and the infinities, "0" for both zeros.
const char* SpecialText(double value, bool signalling)
{
    // Null means an ordinary number, which the caller then formats itself. NaN is tested first and
    // its sign is not reported.
    if (std::isnan(value))
        return signalling ? "SNaN" : "QNaN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "+INF";
    return nullptr;
}

CString DoubleText(double value)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    // Bit 51 is the top mantissa bit, set in a quiet NaN. The flag is also computed for ordinary
    // numbers, where SpecialText does not use it.
    const bool signalling = ((bits >> 51) & 1) == 0;
    if (const char* special = SpecialText(value, signalling))
        return special;
    // The archive writes both zeros and every denormal number as "0".
    if (value == 0.0 || std::fpclassify(value) == FP_SUBNORMAL)
        return "0";
    return CString(zyn::FormatGeneral(value, 17));
}

CString FloatText(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    // Bit 22 is the float's counterpart of bit 51. It is read from the float itself because
    // SpecialText receives a double, and widening may turn a signalling NaN into a quiet one.
    const bool signalling = ((bits >> 22) & 1) == 0;
    if (const char* special = SpecialText(value, signalling))
        return special;
    // Only zeros are caught here; a denormal float keeps its digits, unlike a denormal double in
    // DoubleText.
    if (value == 0.0f)
        return "0";
    // The shortest digits that read back as the same float, always in the C
    // form ('.' as the decimal point).
    char buffer[64];
    // to_chars writes no terminating zero, so the length comes from the returned end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return CString(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}
} // namespace

// ---- construction, assignment, lifetime ----

Value::Value(const CString& text) : m_tag(Type::String)
{
    // The union holds a bare pointer, so the new object is released into it and Clear later wraps
    // it again to delete it. If the allocation throws, no Value has come into being and nothing is
    // left to free.
    m_payload.text = std::make_unique<CString>(text).release();
}

Value::Value(const char* text) : m_tag(Type::String)
{
    m_payload.text = std::make_unique<CString>(text ? text : "").release();
}

Value::Value(const std::string& bytes) : m_tag(Type::Data)
{
    m_payload.bytes = std::make_unique<std::string>(bytes).release();
}

Value::Value(const void* bytes, std::size_t length) : m_tag(Type::Data)
{
    // The block stays in the unique_ptr until it is filled, so a throwing assign does not leak it.
    // A null pointer or zero length still yields an allocated, empty block rather than an absent
    // one.
    auto block = std::make_unique<std::string>();
    if (bytes && length > 0)
        block->assign(static_cast<const char*>(bytes), length);
    m_payload.bytes = block.release();
}

Value::Value(const Value& other)
{
    // The tag still has its default, Unsigned, so this value owns nothing, as CopyFrom requires.
    m_payload.u = 0;
    CopyFrom(other);
}

Value::Value(Value&& other) noexcept
{
    m_payload.u = 0;
    TakeFrom(other);
}

Value& Value::operator=(const Value& other)
{
    if (this != &other)
    {
        // Copy first so a failed allocation leaves this value as it was.
        Value copy(other);
        // Clear has to precede TakeFrom, which would otherwise overwrite the old pointer and leak
        // its object. Afterwards the local copy holds a null pointer, so its destructor frees
        // nothing.
        Clear();
        TakeFrom(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    // Without this test a self-move would release the payload and then take over the null pointer
    // left behind.
    if (this != &other)
    {
        Clear();
        TakeFrom(other);
    }
    return *this;
}

// Assigning a number changes the kind as well. Clear must run while the old tag is in place, since
// the tag tells it whether the payload is a pointer to delete. The other numeric assignments
// follow the same order.
Value& Value::operator=(unsigned int value) noexcept
{
    Clear();
    m_tag = Type::Unsigned;
    m_payload.u = value;
    return *this;
}

Value& Value::operator=(int value) noexcept
{
    Clear();
    m_tag = Type::Int;
    m_payload.i = value;
    return *this;
}

Value& Value::operator=(float value) noexcept
{
    Clear();
    m_tag = Type::Float;
    m_payload.f = value;
    return *this;
}

Value& Value::operator=(double value) noexcept
{
    Clear();
    m_tag = Type::Double;
    m_payload.d = value;
    return *this;
}

Value& Value::operator=(bool value) noexcept
{
    Clear();
    m_tag = Type::Bool;
    m_payload.b = value ? 1 : 0;
    return *this;
}

// The new text is copied into a temporary before the old payload is released. Assigning a text
// that this value itself owns therefore works, and a failed allocation leaves the value unchanged.
Value& Value::operator=(const CString& text)
{
    return *this = Value(text);
}

Value& Value::operator=(const char* text)
{
    return *this = Value(text);
}

Value& Value::operator=(const std::string& bytes)
{
    return *this = Value(bytes);
}

void Value::Clear() noexcept
{
    // The only places the owned payloads are released.
    if (m_tag == Type::String)
    {
        // The object is deleted at the end of this block. Nulling the pointer lets Clear run
        // again, as it does in the destructor, without a second delete.
        std::unique_ptr<CString> owned(m_payload.text);
        m_payload.text = nullptr;
    }
    else if (m_tag == Type::Data)
    {
        std::unique_ptr<std::string> owned(m_payload.bytes);
        m_payload.bytes = nullptr;
    }
}

void Value::SetTag(std::uint32_t tag) noexcept
{
    // This must happen under the old tag; once the tag has changed, an owned object could no
    // longer be recognised and released.
    Clear();
    // The enum has a fixed underlying type, so a number that matches no enumerator is kept as it
    // is.
    m_tag = static_cast<Type>(tag);
    if (m_tag == Type::String)
        m_payload.text = nullptr;
    else if (m_tag == Type::Data)
        m_payload.bytes = nullptr;
    else
        m_payload.d = 0.0; // all eight bytes zero
}

// String and Data are copied deeply, so that the two values never delete the same object. An
// absent payload stays absent.
void Value::CopyFrom(const Value& other)
{
    // Called on a value that owns nothing.
    if (other.m_tag == Type::String)
        m_payload.text =
            other.m_payload.text ? std::make_unique<CString>(*other.m_payload.text).release() : nullptr;
    else if (other.m_tag == Type::Data)
        m_payload.bytes =
            other.m_payload.bytes ? std::make_unique<std::string>(*other.m_payload.bytes).release() : nullptr;
    else
        m_payload = other.m_payload;
    // The tag is set after the allocation, so a throw cannot leave a String or Data tag over a
    // payload that was not set.
    m_tag = other.m_tag;
}

void Value::TakeFrom(Value& other) noexcept
{
    // Called on a value that owns nothing; the other keeps its kind, empty.
    m_tag = other.m_tag;
    // This copies the pointer too, so for a moment both values refer to one object; nulling it in
    // the other makes this value the sole owner.
    m_payload = other.m_payload;
    if (other.m_tag == Type::String)
        other.m_payload.text = nullptr;
    else if (other.m_tag == Type::Data)
        other.m_payload.bytes = nullptr;
}

// The reference points into the payload, so it must not be used after this value is cleared,
// assigned to or destroyed.
const std::string& Value::Bytes() const noexcept
{
    if (m_tag == Type::String && m_payload.text)
        return m_payload.text->str();
    if (m_tag == Type::Data && m_payload.bytes)
        return *m_payload.bytes;
    return kNoBytes;
}

// ---- conversions ----

Value::operator unsigned int() const noexcept
{
    switch (m_tag)
    {
    case Type::Unsigned:
        return m_payload.u;
    case Type::Int:
        return Bits(m_payload.i);
    case Type::String:
        return zyn::StrToUL(Bytes().c_str());
    case Type::Data:
        // Zero-extended here, so the one-byte block FF gives 255, while the int conversion gives
        // -1.
        return DataToBits(Bytes(), false);
    case Type::Float:
        // A plain cast is undefined when the truncated number does not fit the target, as with
        // -1.0 to unsigned, so the helper is used.
        return zyn::TruncateToLow32(m_payload.f);
    case Type::Double:
        return zyn::TruncateToLow32(m_payload.d);
    case Type::Bool:
        return m_payload.b != 0 ? 1u : 0u;
    }
    return 0;
}

Value::operator int() const noexcept
{
    switch (m_tag)
    {
    case Type::Unsigned:
        // The bits are kept and read as signed: 3000000000 becomes -1294967296.
        return Wrap(m_payload.u);
    case Type::Int:
        return m_payload.i;
    case Type::String:
        return zyn::StrToL(Bytes().c_str());
    case Type::Data:
        return Wrap(DataToBits(Bytes(), true));
    case Type::Float:
        return Wrap(zyn::TruncateToLow32(m_payload.f));
    case Type::Double:
        return Wrap(zyn::TruncateToLow32(m_payload.d));
    case Type::Bool:
        return m_payload.b != 0 ? 1 : 0;
    }
    return 0;
}

Value::operator double() const noexcept
{
    switch (m_tag)
    {
    case Type::Unsigned:
        return m_payload.u;
    case Type::Int:
        return m_payload.i;
    case Type::String:
        return zyn::AtoF(Bytes().c_str());
    case Type::Data:
        // The block is taken as the bit pattern of a double, not as an integer, with missing high
        // bytes read as zero. The block 01 00 00 00 thus gives a tiny denormal here, though it
        // converts to 1 as an int.
        return std::bit_cast<double>(ReadLittleEndian(Bytes(), 8));
    case Type::Float:
        return m_payload.f;
    case Type::Double:
        return m_payload.d;
    case Type::Bool:
        return m_payload.b != 0 ? 1.0 : 0.0;
    }
    return 0.0;
}

Value::operator float() const noexcept
{
    switch (m_tag)
    {
    case Type::Unsigned:
        // A float has 24 significant bits, so larger integers may be rounded: 16777217 becomes
        // 16777216.
        return static_cast<float>(m_payload.u);
    case Type::Int:
        return static_cast<float>(m_payload.i);
    case Type::String:
        return static_cast<float>(zyn::AtoF(Bytes().c_str()));
    case Type::Data:
        // Only the first four bytes count, again as a bit pattern: 00 00 80 3F gives 1.0.
        return std::bit_cast<float>(static_cast<std::uint32_t>(ReadLittleEndian(Bytes(), 4)));
    case Type::Float:
        return m_payload.f;
    case Type::Double:
        return static_cast<float>(m_payload.d);
    case Type::Bool:
        return m_payload.b != 0 ? 1.0f : 0.0f;
    }
    return 0.0f;
}

Value::operator bool() const noexcept
{
    if (m_tag == Type::Bool)
        return m_payload.b != 0;
    // Truth goes through the unsigned conversion, so Double 0.5 truncates to 0 and is false. The
    // text "true" is false as well, because it holds no number.
    return static_cast<unsigned int>(*this) != 0;
}

Value::operator CString() const
{
    switch (m_tag)
    {
    case Type::Unsigned:
        return CString(zyn::FormatUnsigned(m_payload.u));
    case Type::Int:
        return CString(zyn::FormatInt(m_payload.i));
    case Type::String:
        return CString(Bytes());
    case Type::Data:
    {
        // The display text ends before the first zero byte: 41 42 00 43 shows as "AB". Without a
        // zero byte, find returns npos and substr takes the whole block.
        const std::string& bytes = Bytes();
        return CString(bytes.substr(0, bytes.find('\0')));
    }
    case Type::Float:
        return CString(zyn::FormatFixed(m_payload.f));
    case Type::Double:
        return CString(zyn::FormatFixed(m_payload.d));
    case Type::Bool:
        return m_payload.b != 0 ? "true" : "false";
    }
    return CString();
}

Value::operator std::string() const
{
    // The width follows the kind: four bytes for Unsigned, Int and Float, eight for Double, one
    // for Bool. Data comparisons and concatenation depend on it.
    switch (m_tag)
    {
    case Type::Unsigned:
        return LittleEndian(m_payload.u, 4);
    case Type::Int:
        return LittleEndian(Bits(m_payload.i), 4);
    case Type::String:
    case Type::Data:
        return Bytes();
    case Type::Float:
        return LittleEndian(std::bit_cast<std::uint32_t>(m_payload.f), 4);
    case Type::Double:
        return LittleEndian(std::bit_cast<std::uint64_t>(m_payload.d), 8);
    case Type::Bool:
        return LittleEndian(m_payload.b, 1);
    }
    return {};
}

// ---- comparisons ----

namespace
{
// The right operand's forms, named for the tables below.
CString Display(const Value& value)
{
    // The operator is named outright because a Value converts to both CString and std::string, and
    // a CString can be built from either, so a cast would be ambiguous.
    return value.operator CString();
}
std::string ByteForm(const Value& value)
{
    return value.operator std::string();
}
unsigned int AsUnsigned(const Value& value)
{
    return static_cast<unsigned int>(value);
}
} // namespace

// The result can change when the operands are swapped. Bool true == Int 2 holds, as 2 is reduced
// to 1, but Int 2 == Bool true compares 2 with 1 and fails.
bool Value::operator==(const Value& other) const
{
    switch (m_tag)
    {
    case Type::Unsigned:
        return m_payload.u == AsUnsigned(other);
    case Type::Int:
        return m_payload.i == static_cast<int>(other);
    case Type::String:
        return Bytes() == Display(other).str();
    case Type::Data:
        // Length counts too: a one-byte block 01 does not equal Int 1, whose byte form is 01 00 00
        // 00.
        return Bytes() == ByteForm(other);
    case Type::Float:
        return m_payload.f == static_cast<float>(other);
    case Type::Double:
        return m_payload.d == static_cast<double>(other);
    case Type::Bool:
        if (other.m_tag == Type::Bool)
            return m_payload.b == other.m_payload.b;
        // Any nonzero number counts as 1, but only after conversion to unsigned, so Double 0.5
        // counts as 0.
        return m_payload.b == (AsUnsigned(other) != 0 ? 1 : 0);
    }
    return false;
}

bool Value::operator<(const Value& other) const
{
    // std::string compares its bytes as unsigned char, as strcmp does, and a
    // shorter prefix orders first.
    switch (m_tag)
    {
    case Type::Unsigned:
        return m_payload.u < AsUnsigned(other);
    case Type::Int:
        return m_payload.i < static_cast<int>(other);
    case Type::String:
        // Text is ordered by bytes, not by number: String "10" is less than Int 9, because "1"
        // sorts before "9".
        return Bytes().compare(Display(other).str()) < 0;
    case Type::Data:
        // Byte order is not numeric order for little-endian blocks: 00 01 00 00, which reads as
        // 256, sorts before Int 1 with its 01 00 00 00.
        return Bytes().compare(ByteForm(other)) < 0;
    case Type::Float:
        return m_payload.f < static_cast<float>(other);
    case Type::Double:
        return m_payload.d < static_cast<double>(other);
    case Type::Bool:
        if (other.m_tag == Type::Bool)
            return m_payload.b < other.m_payload.b;
        return m_payload.b < (AsUnsigned(other) != 0 ? 1 : 0);
    }
    return false;
}

// Written out rather than as other < *this, which would compare in the other operand's kind.
// Unsigned 10 > String "9" holds by number, whereas String "9" < Unsigned 10 compares "9" with
// "10" as text and fails.
bool Value::operator>(const Value& other) const
{
    switch (m_tag)
    {
    case Type::Unsigned:
        return m_payload.u > AsUnsigned(other);
    case Type::Int:
        return m_payload.i > static_cast<int>(other);
    case Type::String:
        return Bytes().compare(Display(other).str()) > 0;
    case Type::Data:
        return Bytes().compare(ByteForm(other)) > 0;
    case Type::Float:
        return m_payload.f > static_cast<float>(other);
    case Type::Double:
        return m_payload.d > static_cast<double>(other);
    case Type::Bool:
        if (other.m_tag == Type::Bool)
            return m_payload.b > other.m_payload.b;
        return m_payload.b > (AsUnsigned(other) != 0 ? 1 : 0);
    }
    return false;
}

bool Value::operator==(const CString& text) const
{
    return Display(*this).str() == text.str();
}

bool Value::operator==(const char* text) const
{
    // A null pointer compares as an empty text, matching the constructor from const char*.
    return Display(*this).str() == (text ? text : "");
}

bool Value::operator==(const std::string& bytes) const
{
    return ByteForm(*this) == bytes;
}

// Here this value is converted, not the argument. String "05" == 5u therefore holds, while String
// "05" == Value(5u) compares the texts "05" and "5" and fails.
bool Value::operator==(unsigned int value) const noexcept
{
    return AsUnsigned(*this) == value;
}

bool Value::operator==(int value) const noexcept
{
    return static_cast<int>(*this) == value;
}

bool Value::operator==(float value) const noexcept
{
    return static_cast<float>(*this) == value;
}

bool Value::operator==(double value) const noexcept
{
    return static_cast<double>(*this) == value;
}

bool Value::operator==(bool value) const noexcept
{
    return static_cast<bool>(*this) == value;
}

// ---- arithmetic ----

Value Value::operator+(const Value& other) const
{
    switch (m_tag)
    {
    case Type::Unsigned:
        return Value(m_payload.u + AsUnsigned(other));
    case Type::Int:
        // Adding as unsigned bits makes 2147483647 + 1 wrap to -2147483648.
        return Value(Wrap(Bits(m_payload.i) + Bits(static_cast<int>(other))));
    case Type::String:
    {
        // A String on the left appends the other's display text, even when both look like numbers:
        // "5" + Int 3 is "53".
        CString text(Bytes());
        text += Display(other);
        return Value(text);
    }
    case Type::Data:
        // The other operand's byte form is appended, so adding Int 1 lengthens the block by 01 00
        // 00 00.
        return Value(Bytes() + ByteForm(other));
    case Type::Float:
        // The right operand is first narrowed to float; the sum is then formed in double and
        // rounded to float once.
        return Value(static_cast<float>(static_cast<double>(m_payload.f) + static_cast<float>(other)));
    case Type::Double:
        return Value(m_payload.d + static_cast<double>(other));
    case Type::Bool:
        // The sum is an Unsigned, not a Bool: true + true is 2.
        return Value(m_payload.b + AsUnsigned(other));
    }
    return Value(0);
}

Value Value::operator-(const Value& other) const
{
    switch (m_tag)
    {
    case Type::Unsigned:
        return Value(m_payload.u - AsUnsigned(other));
    case Type::Int:
        return Value(Wrap(Bits(m_payload.i) - Bits(static_cast<int>(other))));
    case Type::String:
    case Type::Data:
        // Unlike +, subtraction reads text and blocks as numbers and gives an Unsigned, so String
        // "3" - Int 5 wraps to 4294967294.
        return Value(AsUnsigned(*this) - AsUnsigned(other));
    case Type::Float:
        return Value(static_cast<float>(static_cast<double>(m_payload.f) - static_cast<float>(other)));
    case Type::Double:
        return Value(m_payload.d - static_cast<double>(other));
    case Type::Bool:
        return Value(m_payload.b - AsUnsigned(other));
    }
    return Value(0);
}

Value Value::operator*(const Value& other) const
{
    switch (m_tag)
    {
    case Type::Unsigned:
        return Value(m_payload.u * AsUnsigned(other));
    case Type::Int:
        // Only the low 32 bits of the product remain: 65536 * 65536 gives 0.
        return Value(Wrap(Bits(m_payload.i) * Bits(static_cast<int>(other))));
    case Type::String:
    case Type::Data:
        return Value(AsUnsigned(*this) * AsUnsigned(other));
    case Type::Float:
        return Value(static_cast<float>(static_cast<double>(m_payload.f) * static_cast<float>(other)));
    case Type::Double:
        return Value(m_payload.d * static_cast<double>(other));
    case Type::Bool:
        return Value(m_payload.b * AsUnsigned(other));
    }
    return Value(0);
}

Value Value::operator/(const Value& other) const
{
    switch (m_tag)
    {
    case Type::Int:
    {
        const int divisor = static_cast<int>(other);
        if (divisor == 0)
            return Value(0);
        if (divisor == -1)
            return Value(Wrap(0u - Bits(m_payload.i))); // INT_MIN / -1 is INT_MIN
        // Division truncates toward zero: -7 / 2 is -3.
        return Value(m_payload.i / divisor);
    }
    case Type::Float:
        // There is no test for zero here or for Double: floating-point division gives an infinity
        // or NaN instead of a fault.
        return Value(static_cast<float>(static_cast<double>(m_payload.f) / static_cast<float>(other)));
    case Type::Double:
        return Value(m_payload.d / static_cast<double>(other));
    case Type::Unsigned:
    case Type::String:
    case Type::Data:
    case Type::Bool:
    {
        const unsigned int divisor = AsUnsigned(other);
        // The test follows the conversion, so a divisor of Double 0.5 also counts as 0: Unsigned 7
        // divided by it gives Int 0.
        if (divisor == 0)
            return Value(0);
        const unsigned int dividend = m_tag == Type::Bool ? m_payload.b : AsUnsigned(*this);
        return Value(dividend / divisor);
    }
    }
    return Value(0);
}

Value Value::operator%(const Value& other) const
{
    switch (m_tag)
    {
    case Type::Int:
    {
        const int divisor = static_cast<int>(other);
        if (divisor == 0 || divisor == -1) // x % -1 is 0; INT_MIN % -1 would trap
            return Value(0);
        // The remainder takes the sign of the dividend: -7 % 3 is -1.
        return Value(m_payload.i % divisor);
    }
    case Type::Unsigned:
    case Type::String:
    case Type::Data:
    case Type::Float:
    case Type::Double:
    case Type::Bool:
    {
        // Float and Double take their truncated low 32 bits, as the
        // unsigned conversion gives them.
        const unsigned int divisor = AsUnsigned(other);
        if (divisor == 0)
            return Value(0);
        // Float 7.9 % Int 4 becomes 7 % 4 and gives Unsigned 3.
        const unsigned int dividend = m_tag == Type::Bool ? m_payload.b : AsUnsigned(*this);
        return Value(dividend % divisor);
    }
    }
    return Value(0);
}

Value Value::operator<<(const Value& other) const
{
    // Masking keeps the count in 0..31, since shifting 32 bits by 32 or more is undefined. A count
    // of 33 shifts by 1, and -1 shifts by 31.
    return Value(AsUnsigned(*this) << (static_cast<int>(other) & 31));
}

Value Value::operator>>(const Value& other) const
{
    // The left side is unsigned, so zeros come in from the top and the sign is lost: Int -8 >> 1
    // is 2147483644.
    return Value(AsUnsigned(*this) >> (static_cast<int>(other) & 31));
}

// The result is an Unsigned whatever the operands are: Int -1 & Int -1 gives 4294967295.
Value Value::operator&(const Value& other) const
{
    return Value(AsUnsigned(*this) & AsUnsigned(other));
}

Value Value::operator|(const Value& other) const
{
    return Value(AsUnsigned(*this) | AsUnsigned(other));
}

Value Value::operator&&(const Value& other) const
{
    const bool left = static_cast<bool>(*this);
    const bool right = static_cast<bool>(other);
    return Value(left && right);
}

Value Value::operator||(const Value& other) const
{
    const bool left = static_cast<bool>(*this);
    const bool right = static_cast<bool>(other);
    return Value(left || right);
}

Value Value::operator+() const
{
    switch (m_tag)
    {
    case Type::Unsigned:
        // Unary plus turns an Unsigned into an Int with the same bits, so 4294967295 becomes -1;
        // other known kinds come back as copies.
        return Value(Wrap(m_payload.u));
    case Type::Int:
    case Type::String:
    case Type::Data:
    case Type::Float:
    case Type::Double:
    case Type::Bool:
        return *this;
    }
    return Value(0);
}

Value Value::operator-() const
{
    switch (m_tag)
    {
    case Type::Unsigned:
        // The result is an Int, so negating Unsigned 5 gives -5 rather than a large unsigned
        // number.
        return Value(Wrap(0u - m_payload.u));
    case Type::Int:
        // Subtracting on the unsigned bits avoids signed overflow; INT_MIN stays INT_MIN.
        return Value(Wrap(0u - Bits(m_payload.i)));
    case Type::Float:
        return Value(-m_payload.f);
    case Type::Double:
        return Value(-m_payload.d);
    // These kinds are returned unchanged: negating String "5" still gives String "5".
    case Type::String:
    case Type::Data:
    case Type::Bool:
        return *this;
    }
    return Value(0);
}

Value Value::operator~() const
{
    return Value(~AsUnsigned(*this));
}

Value Value::operator!() const
{
    return Value(!static_cast<bool>(*this));
}

bool Value::find(const Value& key) const
{
    switch (m_tag)
    {
    case Type::String:
        // An empty key is found in every String, even an empty one. A number is searched by its
        // digits, so Int 5 is found in "1523".
        return Bytes().find(Display(key).str()) != std::string::npos;
    case Type::Data:
        // A block must match as a whole; a key that is only part of it is not found.
        return Bytes() == ByteForm(key);
    default:
        return *this == key;
    }
}

// ---- archive text ----

CString Value::SaveText() const
{
    switch (m_tag)
    {
    case Type::Unsigned:
        return CString(zyn::FormatUnsigned(m_payload.u));
    case Type::Int:
        return CString(zyn::FormatInt(m_payload.i));
    case Type::String:
    case Type::Data:
        // The bytes are passed on whole, whereas the display conversion cuts a block at its first
        // zero byte.
        return CString(Bytes());
    case Type::Float:
        return FloatText(m_payload.f);
    case Type::Double:
        return DoubleText(m_payload.d);
    case Type::Bool:
        // Digits rather than the display words, because the saved text is loaded as a String: "1"
        // converts back to true, while "true" would convert to false.
        return m_payload.b != 0 ? "1" : "0";
    }
    return CString(); // an unknown kind has no payload to write
}

// The saved kind is not restored. A saved Int 5 returns as String "5", so it compares and adds as
// text when it is the left operand, until it is converted.
Value Value::LoadText(const CString& text)
{
    return Value(text);
}
