/*
 * Checks the operators of Value together with find. The rule behind the tables is that the left
 * operand's kind decides how the right operand is read and which kind the result has, so swapping
 * the operands can change the answer. Comparisons and find are checked directly as truth values.
 * Other binary operations are rows of data: ExpectResults passes them to Apply, which picks the
 * operator, and compares the Describe texts so that a right number in the wrong kind still fails.
 */
#include "values/Value.h"

#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <vector>

namespace
{
using zyn::test::Bytes;
using zyn::test::Describe;

// Starts from a default Value and changes only the tag, so a test can have a Value whose kind is
// unknown. The callers pass 42, outside the tags 1 to 7 of the known kinds.
Value Raw(std::uint32_t tag)
{
    Value v;
    v.SetTag(tag);
    return v;
}

TEST(ValueComparison, IsCarriedOutInTheLeftKind)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        Value left;
        Value right;
        bool equal;
        bool less;
        bool greater;
    };
    // Unsigned 5 reads "05" as octal 5 and is equal; the other way round 5 becomes the text "5",
    // and "05" sorts before it. Double 0.1 narrows to 0.1f and matches, but 0.1f widened is about
    // 0.1000000015, so a double 0.1 on the left is less. Byte blocks go by the first byte that
    // differs, so 02 beats 01 FF despite being shorter.
    const std::vector<Case> cases = {
        // The asymmetry is the language: the right operand takes the left kind.
        {"Unsigned 5 == String 05 (octal)", Value(5u), Value("05"), true, false, false},
        {"String 05 == Unsigned 5 (texts)", Value("05"), Value(5u), false, true, false},
        {"Bool true == Unsigned 7", Value(true), Value(7u), true, false, false},
        {"Unsigned 7 == Bool true", Value(7u), Value(true), false, false, true},
        {"Int 1 == String 1", Value(1), Value("1"), true, false, false},
        {"String 1 == Int 1", Value("1"), Value(1), true, false, false},
        {"Unsigned 1 < Int -1 (unsigned)", Value(1u), Value(-1), false, true, false},
        {"Int 1 > Unsigned max (signed)", Value(1), Value(4294967295u), false, false, true},
        {"Int -1 == Unsigned max", Value(-1), Value(4294967295u), true, false, false},
        {"Int 5 == Double 5.9", Value(5), Value(5.9), true, false, false},
        {"Double 5.9 vs Int 5", Value(5.9), Value(5), false, false, true},
        {"Float 0.1 == Double 0.1", Value(0.1f), Value(0.1), true, false, false},
        {"Double 0.1 != Float 0.1", Value(0.1), Value(0.1f), false, true, false},
        {"Double 2.5 == String blank 2.5", Value(2.5), Value(" 2.5"), true, false, false},
        {"Double NaN", Value(nan), Value(nan), false, false, false},
        // Texts byte by byte, unsigned, a prefix first.
        {"String abc < abd", Value("abc"), Value("abd"), false, true, false},
        {"String ab < abc", Value("ab"), Value("abc"), false, true, false},
        {"String high byte > z", Value("\xC3\xA4"), Value("z"), false, false, true},
        {"String == display of Float", Value("1.500000"), Value(1.5f), true, false, false},
        {"String == display of Data", Value("ab"), Value(std::string("ab\0c", 4)), true, false, false},
        {"String == display of Bool", Value("true"), Value(true), true, false, false},
        // Byte blocks: lexicographic, then length; the right side's byte form.
        {"Data equal", Value(Bytes({1, 2})), Value(Bytes({1, 2})), true, false, false},
        {"Data shorter", Value(Bytes({1, 2})), Value(Bytes({1, 2, 3})), false, true, false},
        {"Data 02 > 01 FF", Value(Bytes({2})), Value(Bytes({1, 0xFF})), false, false, true},
        {"Data 80 > 7F (unsigned)", Value(Bytes({0x80})), Value(Bytes({0x7F})), false, false, true},
        {"Data == Unsigned bytes", Value(Bytes({1, 0, 0, 0})), Value(1u), true, false, false},
        {"Data == String bytes", Value(std::string("5")), Value("5"), true, false, false},
        // Bool pairs its flag with the truth of the right side.
        {"Bool false == Unsigned 0", Value(false), Value(0u), true, false, false},
        {"Bool false < Bool true", Value(false), Value(true), false, true, false},
        {"Bool true vs String abc", Value(true), Value("abc"), false, false, true},
        {"Bool true == String 2", Value(true), Value("2"), true, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.left != c.right, !c.equal);
        EXPECT_EQ(c.left < c.right, c.less);
        EXPECT_EQ(c.left > c.right, c.greater);
        // <= and >= are the negations of > and < (so both hold for NaN).
        EXPECT_EQ(c.left <= c.right, !c.greater);
        // Plain doubles would give false for NaN here, so these two operators must not be replaced
        // by a plain >= or <= on the numbers.
        EXPECT_EQ(c.left >= c.right, !c.less);
    }
}

