/*
 * Reads the command line into a KELSplitOptions object, prepares the application around it and
 * starts the split. kelsplitMain holds interrupts back, creates the Qt application, installs two
 * message catalogues, lets signals in, parses the arguments and returns the final status of
 * runSequence. parseOption is a state machine over single tokens: pending says whether the next
 * one is an option or the argument of the one before. checkOptions belongs after the last token,
 * when a missing argument can be told. Refused input is printed and ends in exitProgram(1).
 */
#include "run/kelsplit.h"

#include "base/console.h"
#include "base/signals.h"
#include "run/runsequence.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

int removeLast = 0;

namespace {

// The result belongs to the caller and must be released with delete[], as the destructor of the
// options does. A field filled this way does not depend on how long the token lives.
char *copyOf(const char *token) {
    const size_t n = std::strlen(token) + 1;
    char *copy = new char[n];
    std::memcpy(copy, token, n);
    return copy;
}

void replaceWithCopy(char *&field, const char *token) {
    // A repeated option replaces the earlier value without a leak, and delete[] accepts null. The
    // token must not point into the field, which is gone before the copy is made.
    delete[] field;
    field = copyOf(token);
}

// Last four bytes of `name` against a lower-case extension, ignoring ASCII case.
bool hasExtension(const char *name, size_t length, const char *extension) {
    // Needs a length of at least 4, or tail would start before the name. parseOption turns away
    // anything shorter than 5 first, so a bare ".tdf" is not taken for a file.
    const char *tail = name + length - 4;
    for (int i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c != extension[i])
            return false;
    }
    return true;
}

// Like atol, but without undefined behaviour on overflow; the value is then
// taken modulo 2^32, as a 32-bit limit holds it.
int32_t sizeFromToken(const char *token) {
    // "4294967297" (2^32 + 1) comes out as 1. A token that starts with no number gives 0, and text
    // after the digits is ignored.
    const long long value = std::strtoll(token, nullptr, 10);
    return (int32_t)(uint32_t)(unsigned long long)value;
}

void printUsageLine(const char *text) {
    writeLocal8Bit(stderr, translate("Usage", text));
}

// Indexed by the pending state less opt_is_from, so the order here has to follow the order of
// those states.
const char *const windowOptionNames[] = {"-from", "-to", "-from_line", "-to_line", "-t"};

} // namespace

// prefix starts as a heap copy and not as the literal, because replaceWithCopy and the destructor
// release it with delete[].
KELSplitOptions::KELSplitOptions() : Options("kelsplit"), prefix(copyOf("kel")) {}

KELSplitOptions::~KELSplitOptions() {
    delete[] tcfFile;
    delete[] tdfFile;
    for (char *name : tsfFiles)
        delete[] name;
    delete[] prefix;
    delete[] studioLog;
    delete[] indexFile;
}

// Prints the help on standard error and ends with status 1, also when -h asked for it, so callers
// need no code for what follows.
void KELSplitOptions::usage() {
    printUsageLine(
        "Usage: kelsplit [<file>] [-h] [-v] [-nt] [-s #] [-p <prefix>] [-fopt <file>]\n");
    std::fputc('\n', stderr);
    printUsageLine(" <file>: tcf, tsf and tdf files.\n");
    printUsageLine(" -p <prefix>: set the prefix name for the tdf part files (default:kel).\n");
    printUsageLine(" -s #:set size limit of generated tdf part in Kbytes (default:1000)\n");
    printUsageLine(" -v: verbose mode.\n");
    printUsageLine(" -vw: verbose mode (written files only).\n");
    printUsageLine(" -nt: no time, do not write time informations (default:write time).\n");
    printUsageLine(" -fopt <file>: get options from given text file.\n");
    printUsageLine(" -h: print help usage.\n");
    printUsageLine(" -version: show binary version number.\n");
    std::fputc('\n', stderr);
    printUsageLine("Caution: traces containing loops cannot be splitted.\n");
    std::fputc('\n', stderr);
    printUsageLine(" -remove_last: do not keep last .tdf splitted files (debug only).\n");
    printUsageLine(" -progress: show the progress of the split on standard error (default: when "
                   "it is a terminal).\n");
    printUsageLine(" -summary: print a summary of the split at the end.\n");
    printUsageLine(" -check: split without writing any part file or run-log line, then print the summary.\n");
    printUsageLine(" -strict: end with status 4 when the tdf file has errors or warnings.\n");
    printUsageLine(" -clean: delete the part files of an earlier split that follow the last "
                   "part.\n");
    printUsageLine(" -index <file>: write an index of the parts (one tab-separated row per part) "
                   "into the given file.\n");
    printUsageLine(" -from <time>: split only from this time on: a clock value of the trace, or "
                   "a time after its first time (12.5s, 300ms, 40us, 7ns).\n");
    printUsageLine(" -to <time>: split only up to this time (given as for -from).\n");
    printUsageLine(" -from_line #: split only from this input line on.\n");
    printUsageLine(" -to_line #: split only up to this input line.\n");
    printUsageLine(" -t <time>: cut a part before it covers more than this time (a clock value "
                   "or 12.5s, 300ms, ...); replaces the size limit unless -s is given.\n");
    std::fputc('\n', stderr);
    printVersionBanner();
    exitProgram(1);
}

