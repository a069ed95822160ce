#include "run/options.h"

#include "base/console.h"

#include <sys/stat.h>

Options::Options(const char *programName) : programName(programName) {}

Options::~Options() = default;

void Options::parseCommandLine(int argc, char **argv) {
    const int savedPending = pending;
    const char *savedFile = optionFile;
    const int savedLine = optionLine;
    pending = 0;
    for (int i = 1; i < argc; ++i)
        parseOption(argv[i]);
    if (savedFile == nullptr)
        checkOptions();
    pending = savedPending;
    optionFile = savedFile;
    optionLine = savedLine;
}

void Options::parseOptionFile(const char *path) {
    const int savedPending = pending;
    const char *savedFile = optionFile;
    const int savedLine = optionLine;

    if (openOptionFiles >= maxOptionFileNesting) {
        printError(stderr, translate("Error", "Error: too many nested option files.\n"));
        exitProgram(1);
    }
    // Reported where the file is named, like a file that cannot be opened.
    const auto unreadable = [&]() {
        optionFile = savedFile;
        optionLine = savedLine;
        printError(stderr, fillArgs(translate("Error", "Error:can't open option file \"%1\"\n",
                                              "%1 is a file name"),
                                    path));
        exitProgram(1);
    };
    FILE *file = std::fopen(path, "r");
    // A directory opens for reading but yields no bytes: it is no option file.
    struct stat info;
    if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        file = nullptr;
    }
    if (file == nullptr)
        unreadable();
    // A fatal end inside a nested file must not leave this one open when the
    // exit is replaced by something that does not end the process.
    const int cleanup = addExitCleanup([](void *f) { std::fclose((FILE *)f); }, file);
    ++openOptionFiles;
    optionFile = path;
    optionLine = 1;

    char token[maxTokenLength + 1];
    int length = 0;
    auto append = [&](int c) {
        if (length == maxTokenLength) {
            printError(stderr, translate("Error", ":Error option too long.\n"));
            exitProgram(1);
        }
        // A token reaches the options as a C string, which cannot hold a NUL:
        // refuse it rather than cut the token short without a word.
        if (c == '\0') {
            printError(stderr, translate("Error", "Error: NUL byte in option file.\n"));
            exitProgram(1);
        }
        token[length++] = (char)c;
    };
    auto flush = [&]() {
        if (length == 0)
            return;
        token[length] = '\0';
        length = 0;
        parseOption(token);
    };

    int c;
    while ((c = std::fgetc(file)) != EOF) {
        switch (c) {
        case '\t':
        case '\n':
        case '\r':
        case ' ':
            // A token ended by a line feed belongs to the line it stands on.
            flush();
            if (c == '\n')
                ++optionLine;
            break;
        case '"':
        case '\'':
            break;
        case '\\':
            c = std::fgetc(file);
            if (c == EOF)
                break; // a trailing backslash escapes nothing
            append(c);
            if (c == '\n')
                ++optionLine;
            break;
        default:
            append(c);
            break;
        }
    }
    flush();
    removeExitCleanup(cleanup);
    // A read error must not pass for the end of the file.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    --openOptionFiles;
    if (failed)
        unreadable();

    pending = savedPending;
    optionFile = savedFile;
    optionLine = savedLine;
}

void Options::printError(FILE *stream, const QString &message) {
    if (programName != nullptr) {
        std::fputs(programName, stream);
        std::fputc(':', stream);
    }
    if (optionFile != nullptr) {
        std::fputs(optionFile, stream);
        std::fprintf(stream, ":%d:", optionLine);
    }
    writeLocal8Bit(stream, message);
}