TEST(ValueComparison, TypedOperandsConvertTheValue)
{
    // Against a plain type the VALUE is converted, whatever its kind.
    EXPECT_TRUE(Value("05") == 5u);
    EXPECT_FALSE(Value("05") == Value(5u)); // contrast: the left String decides
    EXPECT_TRUE(Value("05") == 5);
    // A text operand is compared with the display text: 5u shows as "5", so "5" matches and "05"
    // below does not, although both read as 5.
    EXPECT_TRUE(Value(5u) == "5");
    EXPECT_TRUE(Value(5u) == CString("5"));
    EXPECT_FALSE(Value(5u) == "05");
    EXPECT_TRUE(Value(5u) == Bytes({5, 0, 0, 0}));
    EXPECT_TRUE(Value(std::string("ab\0c", 4)) == "ab");
    EXPECT_TRUE(Value(std::string("ab\0c", 4)) == std::string("ab\0c", 4));
    // The type of the operand decides: as text the value ends at its zero byte and equals "ab", as
    // bytes it has four and does not.
    EXPECT_FALSE(Value(std::string("ab\0c", 4)) == std::string("ab"));
    EXPECT_TRUE(Value(1.5) == "1.500000");
    EXPECT_TRUE(Value(" 2.5") == 2.5);
    EXPECT_TRUE(Value(" 2.5") == 2.5f);
    EXPECT_TRUE(Value(2.9) == 2);
    // A bool operand takes the truth of the value, so 2 equals true although it is not 1.
    EXPECT_TRUE(Value(2) == true);
    EXPECT_TRUE(Value("abc") == false);
    EXPECT_TRUE(Value(true) == true);
    EXPECT_TRUE(Value(false) != true);
    EXPECT_TRUE(Value(7u) != 8u);
    EXPECT_TRUE(Value("x") != "y");
    EXPECT_TRUE(Value("x") != CString("y"));
    EXPECT_TRUE(Value("x") != std::string("y"));
    EXPECT_TRUE(Value(1) != 2);
    EXPECT_TRUE(Value(1.0f) != 2.0f);
    EXPECT_TRUE(Value(1.0) != 2.0);
    // A null pointer counts as empty text on both sides, so the two are equal and != is false.
    EXPECT_FALSE(Value(static_cast<const char*>(nullptr)) != static_cast<const char*>(nullptr));
}

enum class Op
{
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Shl,
    Shr,
    And,
    Or,
    LogicalAnd,
    LogicalOr
};

Value Apply(const Value& l, Op op, const Value& r)
{
    switch (op)
    {
    case Op::Add:
        return l + r;
    case Op::Sub:
        return l - r;
    case Op::Mul:
        return l * r;
    case Op::Div:
        return l / r;
    case Op::Mod:
        return l % r;
    case Op::Shl:
        return l << r;
    case Op::Shr:
        return l >> r;
    case Op::And:
        return l & r;
    case Op::Or:
        return l | r;
    case Op::LogicalAnd:
        return l && r;
    case Op::LogicalOr:
        return l || r;
    }
    // Reached only when op holds a number outside the enumerators. Without a default label a
    // compiler can still warn about an enumerator that has no case.
    return Value();
}

