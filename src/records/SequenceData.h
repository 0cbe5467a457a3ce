#pragma once

#include "platform/CString.h"

#include <cstdint>

class CArchive;

namespace boost::serialization
{
class access;
}

// One bit segment of a sequence.
class SequenceData
{
public:
    SequenceData() = default;
    SequenceData(const SequenceData&) = default;
    SequenceData& operator=(const SequenceData&) = default;
    SequenceData(SequenceData&&) noexcept = default;
    SequenceData& operator=(SequenceData&&) noexcept = default;
    ~SequenceData() = default;

    bool operator<(const SequenceData& other) const { return BitNum < other.BitNum; }
    bool operator>(const SequenceData& other) const { return BitNum > other.BitNum; }
    bool operator==(const SequenceData& other) const
    {
        return BitNum == other.BitNum && BitType == other.BitType && Time == other.Time && ExType == other.ExType;
    }

    friend CArchive& operator<<(CArchive& ar, const SequenceData& data);
    friend CArchive& operator>>(CArchive& ar, SequenceData& data);

    template <class Archive> void serialize(Archive& ar, unsigned version);

    std::int16_t BitNum = -1;
    CString BitType = "NA";
    CString ExType = "NA";
    double Time = 0.0;
};
