/*
 * Checks how a Value is built, converted to the plain types, copied, moved, cleared and re-tagged.
 * The conversions are table driven: ConversionRows lists inputs with their expected results and
 * FollowTheTable converts them one by one, while the later tests cover implicit conversions,
 * lifetime and raw access. Where the kind matters as well as the content, results are compared
 * through Describe, because == reads the right operand in the left kind and would accept a Value
 * of another kind. The tests share no state, so they can run in any order.
 */
#include "values/Value.h"

#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using zyn::test::Bytes;
using zyn::test::Describe;
using Type = Value::Type;

// Copies the memory of the number. 1.5 is 0x3FF8000000000000, so the text is six zero bytes, then
// F8 and 3F; an integer made from the first four bytes is therefore 0.
std::string DoubleBytes(double value)
{
    std::string out(8, '\0');
    std::memcpy(out.data(), &value, 8); // the test host is little-endian
    return out;
}

// Same as DoubleBytes for four bytes: 1.5f is 0x3FC00000 and gives 00 00 C0 3F.
std::string FloatBytes(float value)
{
    std::string out(4, '\0');
    std::memcpy(out.data(), &value, 4);
    return out;
}

TEST(ValueKinds, ConstructorsGiveTheirKinds)
{
    static_assert(!std::is_same_v<CString, std::string>, "text and byte blocks must stay different types");
    // The zero in the middle shows that the length is honoured: sizeof raw is 3, and the array has
    // no terminator to stop at.
    const char raw[] = {'a', '\0', 'b'};
    struct Case
    {
        const char* what;
        Value value;
        Type type;
        std::uint32_t tag;
    };
    // The tags are written as plain numbers, so renumbering Type makes these rows fail. The text
    // literal row also guards overload choice: without a const char* constructor a literal would
    // turn into bool by a standard conversion, ahead of the class types.
    const std::vector<Case> cases = {
        {"default", Value(), Type::Unsigned, 1},
        {"unsigned", Value(5u), Type::Unsigned, 1},
        {"int", Value(5), Type::Int, 2},
        {"CString", Value(CString("x")), Type::String, 3},
        {"const char*", Value("x"), Type::String, 3},
        {"std::string", Value(std::string("x")), Type::Data, 4},
        {"bytes and length", Value(raw, sizeof raw), Type::Data, 4},
        {"float", Value(1.5f), Type::Float, 5},
        {"double", Value(1.5), Type::Double, 6},
        {"bool", Value(true), Type::Bool, 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.value.IsType(c.type));
        EXPECT_EQ(c.value.GetTag(), c.tag);
        EXPECT_EQ(c.value.GetType(), c.type);
    }
    EXPECT_EQ(static_cast<unsigned int>(Value()), 0u);
    EXPECT_EQ(Value(raw, sizeof raw).operator std::string(), std::string(raw, sizeof raw));
    // A null pointer is accepted and reads as empty text. The cast picks the const char*
    // constructor.
    EXPECT_EQ(Value(static_cast<const char*>(nullptr)).operator CString(), CString(""));
}

struct ConversionRow
{
    const char* what;
    Value value;
    std::uint32_t asUnsigned;
    std::int32_t asInt;
    bool asBool;
    std::string display;
    std::string bytes;
    // Left empty, these two switch off the floating checks for the row. Their defaults let a row
    // stop after the bytes or after the double, as "Unsigned max" does.
    std::optional<double> asDouble = std::nullopt;
    std::optional<float> asFloat = std::nullopt;
};