// One binary operation with its expected result. The kind of expected is part of the check: "12" -
// 5u must give Unsigned 7, and Int 7 would fail.
struct ArithmeticCase
{
    const char* what;
    Value left;
    Op op;
    Value right;
    Value expected; // kind and bits must match
};

// A failed EXPECT does not stop the loop, so the remaining rows still run. Failures are reported
// at the line in this helper, so the label in the trace identifies the row.
void ExpectResults(const std::vector<ArithmeticCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Describe(Apply(c.left, c.op, c.right)), Describe(c.expected));
    }
}

// Unsigned, Int, Float and Double on the left keep their kind for +, -, * and /. String and Data
// join on + and give Unsigned for the others, Bool gives Unsigned, and % on Float or Double works
// on integers and gives Unsigned too.
TEST(ValueArithmetic, IsCarriedOutInTheLeftKind)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Traced rows: -1.0f % 10 takes the low 32 bits of -1, 4294967295, and leaves 5. Unsigned 7 /
    // Int -1 divides by 4294967295 and gives 0. Int 5 + 2.9 first truncates the right side to 2,
    // hence 7. Float and Double division by zero gives an infinity, unlike the integer division in
    // the next test.
    ExpectResults({
        {"Unsigned 3 - 5 wraps", Value(3u), Op::Sub, Value(5u), Value(4294967294u)},
        {"Unsigned max + 1 wraps", Value(4294967295u), Op::Add, Value(1u), Value(0u)},
        {"Unsigned * wraps", Value(65536u), Op::Mul, Value(65536u), Value(0u)},
        {"Unsigned / Unsigned", Value(7u), Op::Div, Value(2u), Value(3u)},
        {"Unsigned % Int", Value(7u), Op::Mod, Value(3), Value(1u)},
        {"Unsigned + String hex", Value(10u), Op::Add, Value("0x10"), Value(26u)},
        {"Unsigned / Int -1 (unsigned divisor)", Value(7u), Op::Div, Value(-1), Value(0u)},
        {"Int -7 / 2 truncates", Value(-7), Op::Div, Value(2), Value(-3)},
        {"Int -7 % 2 takes the left sign", Value(-7), Op::Mod, Value(2), Value(-1)},
        {"Int 7 % -3", Value(7), Op::Mod, Value(-3), Value(1)},
        {"Int max + 1 wraps", Value(INT_MAX), Op::Add, Value(1), Value(INT_MIN)},
        {"Int min - 1 wraps", Value(INT_MIN), Op::Sub, Value(1), Value(INT_MAX)},
        {"Int * wraps", Value(65536), Op::Mul, Value(65536), Value(0)},
        {"Int + Double truncated", Value(5), Op::Add, Value(2.9), Value(7)},
        {"Int + unusable text", Value(5), Op::Add, Value("abc"), Value(5)},
        {"Int / -1", Value(6), Op::Div, Value(-1), Value(-6)},
        {"String + Unsigned concatenates", Value("ab"), Op::Add, Value(1u), Value("ab1")},
        {"String + Double display", Value("ab"), Op::Add, Value(1.5), Value("ab1.500000")},
        {"String + Data up to zero", Value("ab"), Op::Add, Value(std::string("cd\0e", 4)), Value("abcd")},
        {"String + Bool", Value("is "), Op::Add, Value(false), Value("is false")},
        {"String - Unsigned", Value("12"), Op::Sub, Value(5u), Value(7u)},
        {"String * String", Value("12"), Op::Mul, Value("0x2"), Value(24u)},
        {"String / String", Value("12"), Op::Div, Value("5"), Value(2u)},
        {"String % Unsigned", Value("12"), Op::Mod, Value(5u), Value(2u)},
        {"Data + Unsigned appends its bytes", Value(Bytes({1, 2})), Op::Add, Value(1u),
         Value(Bytes({1, 2, 1, 0, 0, 0}))},
        {"Data + String", Value(Bytes({1, 2})), Op::Add, Value("ab"), Value(Bytes({1, 2, 'a', 'b'}))},
        {"Data + Bool", Value(Bytes({1, 2})), Op::Add, Value(true), Value(Bytes({1, 2, 1}))},
        {"Data + Data keeps zeros", Value(Bytes({0})), Op::Add, Value(Bytes({0, 7})),
         Value(Bytes({0, 0, 7}))},
        {"Data - Unsigned", Value(Bytes({0x10, 0})), Op::Sub, Value(1u), Value(15u)},
        {"Data * Unsigned", Value(Bytes({3})), Op::Mul, Value(3u), Value(9u)},
        {"Float + Float", Value(1.5f), Op::Add, Value(2.25f), Value(3.75f)},
        {"Float + String", Value(1.5f), Op::Add, Value("1"), Value(2.5f)},
        {"Float * Int", Value(1.5f), Op::Mul, Value(-2), Value(-3.0f)},
        {"Float - Double narrowed", Value(1.0f), Op::Sub, Value(0.5), Value(0.5f)},
        {"Float / 0 is infinite", Value(1.0f), Op::Div, Value(0.0f), Value(inf)},
        {"Float % takes low 32 bits", Value(7.9f), Op::Mod, Value(3u), Value(1u)},
        {"Float -1 % 10", Value(-1.0f), Op::Mod, Value(10u), Value(5u)},
        {"Double * Int", Value(0.5), Op::Mul, Value(3), Value(1.5)},
        {"Double + String", Value(0.5), Op::Add, Value(" 2.25"), Value(2.75)},
        {"Double - Bool", Value(0.5), Op::Sub, Value(true), Value(-0.5)},
        {"Double / 0 is infinite", Value(1.0), Op::Div, Value(0.0),
         Value(std::numeric_limits<double>::infinity())},
        {"Double -1 / 0", Value(-1.0), Op::Div, Value(0), Value(-std::numeric_limits<double>::infinity())},
        {"Double % Double", Value(7.5), Op::Mod, Value(2.0), Value(1u)},
        {"Bool + Unsigned", Value(true), Op::Add, Value(1u), Value(2u)},
        {"Bool - Unsigned wraps", Value(false), Op::Sub, Value(1u), Value(4294967295u)},
        {"Bool * Int", Value(true), Op::Mul, Value(5), Value(5u)},
        {"Bool / Unsigned", Value(true), Op::Div, Value(1u), Value(1u)},
        {"Bool % Unsigned", Value(true), Op::Mod, Value(2u), Value(1u)},
    });
}

