// The seed corpus and the crash inputs of the fuzz targets of the project's
// stored forms and of project classes with their deltas run here as ordinary
// cases.
#include "support/FuzzReplay.h"

#include "../../fuzz/targets/FuzzProjectForms.cpp"
#include "../../fuzz/targets/FuzzProjectclass.cpp"

#include <gtest/gtest.h>

TEST(ProjectFuzzCorpus, SeedsAndCrashInputsRunCleanly)
{
    zyn::test::ReplayFuzzInputs(2);
}