// A Data value shows as text only up to its first zero byte, so 00 80 displays as nothing while
// its byte form keeps both. Three bytes use the two-byte read: 01 02 03 gives 0x0201 and the third
// is ignored. Text out of range saturates instead of wrapping, so "3000000000" fits unsigned int
// but becomes INT_MAX as int.
std::vector<ConversionRow> ConversionRows()
{
    const double nine = 4294967296.0 + 5.0;
    // Traced rows: Data 00 80 is 0x8000, so 32768 unsigned, but int extends the sign of the two
    // bytes to -32768. Float 1e10 fits 64 bits, and taking off 2 * 4294967296 leaves 1410065408.
    // Float 0.5 truncates to 0 and so is false, although it is not zero.
    return {
        // Unsigned and Int: the 32 bits as they are, little-endian bytes.
        {"Unsigned 0", Value(0u), 0, 0, false, "0", Bytes({0, 0, 0, 0}), 0.0, 0.0f},
        {"Unsigned max", Value(4294967295u), 4294967295u, -1, true, "4294967295",
         Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 4294967295.0},
        {"Unsigned order", Value(0x01020304u), 0x01020304u, 0x01020304, true, "16909060",
         Bytes({4, 3, 2, 1})},
        {"Int -1", Value(-1), 4294967295u, -1, true, "-1", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), -1.0, -1.0f},
        {"Int min", Value(INT_MIN), 2147483648u, INT_MIN, true, "-2147483648", Bytes({0, 0, 0, 0x80})},
        // String: base 0 as strtoul/strtol read it, atof for floating.
        {"String 0x10", Value("0x10"), 16, 16, true, "0x10", "0x10", 0.0},
        {"String 010", Value("010"), 8, 8, true, "010", "010", 10.0},
        {"String 12abc", Value("12abc"), 12, 12, true, "12abc", "12abc", 12.0},
        {"String abc", Value("abc"), 0, 0, false, "abc", "abc", 0.0},
        {"String blank 2.5", Value(" 2.5"), 2, 2, true, " 2.5", " 2.5", 2.5, 2.5f},
        {"String 4294967296", Value("4294967296"), 4294967295u, INT_MAX, true, "4294967296", "4294967296",
         4294967296.0},
        {"String -1", Value("-1"), 4294967295u, -1, true, "-1", "-1", -1.0},
        {"String 3000000000", Value("3000000000"), 3000000000u, INT_MAX, true, "3000000000", "3000000000"},
        {"String true", Value("true"), 0, 0, false, "true", "true"}, // truth is the unsigned conversion
        {"String empty", Value(""), 0, 0, false, "", "", 0.0},
        // Data: little-endian 4/2/1 bytes, sign-extended only for int.
        {"Data FF 7F", Value(Bytes({0xFF, 0x7F})), 32767, 32767, true, "\xFF\x7F", Bytes({0xFF, 0x7F})},
        {"Data 00 80", Value(Bytes({0x00, 0x80})), 32768, -32768, true, "", Bytes({0x00, 0x80})},
        {"Data FF", Value(Bytes({0xFF})), 255, -1, true, "\xFF", Bytes({0xFF})},
        {"Data 3 bytes", Value(Bytes({1, 2, 3})), 0x0201, 0x0201, true, "\x01\x02\x03", Bytes({1, 2, 3})},
        {"Data 5 bytes", Value(Bytes({1, 2, 3, 4, 5})), 0x04030201, 0x04030201, true, "\x01\x02\x03\x04\x05",
         Bytes({1, 2, 3, 4, 5})},
        {"Data sign bit", Value(Bytes({0, 0, 0, 0x80})), 2147483648u, INT_MIN, true, "",
         Bytes({0, 0, 0, 0x80})},
        {"Data empty", Value(std::string()), 0, 0, false, "", "", 0.0, 0.0f},
        {"Data ab0c", Value(std::string("ab\0c", 4)), 0x63006261, 0x63006261, true, "ab",
         std::string("ab\0c", 4)},
        {"Data double", Value(DoubleBytes(1.5)), 0, 0, false, "", DoubleBytes(1.5), 1.5},
        {"Data float", Value(FloatBytes(1.5f)), 0x3FC00000, 0x3FC00000, true, "", FloatBytes(1.5f),
         std::nullopt, 1.5f},
        {"Data float short", Value(Bytes({0x00, 0x00, 0xC0})), 0, 0, false, "", Bytes({0x00, 0x00, 0xC0}),
         std::bit_cast<double>(0x0000000000C00000ull),
         std::bit_cast<float>(0x00C00000u)}, // missing bytes read as zero
        // Float and Double: truncated through 64 bits, low 32 bits kept.
        {"Float 1.5", Value(1.5f), 1, 1, true, "1.500000", Bytes({0x00, 0x00, 0xC0, 0x3F}), 1.5, 1.5f},
        {"Float -1", Value(-1.0f), 4294967295u, -1, true, "-1.000000", Bytes({0x00, 0x00, 0x80, 0xBF}), -1.0},
        {"Float 0.5", Value(0.5f), 0, 0, false, "0.500000", FloatBytes(0.5f), 0.5},
        {"Float 1e10", Value(1e10f), 1410065408u, 1410065408, true, "10000000000.000000", FloatBytes(1e10f)},
        {"Double 2.75", Value(2.75), 2, 2, true, "2.750000", Bytes({0, 0, 0, 0, 0, 0, 0x06, 0x40}), 2.75,
         2.75f},
        {"Double -2.75", Value(-2.75), 4294967294u, -2, true, "-2.750000", DoubleBytes(-2.75)},
        {"Double 2^32+5", Value(nine), 5, 5, true, "4294967301.000000", DoubleBytes(nine)},
        // Bool: 0 or 1, one byte.
        {"Bool true", Value(true), 1, 1, true, "true", Bytes({1}), 1.0, 1.0f},
        {"Bool false", Value(false), 0, 0, false, "false", Bytes({0}), 0.0, 0.0f},
    };
}

