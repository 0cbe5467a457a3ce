// The record and sequence database readers replay their fuzz seeds and every
// input that once broke them, so the normal build catches a regression.
#include "support/FuzzReplay.h"

#include "../../fuzz/targets/FuzzRecordDb.cpp"
#include "../../fuzz/targets/FuzzSequenceDb.cpp"

#include <gtest/gtest.h>

TEST(RecordsFuzzCorpus, SeedsAndCrashInputsRunCleanly)
{
    zyn::test::ReplayFuzzInputs(2);
}
