/*
 * Hands the command line to kelsplitMain and returns its status.
 */
#include "run/kelsplit.h"

int main(int argc, char **argv) {
    return kelsplitMain(argc, argv);
}
