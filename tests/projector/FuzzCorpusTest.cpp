// The seed corpus and the crash inputs of the projector-control readers' fuzz
// targets, with the panel pages of ".projector" files, run here as ordinary
// cases.
#include "support/FuzzReplay.h"
#include "support/GuiApplication.h"

#include "../../fuzz/targets/FuzzAutolockInput.cpp"
#include "../../fuzz/targets/FuzzBatchBytes.cpp"
#include "../../fuzz/targets/FuzzBatchFile.cpp"
#include "../../fuzz/targets/FuzzCommandFile.cpp"
#include "../../fuzz/targets/FuzzLayout.cpp"
#include "../../fuzz/targets/FuzzProjectorSettings.cpp"
#include "../../fuzz/targets/FuzzUmbrixCurve.cpp"

#include <gtest/gtest.h>

TEST(ProjectorFuzzCorpus, SeedsAndCrashInputsRunCleanly)
{
    // The panel pages are windows: that target uses the test program's
    // application.
    zyn::test::EnsureApplication();
    zyn::test::ReplayFuzzInputs(7);
}