void KELSplitOptions::printVersionBanner() {
    // The five values are filled in one pass, so a % inside a translated value is not taken for a
    // placeholder.
    writeLocal8Bit(stderr,
                   fillArgs(translate("kelsplit", "\n%1 %2 %3\n%4 %5\n"),
                            translate("PLONIdent", "Vornex"), translate("PLONIdent", "kelsplit"),
                            QStringLiteral(KELSPLIT_VERSION),
                            translate("PLONIdent", "Copyright (c) 2026 Vornex."),
                            translate("PLONIdent", "All rights reserved.")));
}

// Takes one token. In a state other than opt_is_option the token is an argument even if it begins
// with a dash: "-p -v" sets the prefix to "-v". Otherwise it is an option, or a file told by its
// extension.
void KELSplitOptions::parseOption(const char *token) {
    switch (pending) {
    case opt_is_size:
        sizeLimit = sizeFromToken(token);
        // Kept apart from the value, since a given size may equal the default and, as the help
        // says, -t replaces the size limit only without -s.
        sizeGiven = true;
        pending = opt_is_option;
        return;
    case opt_is_prefix:
        replaceWithCopy(prefix, token);
        pending = opt_is_option;
        return;
    case opt_is_option_file:
        // Reset before the call: a token that the option file feeds back into this method must be
        // read as an option, not as another file name.
        pending = opt_is_option;
        parseOptionFile(token);
        return;
    case opt_is_studio_log:
        replaceWithCopy(studioLog, token);
        pending = opt_is_option;
        return;
    case opt_is_index:
        replaceWithCopy(indexFile, token);
        pending = opt_is_option;
        return;
    case opt_is_from:
    case opt_is_to:
    case opt_is_duration:
    case opt_is_from_line:
    case opt_is_to_line: {
        // Saved before the reset, since both the choice of window field and the option name in a
        // refusal depend on it.
        const Pending option = (Pending)pending;
        pending = opt_is_option;
        const auto refuse = [&](const QString &message) {
            printError(stderr, fillArgs(message, token, windowOptionNames[option - opt_is_from]));
            exitProgram(1);
        };
        if (option == opt_is_from_line || option == opt_is_to_line) {
            if (!split::parseLineNumber(token, option == opt_is_from_line ? window.fromLine
                                                                          : window.toLine))
                refuse(translate("Error",
                                 "Error: bad line number \"%1\" for %2: give a whole number "
                                 "from 1 on.\n",
                                 "%1 is what was given, %2 an option"));
        } else if (!split::parseTime(token, option == opt_is_from ? window.from
                                             : option == opt_is_to ? window.to
                                                                   : window.duration)) {
            refuse(translate("Error",
                             "Error: bad time \"%1\" for %2: give a clock value, or a number "
                             "with the unit s, ms, us or ns (12.5s, 300ms).\n",
                             "%1 is what was given, %2 an option"));
        }
        return;
    }
    case opt_is_option:
        break;
    default:
        // A state without a case of its own ends here instead of having its argument read as an
        // option.
        printError(stderr, fillArgs(translate("Internal Error",
                                              "Internal Error: unhandled 'opt_is_' case (%1)\n",
                                              "%1 is a number"),
                                    pending));
        exitProgram(1);
    }

    if (std::strcmp(token, "-h") == 0) {
        usage();
    } else if (std::strcmp(token, "-s") == 0) {
        pending = opt_is_size;
    } else if (std::strcmp(token, "-p") == 0) {
        pending = opt_is_prefix;
    } else if (std::strcmp(token, "-studio_log") == 0) {
        pending = opt_is_studio_log;
    } else if (std::strcmp(token, "-v") == 0) {
        verbose = true;
    } else if (std::strcmp(token, "-vw") == 0) {
        verboseWritten = true;
    } else if (std::strcmp(token, "-nt") == 0) {
        noTime = true;
    } else if (std::strcmp(token, "-fopt") == 0) {
        pending = opt_is_option_file;
    } else if (std::strcmp(token, "-remove_last") == 0) {
        // Stored in a global, unlike the flags around it, which are members of the options.
        removeLast = 1;
    } else if (std::strcmp(token, "-progress") == 0) {
        progress = true;
    } else if (std::strcmp(token, "-summary") == 0) {
        summary = true;
    } else if (std::strcmp(token, "-check") == 0) {
        check = true;
    } else if (std::strcmp(token, "-strict") == 0) {
        strict = true;
    } else if (std::strcmp(token, "-clean") == 0) {
        clean = true;
    } else if (std::strcmp(token, "-index") == 0) {
        pending = opt_is_index;
    } else if (std::strcmp(token, "-from") == 0) {
        pending = opt_is_from;
    } else if (std::strcmp(token, "-to") == 0) {
        pending = opt_is_to;
    } else if (std::strcmp(token, "-from_line") == 0) {
        pending = opt_is_from_line;
    } else if (std::strcmp(token, "-to_line") == 0) {
        pending = opt_is_to_line;
    } else if (std::strcmp(token, "-t") == 0) {
        pending = opt_is_duration;
    } else if (std::strcmp(token, "-version") == 0) {
        printVersionBanner();
        exitProgram(1);
    } else {
        const size_t length = std::strlen(token);
        const auto unknown = [&]() {
            printError(stderr, fillArgs(translate("Error", "unknown file type \"%1\"\n",
                                                  "%1 is a file name"),
                                        token));
            exitProgram(1);
        };
        if (length < 5) {
            unknown();
        } else if (hasExtension(token, length, ".tcf")) {
            // A second tcf or tdf file is refused, while tsf files are collected in the order
            // given.
            if (tcfFile != nullptr) {
                printError(stderr, translate("Error", "Error: TCF file already defined.\n"));
                exitProgram(1);
            }
            tcfFile = copyOf(token);
        } else if (hasExtension(token, length, ".tdf")) {
            if (tdfFile != nullptr) {
                printError(stderr, translate("Error", "Error: TDF file already defined.\n"));
                exitProgram(1);
            }
            tdfFile = copyOf(token);
        } else if (hasExtension(token, length, ".tsf")) {
            tsfFiles.push_back(copyOf(token));
        } else {
            unknown();
        }
    }
}

