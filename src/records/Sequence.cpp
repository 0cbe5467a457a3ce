#include "records/Sequence.h"

#include "persist/archive/CArchive.h"
#include "platform/Numbers.h"
#include "records/StreamLocaleGuard.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>

using SequenceUtils::BitSegTimingConst;

namespace SequenceUtils
{
std::string LeadingNumber(const std::string& text)
{
    std::size_t end = 0;
    bool dot = false;
    for (; end < text.size(); ++end)
    {
        const char c = text[end];
        if (zyn::IsDigit(c))
            continue;
        if (c == '.' && !dot)
        {
            dot = true;
            continue;
        }
        break;
    }
    return text.substr(0, end);
}

short ToShort(const std::string& digits)
{
    // Long digit runs saturate instead of overflowing.
    long value = 0;
    for (char c : digits)
    {
        if (!zyn::IsDigit(c))
            break;
        value = std::min<long>(value * 10 + (c - '0'), std::numeric_limits<short>::max());
    }
    return static_cast<short>(value);
}

std::string Trimmed(const std::string& text, const char* blanks)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string_view NextWord(std::string_view text, std::size_t& at)
{
    while (at < text.size() && zyn::IsSpace(text[at]))
        ++at;
    const std::size_t start = at;
    while (at < text.size() && !zyn::IsSpace(text[at]))
        ++at;
    return text.substr(start, at - start);
}

std::string FormatStream(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

CString BitSegTimingConst::GetString() const
{
    static const char* const kTexts[] = {"", "n", "g", "gc", "gcp", "s", "fc", "", "split"};
    if (type == TypeNone)
        return CString();
    std::string base;
    if (type == TypeTime)
        base = zyn::FormatFixed(time, 6);
    else if (type > TypeNone && type <= TypeSplit)
        base = kTexts[type];
    std::string text;
    if (time_multiplier != 1.0)
    {
        // The whole part as an int, clamped rather than overflowing.
        const double whole = std::trunc(time_multiplier);
        const double clamped = std::isnan(whole) ? 0.0
                                                 : std::clamp(whole, double(std::numeric_limits<std::int32_t>::min()),
                                                              double(std::numeric_limits<std::int32_t>::max()));
        text = zyn::FormatInt(static_cast<std::int32_t>(clamped));
    }
    text += base;
    if (is_const_exact)
        text += '-';
    return CString(text);
}
} // namespace SequenceUtils

namespace
{
bool AllDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return zyn::IsDigit(c); });
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

long Position(const std::string& text, char c)
{
    const std::size_t at = text.find(c);
    return at == std::string::npos ? -1 : static_cast<long>(at);
}

bool PairWellFormed(long open, long close)
{
    if (open == -1 && close == -1)
        return true;
    return open != -1 && close != -1 && close > open;
}

// The part of a segment type that holds its timing: what follows the first
// '&', or the whole text.
std::string TimingPart(const std::string& type)
{
    const std::size_t amp = type.find('&');
    return amp == std::string::npos ? type : type.substr(amp + 1);
}

void CheckStream(std::istream& in, bool& ok)
{
    ok = ok && static_cast<bool>(in);
}
} // namespace

