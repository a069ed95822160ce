#ifndef KELSPLIT_RUN_KELSPLIT_H
#define KELSPLIT_RUN_KELSPLIT_H

// Program entry: the whole run, from the command line to the exit status.
int kelsplitMain(int argc, char **argv);

#endif
