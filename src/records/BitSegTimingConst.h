#pragma once

#include "platform/CString.h"

#include <cstdint>

namespace SequenceUtils
{
// The timing marks of one bit segment: a timing class or an exact time, an
// optional multiplier and the "exact" flag written as a trailing '-'.
class BitSegTimingConst
{
public:
    enum Type : std::int32_t
    {
        TypeNone = 0,
        TypeN = 1,
        TypeG = 2,
        TypeGC = 3,
        TypeGCP = 4,
        TypeS = 5,
        TypeFC = 6,
        TypeTime = 7,
        TypeSplit = 8,
    };

    BitSegTimingConst() = default;
    BitSegTimingConst(Type type, double time, double multiplier, bool exact)
        : type(type), time(time), time_multiplier(multiplier), is_const_exact(exact)
    {
    }

    Type GetType() const { return type; }
    double GetTime() const { return time; }
    double GetTimeMultiplier() const { return time_multiplier; }
    bool GetIsConstExact() const { return is_const_exact; }
    void SetType(Type value) { type = value; }
    void SetTime(double value) { time = value; }
    void SetTimeMultiplier(double value) { time_multiplier = value; }
    void SetIsConstExact(bool value) { is_const_exact = value; }

    // The timing text as a segment word carries it, e.g. "2gc-".
    CString GetString() const;

    Type type = TypeNone;
    double time = 0.0;
    double time_multiplier = 1.0;
    bool is_const_exact = false;
};
} // namespace SequenceUtils
