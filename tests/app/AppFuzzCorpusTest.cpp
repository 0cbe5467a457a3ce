// The seed corpus and the crash inputs of the command line's and the help
// index's fuzz targets run here as ordinary cases.
#include "support/FuzzReplay.h"

#include "../../fuzz/targets/FuzzCommandLine.cpp"
#include "../../fuzz/targets/FuzzHelpIndex.cpp"

#include <gtest/gtest.h>

TEST(AppFuzzCorpus, SeedsAndCrashInputsRunCleanly)
{
    zyn::test::ReplayFuzzInputs(2);
}
