#include <gmock/gmock.h>

// One main for every area's test executable. GUI tests create their own
// application object through the fixtures in this folder.
int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