bool GetBitSegInfoFromStr(const CString& token, short& bitNum, bool& isGlobal, BitSegTimingConst& timing,
                          double& forcedTime)
{
    const std::string word = token.str();
    short bit = 0;
    bool global = false;
    BitSegTimingConst parsed;
    double forced = 0.0;

    if (AllDigits(word))
    {
        bitNum = SequenceUtils::ToShort(word);
        isGlobal = false;
        timing = parsed;
        forcedTime = 0.0;
        return true;
    }

    const long open = Position(word, '('), close = Position(word, ')');
    const long openB = Position(word, '['), closeB = Position(word, ']');
    if (!PairWellFormed(open, close) || !PairWellFormed(openB, closeB))
        return false;
    const bool paren = open != -1, bracket = openB != -1;
    if (paren && bracket && openB < close && open < closeB)
        return false;

    if (paren)
    {
        const std::string inner = SequenceUtils::Trimmed(word.substr(open + 1, close - open - 1), " \t");
        const std::string number = SequenceUtils::LeadingNumber(inner);
        std::string rest = inner.substr(number.size());
        rest.erase(0, std::min(rest.size(), rest.find_first_not_of(" \t")));
        bool exact = false;
        if (!rest.empty() && rest.back() == '-')
        {
            exact = true;
            while (!rest.empty() && rest.back() == '-')
                rest.pop_back();
        }
        if (rest.empty() && !number.empty())
        {
            parsed.type = BitSegTimingConst::TypeTime;
            parsed.time = zyn::AtoF(number.c_str());
            parsed.is_const_exact = exact;
        }
        else if (rest.empty())
            return false;
        else if (!number.empty() && !exact)
            return false;
        else
        {
            // A number in front of letters is accepted only with the '-'
            // suffix and is then dropped.
            parsed.is_const_exact = exact;
            const std::string kind = Lower(rest);
            if (kind == "gcp")
                parsed.type = BitSegTimingConst::TypeGCP;
            else if (kind == "gc")
                parsed.type = BitSegTimingConst::TypeGC;
            else if (kind == "g")
                parsed.type = BitSegTimingConst::TypeG;
            else if (kind == "fc")
                parsed.type = BitSegTimingConst::TypeFC;
            else if (kind == "s")
                parsed.type = BitSegTimingConst::TypeS;
            else if (kind == "n" || kind == "split")
            {
                if (exact)
                    return false;
                parsed.type = kind == "n" ? BitSegTimingConst::TypeN : BitSegTimingConst::TypeSplit;
            }
        }
    }

    if (bracket)
    {
        const std::string inner = SequenceUtils::Trimmed(word.substr(openB + 1, closeB - openB - 1), " \t");
        if (SequenceUtils::LeadingNumber(inner) != inner)
            return false;
        forced = inner.empty() ? 0.0 : zyn::AtoF(inner.c_str());
    }

    long cut = static_cast<long>(word.size());
    if (paren)
        cut = std::min(cut, open);
    if (bracket)
        cut = std::min(cut, openB);
    const std::string prefix = word.substr(0, static_cast<std::size_t>(cut));
    if (AllDigits(prefix))
    {
        // An exact time needs a global segment.
        if (parsed.type == BitSegTimingConst::TypeTime && parsed.is_const_exact)
            return false;
        bit = SequenceUtils::ToShort(prefix);
    }
    else
    {
        if (bracket)
            return false;
        // Only the letters and the digits count: "G-5", "G.5" and "G&5" are
        // the global bit 5, "G5.5" the global bit 55.
        std::string letters, digits;
        for (char c : prefix)
        {
            if (zyn::IsDigit(c))
                digits += c;
            else if (zyn::IsAlpha(c))
                letters += c;
        }
        if (letters != "g" && letters != "G")
            return false;
        global = true;
        bit = SequenceUtils::ToShort(digits);
    }

    bitNum = bit;
    isGlobal = global;
    timing = parsed;
    forcedTime = forced;
    return true;
}

Sequence::Sequence(const std::string& text) : seq_string(text)
{
    BuildSegments();
}

Sequence::Sequence(std::string&& text) : seq_string(std::move(text))
{
    BuildSegments();
}

void Sequence::BuildSegments()
{
    // The words are the runs between white space, as a stream reads them;
    // taken in place, as sequence databases build many sequences.
    const std::string_view text = seq_string;
    std::size_t count = 0;
    for (std::size_t at = 0; !SequenceUtils::NextWord(text, at).empty();)
        ++count;
    segments.reserve(count);
    for (std::size_t at = 0;;)
    {
        const std::string_view word = SequenceUtils::NextWord(text, at);
        if (word.empty())
            break;
        short bit = 0;
        bool global = false;
        BitSegTimingConst timing;
        double forced = 0.0;
        if (!GetBitSegInfoFromStr(CString(word), bit, global, timing, forced))
            continue;
        SequenceData data;
        data.BitNum = bit;
        data.Time = timing.time;
        if (forced > 0.0)
        {
            data.ExType = "non_reset_zone";
            data.Time = forced;
        }
        else if (timing.type == BitSegTimingConst::TypeTime && timing.is_const_exact)
            data.ExType = "exact_time";
        const CString timingText = timing.GetString();
        if (!timingText.IsEmpty())
            data.BitType = global ? CString("G&") + timingText : timingText;
        else if (global)
            data.BitType = "G";
        segments.push_back(std::move(data));
    }
}

