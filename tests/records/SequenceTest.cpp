/*
 * Checks how sequence text becomes bit segments and how those segments survive each stored form.
 * The first tests feed single words to the parser and compare its outputs; later ones build whole
 * sequences from text or from raw segments, then query, print, write and reload them. Results are
 * compared as tuples of segment fields, because Sequence's own equality looks only at its text. In
 * the stream and binary forms the leading number tells both how many items follow and which layout
 * they use, so the tests cover its bands and the values at their edges.
 */
#include "persist/archive/CArchive.h"
#include "records/Sequence.h"
#include "records/SequenceSerialization.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using SequenceUtils::BitSegTimingConst;

namespace
{
using Seg = std::tuple<short, std::string, std::string, double>;

// Flattens the four stored fields into tuples, so that a comparison covers the segments themselves
// and a failure can show which field differs.
std::vector<Seg> Segments(const Sequence& s)
{
    std::vector<Seg> out;
    for (const SequenceData& d : s.segments)
        out.emplace_back(d.BitNum, d.BitType.str(), d.ExType.str(), d.Time);
    return out;
}

// Sets the fields directly instead of parsing a word, so a test can store type strings of its own
// choosing, such as "Gx&gc" or "na".
SequenceData Segment(short bit, const char* type, const char* ex = "NA", double time = 0.0)
{
    SequenceData d;
    d.BitNum = bit;
    d.BitType = type;
    d.ExType = ex;
    d.Time = time;
    return d;
}

Sequence Of(std::initializer_list<SequenceData> segments)
{
    Sequence s;
    for (const SequenceData& d : segments)
        s.push_back(d);
    return s;
}
} // namespace

TEST(BitSegmentWordTest, WordsAreAcceptedOrRefusedAsTheGrammarSays)
{
    struct Case
    {
        const char* word;
        bool accepted;
        short bit = 0;
        bool global = false;
        BitSegTimingConst::Type type = BitSegTimingConst::TypeNone;
        bool exact = false;
        double time = 0.0;
        double forced = 0.0;
    };
    // The digits around the letter join up, so "1G2(gc)" is plane 12. An exact time, marked by the
    // trailing dash, needs a global segment, while a forced time in square brackets is refused on
    // one. A leading factor needs the dash: "(2gc-)" is read and "(2gc)" is not. An unknown name
    // such as "(xyz)" is accepted without a timing type.
    const Case cases[] = {
        {"7", true, 7},
        {"", true, 0},
        {"99999999999", true, 32767}, // long digit runs saturate
        {"(2gc)", false},
        {"(2gc-)", true, 0, false, BitSegTimingConst::TypeGC, true},
        {"(n-)", false},
        {"(split-)", false},
        {"(split)", true, 0, false, BitSegTimingConst::TypeSplit},
        {"(N)", true, 0, false, BitSegTimingConst::TypeN},
        {"(xyz)", true, 0, false, BitSegTimingConst::TypeNone},
        {"5(12.5-)", false}, // an exact time needs a global segment
        {"G5(12.5-)", true, 5, true, BitSegTimingConst::TypeTime, true, 12.5},
        {"5(12.5)", true, 5, false, BitSegTimingConst::TypeTime, false, 12.5},
        {"G5[3]", false},
        {"5[3]", true, 5, false, BitSegTimingConst::TypeNone, false, 0.0, 3.0},
        {"5[]", true, 5, false, BitSegTimingConst::TypeNone, false, 0.0, 0.0},
        {"5[a]", false},
        {"(gc)", true, 0, false, BitSegTimingConst::TypeGC},
        {"1G2(gc)", true, 12, true, BitSegTimingConst::TypeGC},
        {"G", true, 0, true},
        {"GG5", false},
        {"X5", false},
        {"5(gc", false},
        {"5)gc(", false},
        {"5]3[", false},
        {"5(g[c)]", false}, // the two groups overlap
        {"5[2](gcp)", true, 5, false, BitSegTimingConst::TypeGCP, false, 0.0, 2.0},
        {"( )", false},
        {"(-)", false},
        {"G3( fc )", true, 3, true, BitSegTimingConst::TypeFC},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        // The outputs start with values that betray a missing write: no accepted row expects -5,
        // TypeS or a forced time of -2.0.
        short bit = -5;
        bool global = true;
        BitSegTimingConst timing(BitSegTimingConst::TypeS, 9.0, 3.0, true);
        double forced = -2.0;
        // A wrong verdict ends the test, since the outputs checked below mean something only when
        // it is right.
        ASSERT_EQ(GetBitSegInfoFromStr(CString(c.word), bit, global, timing, forced), c.accepted);
        if (!c.accepted)
        {
            // A refused word leaves every output as it was.
            EXPECT_EQ(bit, -5);
            EXPECT_TRUE(global);
            EXPECT_EQ(timing.GetType(), BitSegTimingConst::TypeS);
            EXPECT_EQ(forced, -2.0);
            continue;
        }
        EXPECT_EQ(bit, c.bit);
        EXPECT_EQ(global, c.global);
        EXPECT_EQ(timing.GetType(), c.type);
        EXPECT_EQ(timing.GetIsConstExact(), c.exact);
        // Even "(2gc-)" is expected to give a multiplier of 1.0, so the 2 is not reported there;
        // the 3.0 set above must still be replaced.
        EXPECT_EQ(timing.GetTimeMultiplier(), 1.0);
        EXPECT_EQ(timing.GetTime(), c.time);
        EXPECT_EQ(forced, c.forced);
    }
}