void KELSplitOptions::checkOptions() {
    const char *failure = nullptr;
    // Tested first, and only the first failure is printed: with "-p" as the last token the missing
    // argument is reported even if files are missing too.
    if (pending != opt_is_option)
        failure = "Error: missing argument for last option\n";
    else if (tcfFile == nullptr)
        failure = "Error: TCF file must be defined.\n";
    else if (tsfFiles.empty())
        failure = "Error: TSF file must be defined.\n";
    else if (tdfFile == nullptr)
        failure = "Error: TDF file must be defined.\n";
    if (failure != nullptr) {
        printError(stderr, translate("Error", failure));
        exitProgram(1);
    }
    // A window that ends before it starts holds nothing. Times of two kinds
    // are compared once the trace tells its first time and unit.
    const auto inverted = [&](const char *first, const QByteArray &firstValue,
                              const char *second, const QByteArray &secondValue) {
        printError(stderr, fillArgs(translate("Error",
                                              "Error: %1 %2 comes after %3 %4: the window holds "
                                              "nothing.\n",
                                              "%1 and %3 are options, %2 and %4 their values"),
                                    first, firstValue.constData(), second,
                                    secondValue.constData()));
        exitProgram(1);
    };
    // 0 stands for a limit that was not given. Equal limits pass: 10 and 10 are accepted, 20 and
    // 10 are refused.
    if (window.fromLine != 0 && window.toLine != 0 && window.fromLine > window.toLine)
        inverted("-from_line", QByteArray::number((qulonglong)window.fromLine), "-to_line",
                 QByteArray::number((qulonglong)window.toLine));
    if (window.from.given() && window.from.kind == window.to.kind &&
        split::compareTimes(window.from, window.to) > 0)
        inverted("-from", window.from.text, "-to", window.to.text);
}

