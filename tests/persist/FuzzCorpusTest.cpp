// Every fuzz target's seed corpus and every input that once broke a reader run
// here as ordinary cases, so the normal build catches a regression without
// timed fuzzing.
#include "support/FuzzReplay.h"

#include "../../fuzz/targets/FuzzArchiveFile.cpp"
#include "../../fuzz/targets/FuzzExpression.cpp"
#include "../../fuzz/targets/FuzzMarkup.cpp"
#include "../../fuzz/targets/FuzzRegExp.cpp"
#include "../../fuzz/targets/FuzzXmlArchive.cpp"

#include <gtest/gtest.h>

TEST(FuzzCorpus, SeedsAndCrashInputsRunCleanly)
{
    zyn::test::ReplayFuzzInputs(5);
}
