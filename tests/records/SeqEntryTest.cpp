/*
 * Exercises the equality, ordering, plane queries and text forms of SeqEntry through small
 * hand-made entries. A local builder keeps the two counts in step with the containers, and tests
 * that need a mismatch overwrite a count afterwards. The ordering is checked twice, first rule by
 * rule and then as a set of laws over random entries. Text is checked as exact strings, in the
 * dump as well as in the stream form that is read back. The tests share no data, but the last one
 * switches the process-wide locale and has to put it back before it checks anything.
 */
#include "records/SeqEntry.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace
{
// Members not set here keep their defaults, which several tests rely on, such as the -1 values in
// the dump.
SeqEntry Entry(const char* id, std::vector<double> weights, std::vector<const char*> sequences)
{
    SeqEntry e;
    e.id = id;
    e.bitweights = std::move(weights);
    for (const char* s : sequences)
        e.sequences.emplace_back(s);
    // The counts come from the entry's own containers because weights has already been moved from.
    e.num_bps = static_cast<std::int16_t>(e.bitweights.size());
    e.num_seqs = static_cast<std::int16_t>(e.sequences.size());
    return e;
}
} // namespace

TEST(SeqEntryTest, EqualityIgnoresIdentityAndTextAndAllowsLoadTimeTolerance)
{
    SeqEntry a = Entry("a", {1, 2}, {"0 1"});
    SeqEntry b = a;
    b.id = "other";
    b.comment = "note";
    b.pig_opts = "opts";
    b.rank_first = true;
    b.load_time = 0.0005;
    EXPECT_TRUE(a == b);

    // Only the id and comment differ from a default entry, so a named but otherwise blank entry
    // still counts as equal to the invalid one.
    SeqEntry named;
    named.id = "x";
    named.comment = "y";
    EXPECT_TRUE(named == SeqEntry::GetInvalidSeqEntry());

    // Every compared member separates two entries.
    const std::vector<void (*)(SeqEntry&)> changes = {
        [](SeqEntry& e) { e.num_seqs = 5; },          [](SeqEntry& e) { e.num_bps = 5; },
        [](SeqEntry& e) { e.target_time = 5; },       [](SeqEntry& e) { e.load_time = 0.001; },
        [](SeqEntry& e) { e.bitweights.push_back(3); }, [](SeqEntry& e) { e.sequences[0].SetSeqString("0"); },
        [](SeqEntry& e) { e.rank = 1; },              [](SeqEntry& e) { e.is_neg_pulse_seq = true; },
        [](SeqEntry& e) { e.pwm_gain = 1; },          [](SeqEntry& e) { e.stm_step_thresh = 1; },
        [](SeqEntry& e) { e.stm_min_change_in = 1; }, [](SeqEntry& e) { e.stm_contrast_ratio = 1; },
        [](SeqEntry& e) { e.stm_transit01 = 1; },     [](SeqEntry& e) { e.stm_transit11 = 1; },
        [](SeqEntry& e) { e.stm_max_change_in = 1; }, [](SeqEntry& e) { e.stm_min_int_change_in = 1; },
        [](SeqEntry& e) { e.stm_max_int_change_in = 1; }, [](SeqEntry& e) { e.is_bdp = 1; },
        [](SeqEntry& e) { e.cmt_bad_codes.push_back("c"); }, [](SeqEntry& e) { e.cmt_good_codes.push_back("c"); },
        [](SeqEntry& e) { e.last_bitseg_len = 3; },   [](SeqEntry& e) { e.bps_1_99 = 3; },
        [](SeqEntry& e) { e.is_1_99 = true; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        // A fresh copy per change keeps the differences from adding up; otherwise an earlier
        // change would hide a member that the comparison ignores.
        SeqEntry c = a;
        changes[i](c);
        EXPECT_FALSE(a == c) << "change " << i;
    }
}

TEST(SeqEntryTest, OrderingRules)
{
    SeqEntry a = Entry("s", {1}, {"0"}), b = a;
    // Load times 1.0000 and 1.0005 do not separate the entries.
    a.load_time = 1.0;
    b.load_time = 1.0005;
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    // A clearly longer load time comes first.
    b.load_time = 1.01;
    EXPECT_TRUE(b < a);

    // Rank first: the rank decides before the counts.
    SeqEntry r1 = Entry("s", {1, 1}, {"0", "1"}), r2 = Entry("s", {1}, {"0"});
    r1.rank = 2.0;
    r2.rank = 3.0;
    r1.rank_first = r2.rank_first = true;
    EXPECT_TRUE(r1 < r2);
    EXPECT_FALSE(r2 < r1);
    // With the flag off, r2 goes first because it has one sequence and one plane against two of
    // each, although its rank of 3 is the larger.
    r1.rank_first = r2.rank_first = false;
    EXPECT_TRUE(r2 < r1);
    // Flags that disagree never make both a<b and b<a.
    r1.rank_first = true;
    // Demanding unequal results also rules out both being false, so exactly one of the two entries
    // must come first.
    EXPECT_NE(r1 < r2, r2 < r1);

    // Negative pulse entries first; then target time; larger weights first.
    SeqEntry n1 = Entry("s", {1}, {"0"}), n2 = n1;
    n1.is_neg_pulse_seq = true;
    n2.rank = -5; // rank (not first) decides only after the flag
    EXPECT_TRUE(n1 < n2);
    SeqEntry t1 = Entry("s", {1}, {"0"}), t2 = t1;
    t2.target_time = 4;
    EXPECT_TRUE(t1 < t2);
    EXPECT_TRUE(Entry("s", {2}, {"0"}) < Entry("s", {1}, {"0"}));
    EXPECT_TRUE(Entry("s", {1}, {"0 1"}) < Entry("s", {1}, {"0 2"}));
    EXPECT_TRUE(Entry("a", {9}, {"9"}) < Entry("b", {1}, {"0"}));
}

TEST(SeqEntryTest, OrderingIsAStrictWeakOrderingOverRandomEntries)
{
    // The standard fixes the output of mt19937 for a given seed, and the plain modulo in pick
    // avoids library-specific distributions, so a failure can be reproduced on any platform. The
    // argument of pick must be above zero.
    std::mt19937 rng(1234);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* sequenceTexts[] = {"0", "1", "0 1", "1 0", "", "2 G3(gc)"};
    std::vector<SeqEntry> entries;
    for (int i = 0; i < 60; ++i)
    {
        SeqEntry e;
        e.id = pick(3) ? "x" : "y";
        // The counts are drawn independently of the containers filled below, so they may disagree.
        // The small ranges make ties frequent, which lets the later ordering rules decide.
        e.num_seqs = static_cast<std::int16_t>(pick(2));
        e.num_bps = static_cast<std::int16_t>(pick(2));
        e.rank = pick(3);
        e.rank_first = pick(2) == 1;
        e.is_neg_pulse_seq = pick(2) == 1;
        e.target_time = static_cast<std::int16_t>(pick(2));
        e.load_time = pick(4) * 0.0004; // steps below and around the tolerance
        for (int w = pick(3); w > 0; --w)
            e.bitweights.push_back(pick(2));
        for (int s = pick(3); s > 0; --s)
            e.sequences.emplace_back(sequenceTexts[pick(6)]);
        entries.push_back(e);
    }
    for (const SeqEntry& a : entries)
    {
        ASSERT_FALSE(a < a);
        for (const SeqEntry& b : entries)
        {
            ASSERT_FALSE(a < b && b < a);
            for (const SeqEntry& c : entries)
            {
                if (a < b && b < c)
                {
                    ASSERT_TRUE(a < c);
                }
                // Entries that do not order either way must form groups, or sorting is undefined.
                // A pairwise tolerance easily breaks this: with a cut-off of 0.001, load times 0
                // and 0.0008 tie, 0.0008 and 0.0012 tie, yet 0 and 0.0012 do not.
                const bool abEq = !(a < b) && !(b < a), bcEq = !(b < c) && !(c < b);
                if (abEq && bcEq)
                {
                    ASSERT_TRUE(!(a < c) && !(c < a));
                }
            }
        }
    }
}

TEST(SeqEntryTest, ThresholdQueries)
{
    // Sequence 0 uses planes 0 and 4, weighing 10 and 3. It passes at 4.0 although 10 is above
    // that, which fits a check of its highest plane alone: 3 is below 4.0 but not below 3.0.
    SeqEntry e = Entry("e", {10, 8, 6, 5, 3.0}, {"0 4", "1 2", ""});
    EXPECT_TRUE(e.DoesSubSeqHaveAllBPsBelowThreshold(0, 4.0));
    EXPECT_FALSE(e.DoesSubSeqHaveAllBPsBelowThreshold(0, 3.0)); // strictly greater
    EXPECT_FALSE(e.DoesSubSeqHaveAllBPsBelowThreshold(2, 99.0)); // an empty sequence never passes
    EXPECT_FALSE(e.DoesSubSeqHaveAllBPsBelowThreshold(3, 99.0));
    EXPECT_TRUE(e.IsNDSeq());
    EXPECT_EQ(e.GetNumBPsInSubSeqsBelowThreshold(4.0), 5);
    // Sequence 1 now passes too, since its highest plane 2 weighs 6, yet the result stays 5. That
    // fits the highest passing plane plus one, 4 + 1, rather than a sum over sequences.
    EXPECT_EQ(e.GetNumBPsInSubSeqsBelowThreshold(7.0), 5);
    EXPECT_EQ(e.GetNumBPsInSubSeqsBelowThreshold(1.0), 0);

    std::vector<int> nd;
    e.GetAllNDBPs(nd, 9.0);
    // Here single planes are judged: plane 0 weighs 10 and is left out, while 4, 1 and 2 weigh 3,
    // 8 and 6. They follow sequence order, not weight. The repeated call below shows that results
    // do not pile up in the caller's vector.
    EXPECT_EQ(nd, (std::vector<int>{4, 1, 2}));
    e.GetAllNDBPs(nd, 9.0);
    EXPECT_EQ(nd, (std::vector<int>{4, 1, 2}));

    EXPECT_EQ(e.GetNumBitSegmentsForBitNum(4), 1);
    EXPECT_DOUBLE_EQ(e.GetBitWeightSum(), 32.0);
    EXPECT_FALSE(Entry("e", {10, 8}, {"0 1"}).IsNDSeq());
    EXPECT_TRUE(DoAnySubSeqsHaveAllBPsBelowThreshold(e, 4.0));
}

TEST(SeqEntryTest, SymmetryAndSegmentCounts)
{
    EXPECT_TRUE(Entry("e", {9, 9}, {"0", "1", "0", "1"}).IsSeqSymmetrical());
    // Symmetrical means that the second half repeats the first in the same order; a mirrored
    // arrangement does not count.
    EXPECT_FALSE(Entry("e", {9, 9}, {"0", "1", "1", "0"}).IsSeqSymmetrical());
    EXPECT_TRUE(Entry("e", {9}, {"0"}).IsSeqSymmetrical());
    EXPECT_TRUE(Entry("e", {}, {}).IsSeqSymmetrical());
    // The ND sequence (highest plane weighs 1) is removed before comparing.
    EXPECT_TRUE(Entry("e", {9, 9, 1}, {"0", "2", "1", "0", "1"}).IsSeqSymmetrical());

    // An empty sequence still adds one to the total, while an entry without sequences gives zero.
    EXPECT_EQ(Entry("e", {}, {""}).GetTotalNumBitSegmentsInAllSubSeqs(), 1);
    EXPECT_EQ(Entry("e", {}, {}).GetTotalNumBitSegmentsInAllSubSeqs(), 0);
    EXPECT_EQ(Entry("e", {}, {"1 G2(gc) 3", "4"}).GetTotalNumBitSegmentsInAllSubSeqs(), 4);

    const SeqEntry timed = Entry("e", {}, {"G1(2.5-) 3[4]", "G2(1.5-) 5(split)"});
    // The two exact times, 2.5 and 1.5, are not added up. The next query passes only "reset" and
    // still finds the 4 of "3[4]", whose stored type is "non_reset_zone", so part of the name is
    // enough.
    EXPECT_DOUBLE_EQ(timed.GetBitTimeInfoByExType("exact_time"), 2.5);
    EXPECT_DOUBLE_EQ(timed.GetBitTimeInfoByExType("reset"), 4.0);
    EXPECT_DOUBLE_EQ(timed.GetBitTimeInfoByExType("none"), 0.0);
    EXPECT_TRUE(timed.IsSplitSequence());
}

TEST(SeqEntryTest, DumpText)
{
    SeqEntry e = Entry("s1", {1.5, 2}, {"0 G1(gc)", "2[3]"});
    e.target_time = 10;
    e.load_time = 5.25;
    e.pig_opts = "pig";
    e.rank = 3;
    e.comment = "c";
    e.is_neg_pulse_seq = true;
    e.pwm_gain = 0.5;
    e.is_bdp = 1;
    e.cmt_bad_codes = {"b1"};
    e.cmt_good_codes = {"g1", "g2"};
    std::ostringstream out;
    DoOutputLogging(out, e);
    // The whole text is compared, including the trailing blank after the weights and the quote
    // after many values, so a change in spacing fails here.
    EXPECT_EQ(out.str(), "\nSeqEntry s1:\n"
                         "  #Seqs       = 2\n"
                         "  #BPs        = 2\n"
                         "  Target Time = 10\n"
                         "  Load   Time = 5.25\n"
                         "  Bit Weights = 1.5 2 \n"
                         "  Seq#  0: 0 G1(gc)\n"
                         "  Seq#  1: 2[3]\n"
                         "  PIG Options = pig\n"
                         "  Rank        = 3\n"
                         "  Comment     = c'\n"
                         "  Negative Pulse = 1'\n"
                         "  PWM Gain = 0.5'\n"
                         "  STM Step Threshold = -1'\n"
                         "  STM Min Change In = -1'\n"
                         "  STM Contrast Ratio = -1'\n"
                         "  STM Transit01 = -1'\n"
                         "  STM Transit11 = -1'\n"
                         "  STM Max Change In = -1'\n"
                         "  STM Min Int Change In = -1'\n"
                         "  STM Max Int Change In = -1'\n"
                         "  BDP enable = 1'\n"
                         "  CMT Bad Codes = '\n"
                         "b1'\n"
                         "  CMT Good Codes = '\n"
                         "g1'\n"
                         "g2'\n"
                         "Last BitSegment Length = -1\n");

    // An entry announcing more sequences than it holds prints those it has.
    e.num_seqs = 3;
    std::ostringstream more;
    EXPECT_NO_THROW(DoOutputLogging(more, e));
    EXPECT_NE(more.str().find("  #Seqs       = 3\n"), std::string::npos);
    // The PIG line must follow sequence 1 directly, which proves that nothing is printed for the
    // announced third one.
    EXPECT_NE(more.str().find("  Seq#  1: 2[3]\n  PIG"), std::string::npos) << more.str();
}

TEST(SeqEntryTest, LegacyEntryText)
{
    // The literal is split after \x1D because a hex escape would otherwise swallow the digit
    // behind it. In order: id, 1 sequence, 2 planes, target time 10, -1 followed by load time 5.5,
    // weights 1 and 2, one sequence, the quoted options, then rank 3 and the negative flag 1.
    const std::string text = "s1 1 2 10 -1 5.5 1 2 2001 2000 0 NA NA 0 \"x\" \x1D" "3 \x1D" "1 ";
    std::istringstream in(text + "\n");
    SeqEntry e;
    ASSERT_TRUE(static_cast<bool>(in >> e));
    EXPECT_EQ(e.id, "s1");
    EXPECT_EQ(e.num_seqs, 1);
    EXPECT_EQ(e.num_bps, 2);
    EXPECT_EQ(e.target_time, 10);
    EXPECT_EQ(e.load_time, 5.5);
    EXPECT_EQ(e.bitweights, (std::vector<double>{1, 2}));
    ASSERT_EQ(e.sequences.size(), 1u);
    EXPECT_EQ(e.sequences[0].at(0), 0);
    EXPECT_EQ(e.pig_opts, "x");
    EXPECT_EQ(e.rank, 3.0);
    EXPECT_TRUE(e.is_neg_pulse_seq);
    EXPECT_EQ(e.comment, "");
    std::ostringstream out;
    out << e;
    EXPECT_EQ(out.str(), text);

    struct Case
    {
        const char* text;
        double loadTime;
        double rank;
        bool negative;
        const char* comment;
    };
    // When the fifth item is -1 the load time follows it; otherwise that item is the load time
    // itself, as with 7. Rank and flag may be absent, and the comment loses its leading blanks and
    // ends at a carriage return.
    const Case cases[] = {
        {"a 0 0 3 7 more words\n", 7.0, 0.0, false, "more words"},
        {"a 0 0 3 -1 2.5 \x1D" "4.5 \x1D" "0   spaced comment\r\n", 2.5, 4.5, false, "spaced comment"},
        {"a 0 0 3 -1 2.5 \x1D" "4.5 tail\r x\n", 2.5, 4.5, false, "tail"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::istringstream cin(c.text);
        SeqEntry r;
        // A stale rank shows that reading resets it even when the text carries none, as in the
        // first case.
        r.rank = 99;
        ASSERT_TRUE(static_cast<bool>(cin >> r));
        EXPECT_EQ(r.load_time, c.loadTime);
        EXPECT_EQ(r.rank, c.rank);
        EXPECT_EQ(r.is_neg_pulse_seq, c.negative);
        EXPECT_EQ(r.comment, c.comment);
    }

    // The bit number "zz" fails inside the nested sequence, and that failure must reach whoever
    // reads the entry.
    std::istringstream damaged("a 1 0 3 -1 2.5 2001 2000 zz NA NA 0 c\n");
    SeqEntry d;
    EXPECT_FALSE(static_cast<bool>(damaged >> d));
}

TEST(SeqEntryTest, TextsIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the storage behind the returned
    // pointer.
    const std::string saved = previous ? previous : "C";
    std::locale german;
    try
    {
        // The constructor throws for an unknown name, so a missing locale skips the test before
        // any global state has changed.
        german = std::locale("de_DE.UTF-8");
    }
    catch (const std::runtime_error&)
    {
        GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
    }
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // Streams take the global locale when they are constructed, so those below must be created
    // after this line. German rules would give "5,5" and "1.000".
    const std::locale old = std::locale::global(german);

    SeqEntry e = Entry("s", {1.5, 1000}, {"G1(2.5-) 7[0.25]"});
    e.load_time = 5.5;
    std::ostringstream out;
    out << e;
    std::istringstream in(out.str() + "\n");
    SeqEntry back;
    in >> back;
    std::ostringstream dump;
    DoOutputLogging(dump, e);
    const std::string segments = e.sequences[0].GetBitSegments();

    // Both locales are restored before the checks, since a failed ASSERT returns at once. The C
    // locale comes second because std::locale::global can also set it.
    std::locale::global(old);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(out.str(), "s 1 2 0 -1 5.5 1.5 1000 2002 2000 1 G&2.500000- exact_time 2.5 7 NA non_reset_zone 0.25 "
                         "\x1D" "0 \x1D" "0 ");
    EXPECT_EQ(back.load_time, 5.5);
    EXPECT_EQ(back.bitweights, e.bitweights);
    ASSERT_EQ(back.sequences.size(), 1u);
    EXPECT_EQ(back.sequences[0].GetBitSegments(), "G1(2.5-) 7[0.25]");
    EXPECT_NE(dump.str().find("  Load   Time = 5.5\n"), std::string::npos);
    EXPECT_EQ(segments, "G1(2.5-) 7[0.25]");
}