QString catalogueDirectory() {
    // An unset variable and an empty one both arrive here as an empty root.
    const QString root = decodeLocal8Bit(qgetenv("VORNEXDIR").constData());
    if (root.isEmpty()) {
        // Not passed through translate, because the catalogues are looked for in the very
        // directory that can't be named.
        std::fprintf(stderr, "Fatal Error: please setup VORNEXDIR environment variable.\n");
        exitProgram(1);
    }
    const QString path = root + QDir::separator() + QStringLiteral("lib") + QDir::separator() +
                         QStringLiteral("locale");
    const QFileInfo info(path);
    if (!info.isDir()) {
        std::fprintf(stderr, "Fatal Error: directory doesn't exist '%s'\n",
                     encodeLocal8Bit(path).constData());
        exitProgram(1);
    }
    return info.filePath();
}

namespace {

// Loads catalogue `base` + locale name from the catalogue directory and
// installs it; a missing catalogue leaves its messages in English.
std::unique_ptr<QTranslator> installCatalogue(const char *base, const QString &localeName) {
    const QString directory = catalogueDirectory();
    auto translator = std::make_unique<QTranslator>();
    // For the base "kelsplit_" and the locale de_DE the name is "kelsplit_de_DE";
    // QTranslator::load tries shorter names by itself, such as "kelsplit_de".
    if (!translator->load(QLatin1String(base) + localeName, directory))
        return nullptr;
    // The application keeps only the pointer, so the caller has to hold the returned object for as
    // long as messages are translated.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

} // namespace

int kelsplitMain(int argc, char **argv) {
    // Comes before everything else, since until the handlers are in place a signal would by
    // default end the process without a message.
    holdInterrupts();
    // Declared in the reverse order of the teardown (catalogues, application,
    // options), so that an exit handler that unwinds instead of ending the
    // process leaves nothing behind.
    KELSplitOptions options;
    // The application removes the arguments it claims for itself from the
    // vector it is given; ours stays untouched, every word is one of ours.
    std::vector<char *> appArgv(argv, argv + argc);
    // Keeps the argv convention of a null after the last argument, which copying argc entries
    // leaves out.
    appArgv.push_back(nullptr);
    // QCoreApplication takes the count by reference and may lower it, so it gets a variable of its
    // own that outlives it, and argc stays whole for the parsing below.
    int appArgc = argc;
    QCoreApplication app(appArgc, appArgv.data());

    const QString localeName = QLocale::system().name();
    const std::unique_ptr<QTranslator> messages = installCatalogue("kelsplit_", localeName);
    const std::unique_ptr<QTranslator> banner = installCatalogue("plonident_", localeName);
    // Needs the application and the catalogues in place, because the interrupt line is translated
    // and encoded once, during this call.
    installSignalHandling();

    if (argc == 1)
        options.usage();
    options.parseCommandLine(argc, argv);

    // Standard output is flushed before the status is returned, so a failed write turns a 0 from
    // runSequence into 1.
    return finalStatus(runSequence(options));
}
