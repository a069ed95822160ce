#include "run/kelsplit.h"

#include <cstdio>

int kelsplitMain(int argc, char **argv) {
    (void)argc;
    (void)argv;
    std::fputs("kelsplit: not built yet\n", stderr);
    return 1;
}