// A global word is read by its letters and digits only: the letters must be
// one "g" or "G", the digits, taken in order, are the bit number, and any
// other character in between is passed over. "G-5" and "G5.5" were refused.
TEST(BitSegmentWordTest, GlobalWordsAreReadByTheirLettersAndDigits)
{
    struct Case
    {
        const char* word;
        bool accepted;
        short bit = 0;
        bool global = false;
        const char* segment = ""; // the word as a sequence prints it back
    };
    // Digits inside brackets do not join the plane number: "G-9(12.5-)" is plane 9 with time 12.5,
    // while "G5.5" is plane 55. Without the letter a stray character is not skipped, so "5.5" and
    // "-5" are refused.
    const Case cases[] = {
        // other characters between the letter and the digits
        {"G-5", true, 5, true, "G5"},
        {"G.5", true, 5, true, "G5"},
        {"G5.5", true, 55, true, "G55"},
        {"g22.5", true, 225, true, "G225"},
        {"G&5", true, 5, true, "G5"},
        {"-G5", true, 5, true, "G5"},
        {"G_1-2", true, 12, true, "G12"},
        {"G.5(gc)", true, 5, true, "G5(gc)"},
        {"G-9(12.5-)", true, 9, true, "G9(12.5-)"},
        {"G.", true, 0, true, "G0"},
        {"G99999.9", true, 32767, true, "G32767"}, // the digit run still saturates
        // the letters must be exactly one g
        {"Gx5", false},
        {"x-5", false},
        {"GG.5", false},
        {"5.5", false},
        {"-5", false},
        {"G.5[3]", false}, // a forced time is no global mark
        // words that were read so before
        {"G", true, 0, true, "G0"},
        {"g7", true, 7, true, "G7"},
        {"G5", true, 5, true, "G5"},
        {"1G2", true, 12, true, "G12"},
        {"G5(gc)", true, 5, true, "G5(gc)"},
        {"G9(12.5-)", true, 9, true, "G9(12.5-)"},
        {"3", true, 3, false, "3"},
        {"7[2.5]", true, 7, false, "7[2.5]"},
        {"5(gc)", true, 5, false, "5(gc)"},
        {"GG5", false},
        {"X5", false},
    };
    std::string text, printed;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        short bit = -5;
        // Starts as the opposite of the expected flag, so an accepted word that leaves it
        // unwritten fails below.
        bool global = !c.global;
        BitSegTimingConst timing;
        double forced = 0.0;
        ASSERT_EQ(GetBitSegInfoFromStr(CString(c.word), bit, global, timing, forced), c.accepted);
        // Alone in a sequence: the segment, or nothing for a refused word.
        const Sequence alone(c.word);
        EXPECT_EQ(alone.GetBitSegments(), c.segment);
        text += std::string(c.word) + " ";
        if (!c.accepted)
        {
            EXPECT_EQ(bit, -5);
            EXPECT_EQ(alone.GetNumBitSegments(), 0);
            continue;
        }
        EXPECT_EQ(bit, c.bit);
        EXPECT_EQ(global, c.global);
        ASSERT_EQ(alone.GetNumBitSegments(), 1);
        EXPECT_EQ(alone.at(0), c.bit);
        EXPECT_EQ(alone.isGlobal(0), c.global);
        // Collects the expected segments with single blanks between them and none at the end, the
        // way a sequence prints them.
        printed += printed.empty() ? c.segment : std::string(" ") + c.segment;
    }
    // All of them in one text: the refused words drop out, the others keep
    // their order.
    EXPECT_EQ(Sequence(text).GetBitSegments(), printed);
    EXPECT_EQ(Segments(Sequence("G.5 3(s)")), (std::vector<Seg>{{5, "G", "NA", 0.0}, {3, "s", "NA", 0.0}}));
    EXPECT_EQ(Sequence("G.5 3(s)").GetBitSegments(), "G5 3(s)");
}

