// The flash loader's fuzz targets replay their seeds and every input that
// once broke a reader, so the normal build catches a regression.
#include "support/FuzzReplay.h"

#include "../../fuzz/targets/FuzzFlashDefaults.cpp"
#include "../../fuzz/targets/FuzzFlashTable.cpp"
#include "../../fuzz/targets/FuzzFlashVeskDefaults.cpp"

#include <gtest/gtest.h>

TEST(FlashFuzzCorpus, SeedsAndCrashInputsRunCleanly)
{
    zyn::test::ReplayFuzzInputs(3);
}