// The divisor is tested after it has been converted to the kind of the operation, so 0.5 counts as
// zero for Int and for %. The result is Int 0 even where the same operation otherwise gives
// Unsigned, as 7u / 2u does.
TEST(ValueArithmetic, IntegerDivisorZeroGivesIntZero)
{
    const Value intZero(0);
    ExpectResults({
        {"Unsigned 7 / Int 0", Value(7u), Op::Div, Value(0), intZero},
        {"Unsigned 7 % Unsigned 0", Value(7u), Op::Mod, Value(0u), intZero},
        {"Int 7 % Unsigned 0", Value(7), Op::Mod, Value(0u), intZero},
        {"Int 7 / Int 0", Value(7), Op::Div, Value(0), intZero},
        {"Int 7 / Double 0.5 (divisor truncates to 0)", Value(7), Op::Div, Value(0.5), intZero},
        {"String / Unsigned 0", Value("12"), Op::Div, Value(0u), intZero},
        {"String % unusable text", Value("12"), Op::Mod, Value("x"), intZero},
        {"Data / Unsigned 0", Value(Bytes({0x10})), Op::Div, Value(0u), intZero},
        {"Data % Unsigned 0", Value(Bytes({0x10})), Op::Mod, Value(0u), intZero},
        {"Float % Unsigned 0", Value(7.5f), Op::Mod, Value(0u), intZero},
        {"Double % Double 0.5", Value(7.5), Op::Mod, Value(0.5), intZero},
        {"Bool / Unsigned 0", Value(true), Op::Div, Value(0u), intZero},
        {"Bool % Unsigned 0", Value(true), Op::Mod, Value(0u), intZero},
    });
}

