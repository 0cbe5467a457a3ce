#include <cstdio>

int main(int, char**)
{
    std::printf("zynplen 0.1.0: projector electronics workbench. The application shell is not built yet;\n"
                "this build carries the foundation libraries and their tests only.\n");
    return 0;
}