TEST(ValueConversions, FollowTheTable)
{
    for (const auto& row : ConversionRows())
    {
        SCOPED_TRACE(row.what);
        const Value& v = row.value;
        EXPECT_EQ(static_cast<unsigned int>(v), row.asUnsigned);
        EXPECT_EQ(static_cast<int>(v), row.asInt);
        EXPECT_EQ(static_cast<bool>(v), row.asBool);
        EXPECT_EQ(v.operator CString().str(), row.display);
        EXPECT_EQ(v.operator std::string(), row.bytes);
        // An empty optional must not be dereferenced. The comparison has no tolerance, so the
        // expected numbers have to be exact.
        if (row.asDouble)
        {
            EXPECT_EQ(static_cast<double>(v), *row.asDouble);
        }
        if (row.asFloat)
        {
            EXPECT_EQ(static_cast<float>(v), *row.asFloat);
        }
    }
}

TEST(ValueConversions, ImplicitFormsReachTheRightOperator)
{
    // The conversions are used implicitly by callers; each must pick the
    // operator of its own type, not a neighbour through a standard conversion.
    const Value text("0x20");
    const unsigned int u = text;
    const int i = text;
    const double d = Value("2.5");
    const float f = Value("2.5");
    const CString shown = Value(1.5f);
    // A std::string target takes the byte form, not the display text: 1u gives 01 00 00 00, where
    // CString would give "1".
    const std::string bytes = Value(1u);
    EXPECT_EQ(u, 32u);
    EXPECT_EQ(i, 32);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(shown, CString("1.500000"));
    EXPECT_EQ(static_cast<CString>(Value(1.5f)), CString("1.500000")); // not CString(char)
    EXPECT_EQ(static_cast<std::string>(Value(true)), Bytes({1}));
    EXPECT_EQ(bytes, Bytes({1, 0, 0, 0}));
    if (Value("0")) // truth of the unsigned conversion
        ADD_FAILURE() << "String \"0\" is false";
}

