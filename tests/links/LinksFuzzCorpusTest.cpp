// The I2C tester's script reader replays its fuzz seeds and every input that
// once broke it, so the normal build catches a regression.
#include "support/FuzzReplay.h"

#include "../../fuzz/targets/FuzzI2CTesterScript.cpp"

#include <gtest/gtest.h>

TEST(LinksFuzzCorpus, SeedsAndCrashInputsRunCleanly)
{
    zyn::test::ReplayFuzzInputs(1);
}