TEST(BitSegmentWordTest, TimingTexts)
{
    // The arguments are type, time, multiplier and exact mark. A named type prints its multiplier
    // and a dash when exact; a time prints six decimals, and no type prints nothing whatever the
    // other values are.
    EXPECT_EQ(BitSegTimingConst(BitSegTimingConst::TypeGC, 0.0, 2.0, true).GetString(), "2gc-");
    EXPECT_EQ(BitSegTimingConst(BitSegTimingConst::TypeTime, 12.5, 1.0, false).GetString(), "12.500000");
    EXPECT_EQ(BitSegTimingConst(BitSegTimingConst::TypeNone, 3.0, 2.0, true).GetString(), "");
    // The multiplier is cut to a whole number, not rounded, so 2.7 prints as 2; the next line
    // shows that a huge one stops at the largest 32-bit int.
    EXPECT_EQ(BitSegTimingConst(BitSegTimingConst::TypeSplit, 0.0, 2.7, false).GetString(), "2split");
    EXPECT_EQ(BitSegTimingConst(BitSegTimingConst::TypeS, 0.0, 1e30, false).GetString(), "2147483647s");
    const BitSegTimingConst def;
    EXPECT_EQ(def.GetType(), BitSegTimingConst::TypeNone);
    EXPECT_EQ(def.GetTimeMultiplier(), 1.0);
}

TEST(SequenceTest, TextBuildsSegmentsAndPrintsBackTheSameText)
{
    const std::string text = "3 G5(gc) 7[2.5] G9(12.5-)";
    const Sequence s(text);
    // A global timing is stored behind "G&". A forced time leaves the type at "NA" and goes into
    // the other two fields, while an exact time appears twice: as six-decimal text in the type and
    // as a number in Time.
    EXPECT_EQ(Segments(s), (std::vector<Seg>{{3, "NA", "NA", 0.0},
                                             {5, "G&gc", "NA", 0.0},
                                             {7, "NA", "non_reset_zone", 2.5},
                                             {9, "G&12.500000-", "exact_time", 12.5}}));
    EXPECT_EQ(s.GetSeqString(), text);
    // This text is rebuilt from the segments, while the string above is the one passed in. They
    // agree only because the input already has the printed layout.
    EXPECT_EQ(s.GetBitSegments(), text);

    // Refused words are dropped silently.
    EXPECT_EQ(Segments(Sequence("1 5(12.5-) 2")), (std::vector<Seg>{{1, "NA", "NA", 0.0}, {2, "NA", "NA", 0.0}}));

    // Words are split at any run of white space; the text is kept as given.
    const std::string spaced = "\t3  G5(gc)\r\n7[2.5]\v\f ";
    EXPECT_EQ(Segments(Sequence(spaced)), (std::vector<Seg>{{3, "NA", "NA", 0.0},
                                                            {5, "G&gc", "NA", 0.0},
                                                            {7, "NA", "non_reset_zone", 2.5}}));
    // Tabs, line breaks and double blanks stay in the kept text even though they only separate
    // words for the parser.
    EXPECT_EQ(Sequence(spaced).GetSeqString(), spaced);
    EXPECT_TRUE(Segments(Sequence(" \t ")).empty());
}