TEST(ValueConversions, FloatingValuesBeyondIntegersGiveZero)
{
    // NaN, infinities and values beyond 64 bits would be undefined in a plain
    // cast; they read as 0 (UBSan halts the test run if any cast slips).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 1e300 and 3e38f are finite but do not fit 64 bits, so they fall under the same rule as NaN.
    // A number that fits, such as 1e10f in the table above, keeps its low 32 bits instead.
    const std::vector<Value> cases = {Value(nan),
                                      Value(inf),
                                      Value(-inf),
                                      Value(1e300),
                                      Value(static_cast<float>(nan)),
                                      Value(static_cast<float>(inf)),
                                      Value(3e38f)};
    for (const auto& v : cases)
    {
        SCOPED_TRACE(Describe(v));
        EXPECT_EQ(static_cast<unsigned int>(v), 0u);
        EXPECT_EQ(static_cast<int>(v), 0);
        EXPECT_FALSE(static_cast<bool>(v));
    }
}

TEST(ValueLifetime, CopiesAreDeepAndAssignmentReplacesTheKind)
{
    Value original("abc");
    // The copy is taken before the original grows through its raw pointer. Shared storage would
    // show "abcdef" in both.
    const Value copy(original);
    *original.RawString() += "def";
    EXPECT_EQ(copy.operator CString(), CString("abc"));
    EXPECT_EQ(original.operator CString(), CString("abcdef"));

    Value data(Bytes({1, 2}));
    Value other;
    other = data;
    data.RawData()->push_back(3);
    EXPECT_EQ(other.operator std::string(), Bytes({1, 2}));

    // Each assignment releases what was held before (LeakSanitizer checks).
    Value v("text");
    v = 5u;
    EXPECT_EQ(Describe(v), Describe(Value(5u)));
    v = Bytes({9});
    EXPECT_TRUE(v.IsType(Type::Data));
    v = -3;
    EXPECT_EQ(Describe(v), Describe(Value(-3)));
    v = CString("x");
    EXPECT_TRUE(v.IsType(Type::String));
    v = 2.5f;
    EXPECT_EQ(Describe(v), Describe(Value(2.5f)));
    v = "y";
    v = 2.5;
    EXPECT_EQ(Describe(v), Describe(Value(2.5)));
    v = std::string("z");
    v = true;
    EXPECT_EQ(Describe(v), Describe(Value(true)));

    Value self("keep");
    const Value& alias = self;
    // The alias makes this a self-assignment. Releasing the old payload before copying the new one
    // would lose "keep".
    self = alias;
    EXPECT_EQ(self.operator CString(), CString("keep"));
}

TEST(ValueLifetime, MovedFromValueKeepsItsKindEmpty)
{
    // Moving takes the payload but not the kind: source stays a String and reads as empty instead
    // of falling back to the default Unsigned.
    Value source("moved");
    Value target(std::move(source));
    EXPECT_EQ(target.operator CString(), CString("moved"));
    EXPECT_TRUE(source.IsType(Type::String)); // NOLINT(bugprone-use-after-move): the state is specified
    EXPECT_EQ(source.operator CString(), CString(""));

    Value data(Bytes({1}));
    target = std::move(data);
    EXPECT_EQ(Describe(target), Describe(Value(Bytes({1}))));
    EXPECT_TRUE(data.IsType(Type::Data)); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(data.operator std::string(), "");
}