short Sequence::GetMaxBitPlaneNum() const
{
    short highest = -1;
    for (const SequenceData& s : segments)
        highest = std::max(highest, s.BitNum);
    return highest;
}

void Sequence::push_back(const short& bitNum)
{
    SequenceData data;
    data.BitNum = bitNum;
    segments.push_back(data);
}

void Sequence::setGlobal(unsigned index, bool flag)
{
    SequenceData& data = segments.at(index);
    if (flag)
        data.BitType = "G";
}

bool Sequence::isGlobal(unsigned index) const
{
    const std::string& type = segment(index).BitType.str();
    const std::size_t amp = type.find('&');
    const std::string head = amp == std::string::npos ? type : type.substr(0, amp);
    return head == "G" || head == "g";
}

bool Sequence::SeqEndsWithGlobal() const
{
    return !segments.empty() && isGlobal(static_cast<unsigned>(segments.size() - 1));
}

int Sequence::GetNumGlobalBitSegments() const
{
    int count = 0;
    for (unsigned i = 0; i < segments.size(); ++i)
        count += isGlobal(i) ? 1 : 0;
    return count;
}

int Sequence::GetNumNonTerminatingGlobalBitSegs() const
{
    int count = 0;
    for (unsigned i = 0; i + 1 < segments.size(); ++i)
        count += isGlobal(i) ? 1 : 0;
    return count;
}

bool Sequence::isForcedBit(unsigned index) const
{
    const std::string part = TimingPart(segment(index).BitType.str());
    return std::any_of(part.begin(), part.end(), [](char c) { return zyn::IsDigit(c) || c == '.'; });
}

double Sequence::GetForcedBitTime(unsigned index) const
{
    return zyn::AtoF(TimingPart(segment(index).BitType.str()).c_str());
}

bool Sequence::IsDisabled() const
{
    return isForcedBit(0) && GetForcedBitTime(0) == 0.0;
}

bool Sequence::isSplitHere(unsigned index) const
{
    if (index >= segments.size())
        return false;
    return Lower(segments[index].BitType.str()).find("split") != std::string::npos;
}

bool Sequence::isSplitSequence() const
{
    return GetNumberOfSplits() > 0;
}

int Sequence::GetNumberOfSplits() const
{
    int count = 0;
    for (unsigned i = 0; i < segments.size(); ++i)
        count += isSplitHere(i) ? 1 : 0;
    return count;
}

int Sequence::GetFirstSplitIndex() const
{
    for (unsigned i = 0; i < segments.size(); ++i)
        if (isSplitHere(i))
            return static_cast<int>(i);
    return -1;
}

std::string Sequence::GetBitSegments() const
{
    std::string text;
    for (unsigned i = 0; i < segments.size(); ++i)
    {
        const SequenceData& data = segments[i];
        const std::string s = SequenceUtils::Trimmed(data.BitType.str(), " \t\n\r");
        const std::string x = Lower(data.ExType.str());
        const bool g = isGlobal(i);
        const std::string head = (g ? " G" : " ") + zyn::FormatInt(data.BitNum);
        std::string number, rest;
        const std::size_t amp = s.find('&');
        if (amp != std::string::npos)
        {
            rest = s.substr(amp + 1);
            number = SequenceUtils::LeadingNumber(rest);
            rest.erase(0, number.size());
            rest.erase(0, std::min(rest.size(), rest.find_first_not_of(" \t")));
        }
        else if (Lower(s) != "g" && Lower(s) != "na")
            rest = s;
        if (x == "exact_time" && g)
            text += head + "(" + zyn::FormatGeneral(data.Time, 6) + "-)";
        else if (x == "non_reset_zone" && !g)
            text += head + "[" + zyn::FormatGeneral(data.Time, 6) + "]";
        else if (!number.empty())
            text += head + "(" + zyn::FormatFixed(zyn::AtoF(number.c_str()), 3) + rest + ")";
        else if (!rest.empty())
            text += head + "(" + rest + ")";
        else
            text += head;
    }
    if (!text.empty())
        text.erase(0, 1);
    return text;
}

std::ostream& DoOutputLogging(std::ostream& out, const Sequence& sequence)
{
    return out << sequence.GetBitSegments() << "\n";
}