TEST(SequenceTest, BitSegmentTextOfStoredTypes)
{
    const Sequence s = Of({Segment(4, "G&2.5gc"), Segment(6, "12.5"), Segment(8, "gc"), Segment(1, "g"),
                           Segment(2, "G&gcp"), Segment(3, "na")});
    // Printing normalises the stored types: a factor gets three decimals, "g" becomes the G
    // prefix, and "na" prints nothing, like "NA".
    EXPECT_EQ(s.GetBitSegments(), "G4(2.500gc) 6(12.5) 8(gc) G1 G2(gcp) 3");
    EXPECT_EQ(Sequence().GetBitSegments(), "");
}

TEST(SequenceTest, SegmentQueries)
{
    const Sequence s = Of({Segment(0, "G"), Segment(1, "g&gc"), Segment(2, "Gx&gc"), Segment(3, "G&12.5-"),
                           Segment(4, "7.25"), Segment(5, "Split"), Segment(6, "G")});
    EXPECT_TRUE(s.isGlobal(0));
    EXPECT_TRUE(s.isGlobal(1));
    // The part before "&" must be the single letter g in either case, so "Gx&gc" is not global.
    EXPECT_FALSE(s.isGlobal(2));
    EXPECT_TRUE(s.isGlobal(3));
    EXPECT_FALSE(s.isGlobal(4));
    EXPECT_EQ(s.GetNumGlobalBitSegments(), 4);
    // Segments 0, 1, 3 and 6 are global; the last one ends the sequence and is left out, which
    // gives 3.
    EXPECT_EQ(s.GetNumNonTerminatingGlobalBitSegs(), 3);
    EXPECT_TRUE(s.SeqEndsWithGlobal());
    EXPECT_FALSE(s.isForcedBit(1));
    // A number in the type makes a bit forced, with or without the global prefix, whereas "g&gc"
    // names a type and has a forced time of 0.
    EXPECT_TRUE(s.isForcedBit(3));
    EXPECT_DOUBLE_EQ(s.GetForcedBitTime(3), 12.5);
    EXPECT_TRUE(s.isForcedBit(4));
    EXPECT_DOUBLE_EQ(s.GetForcedBitTime(4), 7.25);
    EXPECT_EQ(s.GetForcedBitTime(1), 0.0);
    EXPECT_TRUE(s.isSplitHere(5));
    // An index past the end is simply not a split here, unlike at, getTime, get and isGlobal,
    // which throw.
    EXPECT_FALSE(s.isSplitHere(99));
    EXPECT_TRUE(s.isSplitSequence());
    EXPECT_EQ(s.GetNumberOfSplits(), 1);
    EXPECT_EQ(s.GetFirstSplitIndex(), 5);
    EXPECT_EQ(s.GetMaxBitPlaneNum(), 6);
    EXPECT_FALSE(s.IsDisabled());
    EXPECT_TRUE(Of({Segment(2, "0.0")}).IsDisabled());

    const Sequence empty;
    EXPECT_EQ(empty.GetMaxBitPlaneNum(), -1);
    EXPECT_EQ(empty.GetNumNonTerminatingGlobalBitSegs(), 0);
    EXPECT_FALSE(empty.SeqEndsWithGlobal());
    EXPECT_EQ(empty.GetFirstSplitIndex(), -1);
    // This query needs at least one segment, while the others on an empty sequence answer with -1,
    // 0 or false.
    EXPECT_THROW((void)empty.IsDisabled(), std::out_of_range);
    EXPECT_THROW((void)s.at(7), std::out_of_range);
    EXPECT_THROW((void)s.getTime(7), std::out_of_range);
    EXPECT_THROW((void)s.get(7), std::out_of_range);
    EXPECT_THROW((void)s.isGlobal(7), std::out_of_range);

    Sequence g = Of({Segment(1, "G&gc"), Segment(2, "gc")});
    // Marking a segment global replaces its whole type, so the "gc" behind "G&" is lost. Clearing
    // the flag on one that is not global leaves the type alone.
    g.setGlobal(0, true);
    g.setGlobal(1, false);
    EXPECT_EQ(g.get(0).BitType, "G");
    EXPECT_EQ(g.get(1).BitType, "gc");
    EXPECT_THROW(g.setGlobal(5, true), std::out_of_range);

    Sequence pushed;
    // The explicit short selects the overload that takes a bare plane number and fills the other
    // fields with "NA" and 0.
    pushed.push_back(short{4});
    EXPECT_EQ(Segments(pushed), (std::vector<Seg>{{4, "NA", "NA", 0.0}}));
    // Sequences compare by their text only.
    EXPECT_FALSE(Sequence("1 2") == Of({Segment(1, "G")}));
    Sequence a = Of({Segment(1, "G")});
    // Replacing the text alone is enough for equality with a sequence parsed from the same words.
    a.SetSeqString("1 2");
    EXPECT_TRUE(a == Sequence("1 2"));
}

