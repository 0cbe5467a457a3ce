// The seed corpora and crash inputs of the targets of the settings file, its
// lock and the record of the writers a save gave up on, run as ordinary
// cases so the normal build catches a regression without timed fuzzing.
#include "support/FuzzReplay.h"

#include "../../fuzz/targets/FuzzSettings.cpp"
#include "../../fuzz/targets/FuzzSettingsLock.cpp"
#include "../../fuzz/targets/FuzzWritersGivenUp.cpp"

#include <gtest/gtest.h>

TEST(FuzzCorpus, SettingsLockAndGivenUpRecordSeedsAndCrashInputsRunCleanly)
{
    zyn::test::ReplayFuzzInputs(3);
}
