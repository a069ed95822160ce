#ifndef KELSPLIT_RUN_OPTIONS_H
#define KELSPLIT_RUN_OPTIONS_H

#include <QString>
#include <cstdio>

// The walk over a command line and the option files it names. A derived
// class knows the options themselves (parseOption), the final checks and the
// usage text. Every error is fatal: one message through printError, then
// exitProgram(1).
class Options {
public:
    // Option files open at once, counting the outermost; one more is refused,
    // so that a file that names itself cannot recurse until the stack runs out.
    static constexpr int maxOptionFileNesting = 32;
    // Characters a token of an option file may hold.
    static constexpr int maxTokenLength = 1023;

    explicit Options(const char *programName);
    virtual ~Options();
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;

    // Prints the usage text and ends the program; never returns.
    virtual void usage() = 0;
    // Handles one token according to `pending`.
    virtual void parseOption(const char *token) = 0;
    // The final checks; returns only if they pass.
    virtual void checkOptions() = 0;

    // Every argument after the program's own name; returns only if all were
    // accepted and (outside an option file) the final checks passed.
    void parseCommandLine(int argc, char **argv);
    // Reads one option file, handing its tokens to parseOption as soon as
    // each is complete.
    void parseOptionFile(const char *path);
    // Writes "<program>:" and, inside an option file, "<file>:<line>:", then
    // the message (already translated and filled).
    void printError(FILE *stream, const QString &message);

    int pending = 0;                  // what the next token must be (0: an option or a file)
    const char *optionFile = nullptr; // option file being read, null on the command line
    int optionLine = 0;               // line of optionFile being read, from 1
    const char *programName;          // prefix of every message of printError

private:
    int openOptionFiles = 0;
};

#endif