// 2^31 does not fit int, so INT_MIN / -1 and INT_MIN * -1 wrap back to INT_MIN and the remainder
// is 0. A NaN divisor reads as 0 and falls under the zero divisor rule, giving Int 0, whereas NaN
// on the left is 0 % 3 and gives Unsigned 0. Shift counts keep their low five bits: 32 becomes 0
// and leaves 1, -1 becomes 31 and gives 0x80000000.
TEST(ValueArithmetic, UndefinedCasesGetTheX86Result)
{
    // Each of these is undefined behaviour in plain C++; UBSan halts the run
    // if one slips through.
    ExpectResults({
        {"INT_MIN / -1", Value(INT_MIN), Op::Div, Value(-1), Value(INT_MIN)},
        {"INT_MIN % -1", Value(INT_MIN), Op::Mod, Value(-1), Value(0)},
        {"INT_MIN * -1", Value(INT_MIN), Op::Mul, Value(-1), Value(INT_MIN)},
        {"INT_MIN / String -1", Value(INT_MIN), Op::Div, Value("-1"), Value(INT_MIN)},
        {"Int / NaN divisor", Value(7), Op::Div, Value(std::numeric_limits<double>::quiet_NaN()), Value(0)},
        {"NaN % 3", Value(std::numeric_limits<double>::quiet_NaN()), Op::Mod, Value(3u), Value(0u)},
        {"shift by 32", Value(1u), Op::Shl, Value(32u), Value(1u)},
        {"shift by -1", Value(1u), Op::Shl, Value(-1), Value(0x80000000u)},
    });
    // Negation is checked here because Op holds binary operators only. 0 - INT_MIN wraps back to
    // INT_MIN, so a negated Value can still be negative.
    EXPECT_EQ(Describe(-Value(INT_MIN)), Describe(Value(INT_MIN)));
    EXPECT_EQ(static_cast<int>(Value(std::numeric_limits<double>::quiet_NaN())), 0);
    EXPECT_EQ(static_cast<int>(Value(std::numeric_limits<float>::quiet_NaN())), 0);
}

// Bit and shift operators read both sides as unsigned 32-bit numbers and give Unsigned even for
// Int, so >> brings in zeros: -1 >> 28 is 0xFFFFFFFF >> 28, which is 15.
TEST(ValueArithmetic, BitsShiftsAndLogic)
{
    // 33 & 31 is 1, hence 1 << 33 gives 2. The count 2.9 truncates to 2 and "3" shifts to 12. 0.5
    // truncates to 0 before its truth is taken, so "1" && 0.5 is false.
    ExpectResults({
        {"1 << 33 masks the count", Value(1u), Op::Shl, Value(33u), Value(2u)},
        {">> is logical", Value(0x80000000u), Op::Shr, Value(31), Value(1u)},
        {"Int -1 >> 28 is logical", Value(-1), Op::Shr, Value(28), Value(15u)},
        {"String << Double count", Value("3"), Op::Shl, Value(2.9), Value(12u)},
        {"Int & Unsigned", Value(-1), Op::And, Value(0xFFu), Value(255u)},
        {"String | Bool", Value("0x0F"), Op::Or, Value(true), Value(15u)},
        {"&& of truths", Value(2u), Op::LogicalAnd, Value("x"), Value(false)},
        {"&& text and fraction", Value("1"), Op::LogicalAnd, Value(0.5), Value(false)},
        {"&& both true", Value(-1), Op::LogicalAnd, Value(true), Value(true)},
        {"|| of truths", Value(true), Op::LogicalOr, Value(0u), Value(true)},
        {"|| both false", Value(""), Op::LogicalOr, Value(Bytes({0})), Value(false)},
    });
}

