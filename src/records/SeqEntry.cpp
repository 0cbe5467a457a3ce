/*
 * Compares, queries, prints and parses sequence entries. The comparison operators give sets and
 * sorts their order, and a group of threshold queries judges each sub-sequence by the weight of
 * its highest bit plane, all through DoesSubSeqHaveAllBPsBelowThreshold. The stream operators are
 * a pair: what operator<< writes, operator>> reads back field by field, so a change to the layout
 * has to be made in both. DoOutputLogging writes a labelled listing for people, which operator>>
 * does not read.
 */
#include "records/SeqEntry.h"

#include "records/StreamLocaleGuard.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <istream>
#include <numeric>
#include <ostream>

namespace
{
// The test is strict: a weight of exactly 4.0 is not below the threshold.
constexpr double kNDThreshold = 4.0;

// Load times are compared in whole steps of 0.001, which keeps the ordering
// transitive where a plain tolerance would not be (floor rather than rounding,
// so that 1.0 and 1.0005 share a step).
double LoadTimeStep(double time)
{
    // The steps have hard edges: 1.0009 falls in step 1000 and 1.0011 in step 1001, though they
    // lie only 0.0002 apart.
    return std::floor(time * 1000.0);
}

// -1 when a comes first, 1 when b does, 0 when the rule does not separate them.
template <class T> int Ascending(const T& a, const T& b)
{
    // Uses nothing but operator<, so it also serves vectors, which compare element by element.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Keeps the bit numbers alone, so sequences that differ only in times or other segment data tie in
// operator<.
std::vector<std::vector<short>> BitNumbers(const std::vector<Sequence>& sequences)
{
    std::vector<std::vector<short>> lists;
    for (const Sequence& s : sequences)
    {
        std::vector<short> bits;
        for (const SequenceData& d : s.segments)
            bits.push_back(d.BitNum);
        lists.push_back(std::move(bits));
    }
    return lists;
}

// How many sequences a printer shows: the announced count, but never more
// than the entry holds. An SSI entry counts the pieces of its one sequence,
// and a legacy entry may announce a sequence whose text was empty.
int PrintedSequences(const SeqEntry& e)
{
    // With num_seqs 3 and two stored sequences this gives 2; a negative num_seqs gives 0.
    return std::clamp<int>(e.num_seqs, 0, static_cast<int>(e.sequences.size()));
}

// Stops at a line break, since an entry ends with its line and the next line belongs to another
// entry.
void SkipBlanks(std::istream& in)
{
    while (in && (in.peek() == ' ' || in.peek() == '\t'))
        in.get();
}
} // namespace

const SeqEntry& SeqEntry::GetInvalidSeqEntry()
{
    static const SeqEntry invalid;
    return invalid;
}

// Compares content only: id, comment, pig_opts and rank_first take no part. Two entries can
// therefore be equal here while operator< still orders them by id.
bool SeqEntry::operator==(const SeqEntry& o) const
{
    // The load time tolerance is not transitive: 1.0 equals 1.0006 and 1.0006 equals 1.0012, yet
    // 1.0 and 1.0012 differ. Bit weights must match exactly.
    return num_seqs == o.num_seqs && num_bps == o.num_bps && target_time == o.target_time &&
           std::fabs(load_time - o.load_time) < 0.001 && bitweights == o.bitweights && sequences == o.sequences &&
           is_neg_pulse_seq == o.is_neg_pulse_seq && rank == o.rank && pwm_gain == o.pwm_gain &&
           stm_step_thresh == o.stm_step_thresh && stm_min_change_in == o.stm_min_change_in &&
           stm_contrast_ratio == o.stm_contrast_ratio && stm_transit01 == o.stm_transit01 &&
           stm_transit11 == o.stm_transit11 && stm_max_change_in == o.stm_max_change_in &&
           stm_min_int_change_in == o.stm_min_int_change_in && stm_max_int_change_in == o.stm_max_int_change_in &&
           is_bdp == o.is_bdp && cmt_bad_codes == o.cmt_bad_codes && cmt_good_codes == o.cmt_good_codes &&
           last_bitseg_len == o.last_bitseg_len && bps_1_99 == o.bps_1_99 && is_1_99 == o.is_1_99;
}

// A chain of keys in which the first that separates the entries decides and a tie falls through to
// the next. Sets of entries rely on this being a strict weak ordering, so a key added here must be
// transitive too.
bool SeqEntry::operator<(const SeqEntry& o) const
{
    if (int c = Ascending(id, o.id))
        return c < 0;
    // Entries whose rank_first flags differ are ordered by the flag (clear
    // first): ranking one pair rank-first and another counts-first would let
    // three entries form a cycle, which sets of entries cannot hold.
    if (rank_first != o.rank_first)
        return !rank_first;
    // Both flags are equal from here on. When set, rank 1 with 8 sequences comes before rank 2
    // with 4; when clear, the counts decide first and rank is consulted only further down.
    if (rank_first)
        if (int c = Ascending(rank, o.rank))
            return c < 0;
    if (int c = Ascending(num_seqs, o.num_seqs))
        return c < 0;
    if (int c = Ascending(num_bps, o.num_bps))
        return c < 0;
    if (is_neg_pulse_seq != o.is_neg_pulse_seq)
        return is_neg_pulse_seq;
    if (!rank_first)
        if (int c = Ascending(rank, o.rank))
            return c < 0;
    if (int c = Ascending(target_time, o.target_time))
        return c < 0;
    if (int c = Ascending(LoadTimeStep(load_time), LoadTimeStep(o.load_time)))
        return c > 0; // the longer load time first
    // Weights compare from the lowest index, and a longer list beats its own prefix: {4, 8} comes
    // before {4, 2}, and {4, 2} before {4}.
    if (int c = Ascending(bitweights, o.bitweights))
        return c > 0; // the larger weights first
    // An entry without sequences comes before one with sequences; counting it
    // equivalent to every entry would make equivalence intransitive.
    return BitNumbers(sequences) < BitNumbers(o.sequences);
}

double SeqEntry::GetBitWeightSum() const
{
    return std::accumulate(bitweights.begin(), bitweights.end(), 0.0);
}

int SeqEntry::GetNumBitSegmentsForBitNum(int bitNum) const
{
    int count = 0;
    for (const Sequence& s : sequences)
        for (const SequenceData& d : s.segments)
            count += d.BitNum == bitNum ? 1 : 0;
    return count;
}

// Looks only at the weight of the highest bit plane used, which speaks for the lower planes as
// long as weights rise with the bit number. With weights {1, 2, 3.5, 8}, highest bit 2 and
// threshold 4, the answer is true because 3.5 < 4.
bool SeqEntry::DoesSubSeqHaveAllBPsBelowThreshold(unsigned index, double threshold) const
{
    if (index >= sequences.size())
        return false;
    const int highest = sequences[index].GetMaxBitPlaneNum();
    // Bit numbers come from the sequence and weights from the entry, so the index must be checked
    // before the lookup.
    if (highest < 0 || highest >= static_cast<int>(bitweights.size()))
        return false;
    return threshold > bitweights[static_cast<std::size_t>(highest)];
}

// Gives the highest qualifying bit number plus one, not a tally of distinct planes: qualifying
// sub-sequences with highest bits 0 and 2 give 3. The result is 0 when none qualifies.
int SeqEntry::GetNumBPsInSubSeqsBelowThreshold(double threshold)
{
    int count = 0;
    for (unsigned i = 0; i < sequences.size(); ++i)
        if (DoesSubSeqHaveAllBPsBelowThreshold(i, threshold))
            count = std::max(count, sequences[i].GetMaxBitPlaneNum() + 1);
    return count;
}

// Appends to the caller's list without clearing it; bits already there are not added again. Each
// bit's own weight is tested as well, because the sub-sequence test saw only the highest one.
void SeqEntry::GetAllNDBPs(std::vector<int>& out, double threshold)
{
    for (unsigned i = 0; i < sequences.size(); ++i)
    {
        if (!DoesSubSeqHaveAllBPsBelowThreshold(i, threshold))
            continue;
        for (const SequenceData& d : sequences[i].segments)
        {
            const int bit = d.BitNum;
            if (bit >= 0 && bit < static_cast<int>(bitweights.size()) &&
                threshold > bitweights[static_cast<std::size_t>(bit)] && !DoesExist(out, static_cast<short>(bit)))
                out.push_back(bit);
        }
    }
}

bool SeqEntry::DoesExist(std::vector<int>& list, short value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool SeqEntry::IsNDSeq() const
{
    return DoAnySubSeqsHaveAllBPsBelowThreshold(*this, kNDThreshold);
}

// Compares the first half with the second, position by position: with four kept sequences, 0 is
// matched with 2 and 1 with 3. Sub-sequences wholly below the threshold are dropped first, which
// shifts the pairing. Zero or one kept sequence counts as symmetrical.
bool SeqEntry::IsSeqSymmetrical() const
{
    std::vector<Sequence> kept;
    if (IsNDSeq())
    {
        for (unsigned i = 0; i < sequences.size(); ++i)
            if (!DoesSubSeqHaveAllBPsBelowThreshold(i, kNDThreshold))
                kept.push_back(sequences[i]);
    }
    else
        kept = sequences;
    const std::size_t half = kept.size() / 2;
    for (std::size_t d = 0; d < half; ++d)
        if (!(kept[d] == kept[d + half]))
            return false;
    return true;
}

bool SeqEntry::IsSplitSequence() const
{
    return std::any_of(sequences.begin(), sequences.end(), [](const Sequence& s) { return s.isSplitSequence(); });
}

int SeqEntry::GetTotalNumBitSegmentsInAllSubSeqs() const
{
    int total = 0;
    for (const Sequence& s : sequences)
    {
        // Segments are counted by the space after each: "7 6 5" becomes "7 6 5 " and counts 3. The
        // trim keeps outer blanks from adding to the count, and an empty text still counts 1.
        const std::string text = SequenceUtils::Trimmed(s.GetBitSegments(), " \t\n\r\v\f") + " ";
        total += static_cast<int>(std::count(text.begin(), text.end(), ' '));
    }
    return total;
}

// Matches any part of the type text, case-sensitively, so an empty argument matches every segment.
// Gives 0 when nothing matches.
double SeqEntry::GetBitTimeInfoByExType(std::string text) const
{
    double largest = 0.0;
    for (const Sequence& s : sequences)
        for (const SequenceData& d : s.segments)
            if (d.ExType.str().find(text) != std::string::npos)
                largest = std::max(largest, d.Time);
    return largest;
}

bool DoAnySubSeqsHaveAllBPsBelowThreshold(const SeqEntry& entry, double threshold)
{
    for (unsigned i = 0; i < entry.sequences.size(); ++i)
        if (entry.DoesSubSeqHaveAllBPsBelowThreshold(i, threshold))
            return true;
    return false;
}

std::ostream& DoOutputLogging(std::ostream& out, const SeqEntry& e)
{
    SequenceUtils::StreamLocaleGuard guard(out);
    out << "\nSeqEntry " << e.id << ":\n";
    out << "  #Seqs       = " << e.num_seqs << "\n";
    out << "  #BPs        = " << e.num_bps << "\n";
    out << "  Target Time = " << e.target_time << "\n";
    out << "  Load   Time = " << e.load_time << "\n";
    out << "  Bit Weights = ";
    for (double w : e.bitweights)
        out << w << ' ';
    out << "\n";
    for (int i = 0; i < PrintedSequences(e); ++i)
        out << "  Seq# " << std::setw(2) << i << ": " << e.sequences[static_cast<std::size_t>(i)].GetBitSegments()
            << "\n";
    if (!e.pig_opts.empty())
        out << "  PIG Options = " << e.pig_opts << "\n";
    out << "  Rank        = " << e.rank << "\n";
    out << "  Comment     = " << e.comment << "'\n";
    out << "  Negative Pulse = " << (e.is_neg_pulse_seq ? 1 : 0) << "'\n";
    const std::pair<const char*, double> values[] = {
        {"  PWM Gain = ", e.pwm_gain},
        {"  STM Step Threshold = ", e.stm_step_thresh},
        {"  STM Min Change In = ", e.stm_min_change_in},
        {"  STM Contrast Ratio = ", e.stm_contrast_ratio},
        {"  STM Transit01 = ", e.stm_transit01},
        {"  STM Transit11 = ", e.stm_transit11},
        {"  STM Max Change In = ", e.stm_max_change_in},
        {"  STM Min Int Change In = ", e.stm_min_int_change_in},
        {"  STM Max Int Change In = ", e.stm_max_int_change_in},
    };
    for (const auto& [label, value] : values)
        out << label << value << "'\n";
    out << "  BDP enable = " << e.is_bdp << "'\n";
    out << "  CMT Bad Codes = " << "'\n";
    for (const CString& code : e.cmt_bad_codes)
        out << code.str() << "'\n";
    out << "  CMT Good Codes = " << "'\n";
    for (const CString& code : e.cmt_good_codes)
        out << code.str() << "'\n";
    out << "Last BitSegment Length = " << e.last_bitseg_len << "\n";
    return out;
}

// Writes no line break. The caller has to end the line, because the reader takes everything up to
// it as the comment.
std::ostream& operator<<(std::ostream& out, const SeqEntry& e)
{
    SequenceUtils::StreamLocaleGuard guard(out);
    // The count announces exactly the sequences that follow, or the reader
    // would take what comes after them for a sequence.
    const int printed = PrintedSequences(e);
    // With num_seqs 3 and two stored, 2 is announced. A negative count is written unchanged, and
    // the reader then takes no sequences.
    const int announced = e.num_seqs > printed ? printed : e.num_seqs;
    out << e.id << ' ' << announced << ' ' << e.num_bps << ' ' << e.target_time << ' ';
    // The -1 tells the reader that a separate load time follows; any other value there is itself
    // the load time.
    out << -1 << ' ' << e.load_time << ' ';
    // The reader takes num_bps weights, so bitweights must hold exactly that many for the fields
    // after them to line up.
    for (double w : e.bitweights)
        out << w << ' ';
    for (int i = 0; i < printed; ++i)
        out << e.sequences[static_cast<std::size_t>(i)];
    if (!e.pig_opts.empty())
        out << '"' << e.pig_opts << '"' << ' ';
    out << '\x1D' << e.rank << ' ' << '\x1D' << (e.is_neg_pulse_seq ? 1 : 0) << ' ';
    out << e.comment;
    return out;
}

// Fields the text does not carry, such as pwm_gain or rank_first, keep the values they had in the
// entry passed in. After a failed read the entry may be partly overwritten.
std::istream& operator>>(std::istream& in, SeqEntry& e)
{
    SequenceUtils::StreamLocaleGuard guard(in);
    std::int16_t marker = 0;
    in >> e.id >> e.num_seqs >> e.num_bps >> e.target_time >> marker;
    if (!in)
        return in;
    // In the older form the marker is the load time: 250 means a load time of 250, with the
    // weights next.
    if (marker == -1)
        in >> e.load_time;
    else
        e.load_time = marker;
    e.bitweights.clear();
    for (int i = 0; i < e.num_bps && in; ++i)
    {
        double weight = 0.0;
        if (in >> weight)
            e.bitweights.push_back(weight);
    }
    e.sequences.clear();
    for (int i = 0; i < e.num_seqs && in; ++i)
    {
        Sequence sequence;
        if (in >> sequence)
            e.sequences.push_back(sequence);
    }
    if (!in)
        return in;

    SkipBlanks(in);
    e.pig_opts.clear();
    if (in.peek() == '"')
    {
        in.get();
        // Consumes the closing quote too, so options cannot themselves contain a double quote.
        std::getline(in, e.pig_opts, '"');
    }
    SkipBlanks(in);
    // The marked tail is optional. Resetting first keeps a reused entry from carrying over its old
    // rank and flag.
    e.rank = 0.0;
    e.is_neg_pulse_seq = false;
    if (in.peek() == '\x1D')
    {
        in.get();
        in >> e.rank;
        SkipBlanks(in);
        if (in.peek() == '\x1D')
        {
            in.get();
            int flag = 0;
            in >> flag;
            e.is_neg_pulse_seq = flag != 0;
        }
    }
    if (in.fail())
        return in;

    std::string comment;
    std::getline(in, comment);
    // Reading nothing at the end sets the fail bit although the entry is complete. Keeping only
    // the end bit reports this entry as read and lets the next read fail.
    if (in.fail() && in.eof() && comment.empty())
        in.clear(std::ios::eofbit); // the last entry of a text without a final newline
    // Drops the blank the writer puts before the comment, and with it any leading blanks of the
    // comment itself.
    const std::size_t start = comment.find_first_not_of(" \t\n\r\v\f");
    comment = start == std::string::npos ? std::string() : comment.substr(start);
    // Removes the carriage return left by a CRLF line ending, along with anything after the last
    // one.
    const std::size_t cr = comment.rfind('\r');
    if (cr != std::string::npos)
        comment.erase(cr);
    e.comment = comment;
    return in;
}
