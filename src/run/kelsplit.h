#ifndef KELSPLIT_RUN_KELSPLIT_H
#define KELSPLIT_RUN_KELSPLIT_H

#include "run/options.h"
#include "split/window.h"

#include <QString>
#include <cstdint>
#include <vector>

// Set to 1 by "-remove_last": the split engine then removes the last part
// files (a debugging aid). Process-wide, outside the options object.
extern int removeLast;

// The settings of one run, filled from the command line and option files.
// Strings are private copies; null means "not given".
class KELSplitOptions : public Options {
public:
    // What the next token of parseOption must be.
    enum Pending {
        opt_is_option = 0,
        opt_is_size = 1,
        opt_is_prefix = 2,
        opt_is_option_file = 3,
        opt_is_studio_log = 4,
        opt_is_index = 5,
        opt_is_from = 6,
        opt_is_to = 7,
        opt_is_from_line = 8,
        opt_is_to_line = 9,
        opt_is_duration = 10,
    };

    KELSplitOptions();
    ~KELSplitOptions() override;

    void usage() override;
    void parseOption(const char *token) override;
    void checkOptions() override;
    // Prints the version banner on standard error and returns.
    void printVersionBanner();

    char *tcfFile = nullptr;
    char *tdfFile = nullptr;
    std::vector<char *> tsfFiles; // in the order given
    char *prefix = nullptr;       // "kel" by default
    int32_t sizeLimit = 1000;     // kilobytes
    char *studioLog = nullptr;    // run log, null when none is wanted
    bool verbose = false;
    bool verboseWritten = false;
    bool noTime = false;
    // Reporting and safety options; none of them changes what a run without
    // them prints or writes.
    bool progress = false; // the progress line also when standard error is no terminal
    bool summary = false;
    bool check = false; // split, but write no file
    bool strict = false; // diagnostics of the TDF file end the run with strictStatus
    bool clean = false;  // delete the parts of an earlier split after this run's last
    // The index of the parts, a window of the trace, parts by time.
    char *indexFile = nullptr;
    split::WindowSettings window;
    bool sizeGiven = false; // -s was given: with -t, both limits cut
};

// The exit status of a run that -strict ends because of diagnostics in the
// TDF file.
constexpr int strictStatus = 4;

// The directory that holds the message catalogues: $VORNEXDIR/lib/locale.
// Ends the program with status 1 when the variable is unset or empty, or the
// directory does not exist.
QString catalogueDirectory();

// Program entry: the whole run, from the command line to the exit status.
int kelsplitMain(int argc, char **argv);

#endif