// Unary + is not neutral for Unsigned: the same 32 bits come back as Int, so 4294967295 becomes
// -1. Unary - on String, Data and Bool returns the operand unchanged instead of reading a number
// from it, while ~ and ! convert first and give Unsigned and Bool.
TEST(ValueArithmetic, UnaryOperators)
{
    struct Case
    {
        const char* what;
        Value result;
        Value expected;
    };
    // Negating 0x80000000u keeps its bits, because 2^31 negated modulo 2^32 is 2^31 again, and
    // read as Int that is INT_MIN. ~ on "0xFF" flips 0x000000FF to 0xFFFFFF00.
    const std::vector<Case> cases = {
        {"+Unsigned max becomes Int -1", +Value(4294967295u), Value(-1)},
        {"+Int", +Value(5), Value(5)},
        {"+Float", +Value(1.5f), Value(1.5f)},
        {"+Double", +Value(-2.0), Value(-2.0)},
        {"+String copies", +Value("x"), Value("x")},
        {"+Data copies", +Value(Bytes({1})), Value(Bytes({1}))},
        {"+Bool copies", +Value(true), Value(true)},
        {"-Unsigned 5 is Int -5", -Value(5u), Value(-5)},
        {"-Unsigned 2^31", -Value(0x80000000u), Value(INT_MIN)},
        {"-Int", -Value(-5), Value(5)},
        {"-Float", -Value(1.5f), Value(-1.5f)},
        {"-Double", -Value(2.0), Value(-2.0)},
        {"-String unchanged", -Value("5"), Value("5")},
        {"-Data unchanged", -Value(Bytes({1})), Value(Bytes({1}))},
        {"-Bool unchanged", -Value(true), Value(true)},
        {"~Unsigned 0", ~Value(0u), Value(4294967295u)},
        {"~Int 0 is Unsigned", ~Value(0), Value(4294967295u)},
        {"~String", ~Value("0xFF"), Value(0xFFFFFF00u)},
        {"!Unsigned 0", !Value(0u), Value(true)},
        {"!String abc (reads as 0)", !Value("abc"), Value(true)},
        {"!Bool true", !Value(true), Value(false)},
        {"!Double 0.5 (truncates to 0)", !Value(0.5), Value(true)},
        {"+unknown tag", +Raw(42), Value(0)},
        {"-unknown tag", -Raw(42), Value(0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Describe(c.result), Describe(c.expected));
    }
}

// The left kind picks the meaning: String looks for the key's display text inside itself, Data
// asks for equality with the key's byte form, and the number kinds and Bool act like ==. A tag
// outside the known kinds finds nothing.
TEST(ValueFind, MembershipInTheLeftKind)
{
    // Clear works in place, so this Value is prepared before the table. Its payload is null, and
    // the search must treat that as empty text, where an empty key is found and "a" is not.
    Value clearedText("abc");
    clearedText.Clear();
    struct Case
    {
        const char* what;
        Value haystack;
        Value key;
        bool found;
    };
    const std::vector<Case> cases = {
        {"substring", Value("abcdef"), Value("cd"), true},
        {"empty key", Value("abcdef"), Value(""), true},
        {"absent", Value("abcdef"), Value("xy"), false},
        {"key's display text", Value("a1.500000b"), Value(1.5f), true},
        {"number key", Value("x42y"), Value(42u), true},
        {"cleared text, empty key", clearedText, Value(""), true},
        {"cleared text, key", clearedText, Value("a"), false},
        {"Data equal", Value(Bytes({1, 2})), Value(Bytes({1, 2})), true},
        {"Data is not containment", Value(Bytes({1, 2})), Value(Bytes({1})), false},
        {"Data against byte form", Value(Bytes({1, 0, 0, 0})), Value(1u), true},
        {"Unsigned as ==", Value(5u), Value("05"), true},
        {"Int as ==", Value(5), Value(6), false},
        {"Bool as ==", Value(true), Value(7u), true},
        {"Double as ==", Value(2.5), Value("2.5"), true},
        {"unknown tag", Raw(42), Value(0u), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.haystack.find(c.key), c.found);
    }
}
} // namespace