std::ostream& operator<<(std::ostream& out, const Sequence& sequence)
{
    SequenceUtils::StreamLocaleGuard guard(out);
    out << static_cast<short>(sequence.segments.size() + 2000) << ' ' << 2000 << ' ';
    for (const SequenceData& data : sequence.segments)
        out << data.BitNum << ' ' << data.BitType.str() << ' ' << data.ExType.str() << ' ' << data.Time << ' ';
    return out;
}

std::istream& operator>>(std::istream& in, Sequence& sequence)
{
    SequenceUtils::StreamLocaleGuard guard(in);
    bool ok = true;
    short first = 0;
    in >> first;
    CheckStream(in, ok);
    if (!ok)
        return in;

    // Reads `count` segments, with or without the extended type and time;
    // a failed stream ends the reading early.
    auto readSegments = [&](int count, bool full) {
        for (int i = 0; i < count && ok; ++i)
        {
            SequenceData data;
            std::string type;
            in >> data.BitNum >> type;
            if (full)
            {
                std::string ex;
                in >> ex >> data.Time;
                data.ExType = CString(ex);
            }
            CheckStream(in, ok);
            if (!ok)
                break;
            data.BitType = CString(type);
            sequence.segments.push_back(data);
        }
    };

    if (first > 100)
    {
        short second = 0;
        in >> second;
        CheckStream(in, ok);
        if (!ok || second < 100)
            return in;
        // The current form counts from 2000 and marks itself with a second
        // 2000: "2000 2000" is a sequence without segments, not 1900 of the
        // older form, which counts from 100.
        if (first > 2000 || (first == 2000 && second >= 2000))
            readSegments(first - 2000, second >= 2000);
        else
            readSegments(first - 100, false);
    }
    else
    {
        // The oldest form counts numbers, not segments.
        int consumed = 0;
        while (consumed < first && ok)
        {
            int value = 0;
            in >> value;
            CheckStream(in, ok);
            if (!ok)
                break;
            ++consumed;
            SequenceData data;
            if (value < 100)
                data.BitNum = static_cast<short>(value);
            else if (value < 4096)
            {
                data.BitNum = static_cast<short>(value - 100);
                data.BitType = "G";
            }
            else if (value < 6000)
            {
                const bool global = value >= 4196;
                data.BitNum = static_cast<short>(value - (global ? 4196 : 4096));
                int x = 0, y = 0;
                in >> x >> y;
                CheckStream(in, ok);
                if (!ok)
                    break;
                consumed += 2;
                const std::string pair = zyn::FormatInt(static_cast<short>(x - 6000)) + "." +
                                         zyn::FormatInt(static_cast<short>(y - 6000));
                data.BitType = CString(global ? "G&" + pair : pair);
            }
            else
                data.BitNum = static_cast<short>(value - 6000);
            sequence.segments.push_back(data);
        }
    }
    return in;
}

CArchive& operator<<(CArchive& ar, const SequenceData& data)
{
    ar << data.BitNum << data.BitType << data.ExType << data.Time;
    return ar;
}

CArchive& operator>>(CArchive& ar, SequenceData& data)
{
    ar >> data.BitNum >> data.BitType >> data.ExType >> data.Time;
    return ar;
}

CArchive& operator<<(CArchive& ar, const Sequence& sequence)
{
    ar << static_cast<std::uint32_t>(sequence.segments.size() + 2000);
    for (const SequenceData& data : sequence.segments)
        ar << data;
    return ar;
}

CArchive& operator>>(CArchive& ar, Sequence& sequence)
{
    std::uint32_t count = 0;
    ar >> count;
    // The count of the current form starts at 2000, so 2000 is a sequence
    // without segments (as written), not 1900 of the older form.
    if (count >= 2000)
    {
        for (std::uint32_t i = 0; i < count - 2000; ++i)
        {
            SequenceData data;
            ar >> data;
            sequence.segments.push_back(data);
        }
    }
    else if (count > 100)
    {
        for (std::uint32_t i = 0; i < count - 100; ++i)
        {
            SequenceData data;
            ar >> data.BitNum >> data.BitType;
            sequence.segments.push_back(data);
        }
    }
    else
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::int16_t value = 0;
            ar >> value;
            SequenceData data;
            if (value >= 100 && value <= 4095)
            {
                data.BitNum = static_cast<std::int16_t>(value - 100);
                data.BitType = "G";
            }
            else
                data.BitNum = value;
            sequence.segments.push_back(data);
        }
    }
    return ar;
}