TEST(ValueLifetime, ClearKeepsTheTagAndBehavesAsEmpty)
{
    Value text("123");
    text.Clear();
    EXPECT_EQ(text.GetTag(), 3u);
    // The pointer is null, not a pointer to empty text, so code using RawString after Clear has to
    // test it first.
    EXPECT_EQ(text.RawString(), nullptr);
    EXPECT_EQ(text.operator CString(), CString(""));
    EXPECT_EQ(static_cast<unsigned int>(text), 0u);
    EXPECT_EQ(static_cast<double>(text), 0.0);
    EXPECT_TRUE(text == "");
    EXPECT_TRUE(text == Value(""));
    // The cleared text still acts as the left kind: empty text plus the display text of 1u is the
    // String "1", not a sum.
    EXPECT_EQ(Describe(text + Value(1u)), Describe(Value("1")));
    EXPECT_TRUE(text.find(Value("")));
    const Value copy(text);
    EXPECT_EQ(copy.GetTag(), 3u);
    EXPECT_EQ(copy.RawString(), nullptr);

    Value data(Bytes({1, 2}));
    data.Clear();
    EXPECT_EQ(data.GetTag(), 4u);
    EXPECT_EQ(data.operator std::string(), "");
    EXPECT_EQ(Describe(data + Value(1u)), Describe(Value(Bytes({1, 0, 0, 0}))));
    data.Clear(); // twice is harmless

    Value number(-7);
    number.Clear();
    // For a number Clear changes nothing: -7 stays -7 and does not become 0.
    EXPECT_EQ(Describe(number), Describe(Value(-7)));
}

TEST(ValueRaw, TagAndPayloadAccessors)
{
    EXPECT_EQ(Value(7u).RawUnsigned(), 7u);
    EXPECT_EQ(Value(-7).RawInt(), -7);
    EXPECT_EQ(Value(1.5f).RawFloat(), 1.5f);
    EXPECT_EQ(Value(2.5).RawDouble(), 2.5);
    EXPECT_EQ(Value(true).RawBool(), 1);
    EXPECT_EQ(Value(-7).RawUnsigned(), 0u); // another kind's payload is not reinterpreted
    EXPECT_EQ(Value(7u).RawString(), nullptr);
    EXPECT_EQ(Value("x").RawData(), nullptr);
    // The pointer leads into a temporary Value, which lives until the comparison is done; a
    // pointer kept longer would dangle.
    EXPECT_EQ(*Value("x").RawString(), CString("x"));
    EXPECT_EQ(*Value(Bytes({1})).RawData(), Bytes({1}));

    // A reader sets the tag, then fills the payload.
    Value v("old");
    // Changing the tag drops the old text and leaves a null payload, so the Data must be assigned
    // before it is read through RawData.
    v.SetTag(4);
    EXPECT_TRUE(v.IsType(Type::Data));
    EXPECT_EQ(v.RawData(), nullptr);
    v = Bytes({5, 6});
    EXPECT_EQ(v.operator std::string(), Bytes({5, 6}));
    v.SetTag(6);
    EXPECT_EQ(v.RawDouble(), 0.0);
}

TEST(ValueRaw, AnUnknownTagConvertsToZeroAndComputesToIntZero)
{
    Value odd("payload");
    // SetTag takes the number as it is. Code that switches over the kinds therefore has to cope
    // with a tag outside 1 to 7.
    odd.SetTag(99);
    EXPECT_EQ(odd.GetTag(), 99u);
    EXPECT_EQ(static_cast<unsigned int>(odd), 0u);
    EXPECT_EQ(static_cast<int>(odd), 0);
    EXPECT_EQ(static_cast<double>(odd), 0.0);
    EXPECT_FALSE(static_cast<bool>(odd));
    EXPECT_EQ(odd.operator CString(), CString(""));
    EXPECT_EQ(odd.operator std::string(), "");
    EXPECT_FALSE(odd == Value(0u));
    EXPECT_FALSE(odd < Value(1u));
    EXPECT_FALSE(odd > Value(0u));
    EXPECT_FALSE(odd.find(Value(0u)));
    const Value intZero(0);
    // The left operand decides: although 1u on the right is usable, the result is Int 0 for the
    // binary and unary operators here. Describe is needed because == would also accept Unsigned 0.
    for (const Value& result :
         {odd + Value(1u), odd - Value(1u), odd * Value(1u), odd / Value(1u), odd % Value(1u), +odd, -odd})
        EXPECT_EQ(Describe(result), Describe(intZero));
    const Value copy(odd);
    EXPECT_EQ(copy.GetTag(), 99u);
}
} // namespace
