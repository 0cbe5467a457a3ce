#pragma once

#include "platform/CString.h"
#include "records/Sequence.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// One entry of the sequence database. Tool modules read and write the members
// directly, so their order and widths are part of the interface.
class SeqEntry
{
public:
    SeqEntry() = default;
    SeqEntry(const SeqEntry&) = default;
    SeqEntry& operator=(const SeqEntry&) = default;
    SeqEntry(SeqEntry&&) noexcept = default;
    SeqEntry& operator=(SeqEntry&&) noexcept = default;
    ~SeqEntry() = default;

    static const SeqEntry& GetInvalidSeqEntry();

    // Ignores id, pig_opts, comment and rank_first; load times within 0.001.
    bool operator==(const SeqEntry& other) const;
    bool operator<(const SeqEntry& other) const;

    bool IsNegativePulseSequence() const { return is_neg_pulse_seq; }
    double GetBitWeightSum() const;
    int GetNumBitSegmentsForBitNum(int bitNum) const;
    bool DoesSubSeqHaveAllBPsBelowThreshold(unsigned index, double threshold) const;
    int GetNumBPsInSubSeqsBelowThreshold(double threshold);
    void GetAllNDBPs(std::vector<int>& out, double threshold);
    static bool DoesExist(std::vector<int>& list, short value);
    bool IsNDSeq() const;
    bool IsSeqSymmetrical() const;
    bool IsSplitSequence() const;
    int GetTotalNumBitSegmentsInAllSubSeqs() const;
    double GetBitTimeInfoByExType(std::string text) const;

    // The legacy entry text.
    friend std::ostream& operator<<(std::ostream& out, const SeqEntry& entry);
    friend std::istream& operator>>(std::istream& in, SeqEntry& entry);

    std::string id;
    std::int16_t num_seqs = 0;
    std::int16_t num_bps = 0;
    std::int16_t target_time = 0;
    double load_time = 0.0;
    std::vector<double> bitweights;
    std::vector<Sequence> sequences;
    std::string pig_opts;
    std::string comment;
    double rank = 0.0;
    bool is_neg_pulse_seq = false;
    bool rank_first = false;
    double pwm_gain = -1.0;
    double stm_step_thresh = -1.0;
    double stm_min_change_in = -1.0;
    double stm_contrast_ratio = -1.0;
    double stm_transit01 = -1.0;
    double stm_transit11 = -1.0;
    double stm_max_change_in = -1.0;
    double stm_min_int_change_in = -1.0;
    double stm_max_int_change_in = -1.0;
    std::int32_t is_bdp = 0;
    std::vector<CString> cmt_bad_codes;
    std::vector<CString> cmt_good_codes;
    std::int16_t last_bitseg_len = -1;
    std::int32_t bps_1_99 = -1;
    bool is_1_99 = false;
};

bool DoAnySubSeqsHaveAllBPsBelowThreshold(const SeqEntry& entry, double threshold);
std::ostream& DoOutputLogging(std::ostream& out, const SeqEntry& entry);
