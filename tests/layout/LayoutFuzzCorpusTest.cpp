// The panel pages of ".projector" files replay their fuzz seeds and every
// input that once broke the reader, so the normal build catches a regression.
#include "support/FuzzReplay.h"
#include "support/GuiApplication.h"

#include "../../fuzz/targets/FuzzLayout.cpp"

#include <gtest/gtest.h>

TEST(LayoutFuzzCorpus, SeedsAndCrashInputsRunCleanly)
{
    // The pages are windows: the target uses the test program's application.
    zyn::test::EnsureApplication();
    zyn::test::ReplayFuzzInputs(1);
}
