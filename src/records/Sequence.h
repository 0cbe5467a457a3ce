#pragma once

#include "platform/CString.h"
#include "records/BitSegTimingConst.h"
#include "records/SequenceData.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class CArchive;

// A sequence of bit segments, with the text it was built from.
class Sequence
{
public:
    Sequence() = default;
    explicit Sequence(const std::string& text);
    explicit Sequence(std::string&& text);
    Sequence(const Sequence&) = default;
    Sequence& operator=(const Sequence&) = default;
    Sequence(Sequence&&) noexcept = default;
    Sequence& operator=(Sequence&&) noexcept = default;
    ~Sequence() = default;

    short at(unsigned index) const { return segment(index).BitNum; }
    short operator[](unsigned index) const { return at(index); }
    double getTime(unsigned index) const { return segment(index).Time; }
    SequenceData get(unsigned index) const { return segment(index); }
    CString getExType(unsigned index) const { return segment(index).ExType; }

    int GetNumBitSegments() const { return static_cast<int>(segments.size()); }
    short GetMaxBitPlaneNum() const;

    void push_back(const SequenceData& data) { segments.push_back(data); }
    void push_back(const short& bitNum);

    void setGlobal(unsigned index, bool flag);
    bool isGlobal(unsigned index) const;
    bool SeqEndsWithGlobal() const;
    int GetNumGlobalBitSegments() const;
    int GetNumNonTerminatingGlobalBitSegs() const;
    bool isForcedBit(unsigned index) const;
    double GetForcedBitTime(unsigned index) const;
    bool IsDisabled() const;
    bool isSplitHere(unsigned index) const;
    bool isSplitSequence() const;
    int GetNumberOfSplits() const;
    int GetFirstSplitIndex() const;

    std::string GetBitSegments() const;
    const std::string& GetSeqString() const { return seq_string; }
    void SetSeqString(const std::string& text) { seq_string = text; }

    bool operator==(const Sequence& other) const { return seq_string == other.seq_string; }

    friend std::ostream& operator<<(std::ostream& out, const Sequence& sequence);
    friend std::istream& operator>>(std::istream& in, Sequence& sequence);
    friend CArchive& operator<<(CArchive& ar, const Sequence& sequence);
    friend CArchive& operator>>(CArchive& ar, Sequence& sequence);

    template <class Archive> void serialize(Archive& ar, unsigned version);

    std::vector<SequenceData> segments;
    std::string seq_string;

protected:
    CString getType(unsigned index) const { return segment(index).BitType; }

private:
    const SequenceData& segment(unsigned index) const { return segments.at(index); }
    // The segments of the words of seq_string.
    void BuildSegments();
};

// Parses one segment word such as "G5(gc)" or "7[2.5]". The outputs are
// written only when the word is accepted.
bool GetBitSegInfoFromStr(const CString& token, short& bitNum, bool& isGlobal,
                          SequenceUtils::BitSegTimingConst& timing, double& forcedTime);

std::ostream& DoOutputLogging(std::ostream& out, const Sequence& sequence);

namespace SequenceUtils
{
// Helpers shared by the sequence classes and the sequence database.
std::string LeadingNumber(const std::string& text);
short ToShort(const std::string& digits); // decimal digits, clamped to 16 bits
std::string Trimmed(const std::string& text, const char* blanks = " \t\n\r");
std::string FormatStream(double value); // as a standard output stream writes it
// The word at or after `at` (empty at the end), with `at` moved past it: the
// runs between white space, as a stream reads words.
std::string_view NextWord(std::string_view text, std::size_t& at);
} // namespace SequenceUtils