TEST(SequenceTest, StreamFormRoundTrip)
{
    const Sequence s("3 G5(gc) 7[2.5] G9(12.5-) 2(split)");
    std::ostringstream out;
    out << s;
    // The first number is the segment count plus 2000, here 5 + 2000, and the second marks the
    // current layout. Each segment then takes four items: plane, type, extra type and time.
    EXPECT_EQ(out.str(), "2005 2000 3 NA NA 0 5 G&gc NA 0 7 NA non_reset_zone 2.5 9 G&12.500000- exact_time 12.5 "
                         "2 split NA 0 ");
    std::istringstream in(out.str());
    Sequence back;
    in >> back;
    ASSERT_TRUE(in);
    EXPECT_EQ(Segments(back), Segments(s));
}

TEST(SequenceTest, OlderStreamForms)
{
    struct Case
    {
        const char* text;
        std::vector<Seg> segments;
    };
    // In the first three rows the leading number counts stored numbers, not segments: three
    // numbers make one segment in the first row. A stored 103 gives global plane 3, so 100 is
    // taken off. In the later rows 2002 and 102 both announce two segments, and the number after
    // them must reach 100 for the pairs to be read; 99 and 50 give an empty sequence.
    const Case cases[] = {
        {"3 4101 6002 6005", {{5, "2.5", "NA", 0.0}}},
        {"4 4197 5999 6001 6007", {{1, "G&-1.1", "NA", 0.0}, {7, "NA", "NA", 0.0}}},
        {"3 5 103 6004", {{5, "NA", "NA", 0.0}, {3, "G", "NA", 0.0}, {4, "NA", "NA", 0.0}}},
        {"0", {}},
        {"2002 150 4 G 6 gc", {{4, "G", "NA", 0.0}, {6, "gc", "NA", 0.0}}},
        {"2002 50 4 G 6 gc", {}},
        {"102 100 4 G 6 gc", {{4, "G", "NA", 0.0}, {6, "gc", "NA", 0.0}}},
        {"102 99 4 G", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        Sequence s;
        in >> s;
        // A layout number that is too low is not reported as a stream failure; the caller only
        // sees an empty sequence.
        EXPECT_FALSE(in.fail());
        EXPECT_EQ(Segments(s), c.segments);
    }
}

// An empty sequence is written "2000 2000 " (no segments, the current
// form's mark); it was read as 1900 segments of the form that counts from
// 100, which took the following items of the stream as segments. The
// binary form's count 2000 was read the same way.
TEST(SequenceTest, AnEmptySequenceReadsBackEmptyInBothForms)
{
    const Sequence empty;
    const Sequence next("3 G5(gc)");
    std::ostringstream out;
    // A second sequence follows directly, so reading too much or too little for the empty one
    // would spoil it.
    out << empty << next;
    EXPECT_EQ(out.str(), "2000 2000 2002 2000 3 NA NA 0 5 G&gc NA 0 ");
    std::istringstream in(out.str());
    Sequence backEmpty, backNext;
    in >> backEmpty >> backNext;
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(Segments(backEmpty), Segments(empty));
    EXPECT_EQ(Segments(backNext), Segments(next));

    // The form counting from 100 still reads at 2000 when it says so.
    std::string older = "2000 150";
    // With 150 as the second number, a leading 2000 means 2000 - 100 = 1900 segments, so that many
    // pairs must follow.
    for (int i = 0; i < 1900; ++i)
        older += " 4 G";
    std::istringstream olderIn(older);
    Sequence fromOlder;
    olderIn >> fromOlder;
    EXPECT_FALSE(olderIn.fail());
    EXPECT_EQ(fromOlder.segments.size(), 1900u);

    std::stringstream bytes;
    {
        // A stringstream is both an input and an output stream, so the cast decides whether the
        // archive stores or loads.
        CArchive ar(static_cast<std::ostream&>(bytes));
        ar << empty << next;
        ar.Flush();
    }
    // 2000 is 0x07D0, stored low byte first. The explicit length is needed because the zero bytes
    // would otherwise end the string early.
    EXPECT_EQ(bytes.str().substr(0, 4), std::string("\xD0\x07\x00\x00", 4)); // 0 + 2000
    std::istringstream stored(bytes.str());
    CArchive ar(static_cast<std::istream&>(stored));
    Sequence storedEmpty, storedNext;
    ar >> storedEmpty >> storedNext;
    EXPECT_EQ(Segments(storedEmpty), Segments(empty));
    EXPECT_EQ(Segments(storedNext), Segments(next));
}

TEST(SequenceTest, DamagedStreamStopsAndShowsFailure)
{
    std::istringstream in("2003 2000 1 NA NA 0 x NA NA 0 3 NA NA 0");
    Sequence s;
    in >> s;
    EXPECT_TRUE(in.fail());
    // The segment read before the bad plane number "x" is kept, and the third is never reached, so
    // callers must test the stream as well as the contents.
    EXPECT_EQ(Segments(s), (std::vector<Seg>{{1, "NA", "NA", 0.0}}));
}

TEST(SequenceTest, BinaryFormAndItsCountBands)
{
    const Sequence s("3 G5(gc) 7[2.5]");
    std::stringstream bytes;
    {
        CArchive ar(static_cast<std::ostream&>(bytes));
        ar << s;
        ar.Flush();
    }
    const std::string stored = bytes.str();
    ASSERT_GE(stored.size(), 4u);
    EXPECT_EQ(stored.substr(0, 4), std::string("\xD3\x07\x00\x00", 4)); // 3 + 2000
    {
        std::istringstream in(stored);
        CArchive ar(static_cast<std::istream&>(in));
        Sequence back;
        ar >> back;
        EXPECT_EQ(Segments(back), Segments(s));
    }

    // 100 < count <= 2000: bit number and type only.
    std::stringstream older;
    {
        CArchive ar(static_cast<std::ostream&>(older));
        // The braced types fix the stored widths: a 32-bit count and 16-bit plane numbers. The
        // count 102 stands for 102 - 100 = 2 segments.
        ar << std::uint32_t{102} << std::int16_t{4} << CString("G") << std::int16_t{6} << CString("gc");
        ar.Flush();
    }
    {
        std::istringstream in(older.str());
        CArchive ar(static_cast<std::istream&>(in));
        Sequence back;
        ar >> back;
        EXPECT_EQ(Segments(back), (std::vector<Seg>{{4, "G", "NA", 0.0}, {6, "gc", "NA", 0.0}}));
    }

    // count <= 100: one 16-bit number per segment.
    std::stringstream oldest;
    {
        CArchive ar(static_cast<std::ostream&>(oldest));
        // Values from 100 up to 4095 mean a global plane with 100 added, so 100 is plane 0 and
        // 4095 is plane 3995. Both 5 and 4096 lie outside that band and are kept as plain planes.
        ar << std::uint32_t{4} << std::int16_t{5} << std::int16_t{100} << std::int16_t{4095} << std::int16_t{4096};
        ar.Flush();
    }
    {
        std::istringstream in(oldest.str());
        CArchive ar(static_cast<std::istream&>(in));
        Sequence back;
        ar >> back;
        EXPECT_EQ(Segments(back), (std::vector<Seg>{
                                      {5, "NA", "NA", 0.0}, {0, "G", "NA", 0.0}, {3995, "G", "NA", 0.0}, {4096, "NA", "NA", 0.0}}));
    }
}

TEST(SequenceTest, BinaryFormRefusesTheWrongDirection)
{
    std::istringstream in(std::string(16, '\0'));
    CArchive loading(static_cast<std::istream&>(in));
    // An archive built on an input stream can only load and one built on an output stream can only
    // store; the operator for the other direction must throw.
    EXPECT_THROW(loading << Sequence("1"), CArchiveException);
    std::ostringstream out;
    CArchive storing(static_cast<std::ostream&>(out));
    Sequence s;
    EXPECT_THROW(storing >> s, CArchiveException);
}

TEST(SequenceTest, XmlArchiveKeepsBitNumbersAndTypesOnly)
{
    using boost::serialization::make_nvp;
    Sequence s("3 G5(gc) 7[2.5] G9(12.5-)");
    std::ostringstream out;
    {
        zyn::archive::xml_oarchive ar(out, 0x78000007);
        ar << make_nvp("Sequence", s);
        // The archive is closed before the text is taken, so that the document is complete.
        ar.close();
    }
    const std::string doc = out.str();
    EXPECT_NE(doc.find("<BitNum>9</BitNum>"), std::string::npos);
    // The ampersand in the stored type has to be escaped in XML, and reading must turn it back.
    EXPECT_NE(doc.find("<BitType>G&amp;gc</BitType>"), std::string::npos);
    EXPECT_EQ(doc.find("non_reset_zone"), std::string::npos);
    EXPECT_NE(doc.find("<SeqString>3 G5(gc) 7[2.5] G9(12.5-)</SeqString>"), std::string::npos);

    // The string_view does not own its characters, so doc has to stay alive while the archive
    // reads.
    zyn::archive::xml_iarchive in(std::string_view(doc), 0x78000007);
    Sequence back;
    back.push_back(short{1}); // replaced, not appended to
    in >> make_nvp("Sequence", back);
    // Extra type and time are not written, so plane 7 returns without its 2.5, while plane 9 keeps
    // its time as text in the type.
    EXPECT_EQ(Segments(back), (std::vector<Seg>{{3, "NA", "NA", 0.0},
                                                {5, "G&gc", "NA", 0.0},
                                                {7, "NA", "NA", 0.0},
                                                {9, "G&12.500000-", "NA", 0.0}}));
    // The kept text still contains "7[2.5]", so after loading it says more than the segments do.
    EXPECT_EQ(back.GetSeqString(), s.GetSeqString());
}
