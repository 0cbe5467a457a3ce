// The seed corpora and crash inputs of the settings file's and its lock's
// targets, run as ordinary cases so the normal build catches a regression
// without timed fuzzing.
#include "support/FuzzReplay.h"

#include "../../fuzz/targets/FuzzSettings.cpp"
#include "../../fuzz/targets/FuzzSettingsLock.cpp"

#include <gtest/gtest.h>

TEST(FuzzCorpus, SettingsAndLockSeedsAndCrashInputsRunCleanly)
{
    zyn::test::ReplayFuzzInputs(2);
}
