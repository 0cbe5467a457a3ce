// The seed corpus and the crash inputs of the projector-control readers' fuzz
// targets run here as ordinary cases.
#include "support/FuzzReplay.h"

#include "../../fuzz/targets/FuzzAutolockInput.cpp"
#include "../../fuzz/targets/FuzzBatchBytes.cpp"
#include "../../fuzz/targets/FuzzBatchFile.cpp"
#include "../../fuzz/targets/FuzzCommandFile.cpp"
#include "../../fuzz/targets/FuzzProjectorSettings.cpp"
#include "../../fuzz/targets/FuzzUmbrixCurve.cpp"

#include <gtest/gtest.h>

TEST(ProjectorFuzzCorpus, SeedsAndCrashInputsRunCleanly)
{
    zyn::test::ReplayFuzzInputs(6);
}
