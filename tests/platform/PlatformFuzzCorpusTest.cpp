// The settings file target's seed corpus and crash inputs, run as ordinary
// cases so the normal build catches a regression without timed fuzzing.
#include "support/FuzzReplay.h"

#include "../../fuzz/targets/FuzzSettings.cpp"

#include <gtest/gtest.h>

TEST(FuzzCorpus, SettingsSeedsAndCrashInputsRunCleanly)
{
    zyn::test::ReplayFuzzInputs(1);
}
