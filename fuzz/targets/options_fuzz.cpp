// Option files: the tokenizer, nested option files and every option.
//
// An input holds up to three option files, "a", "b" and "c", separated by
// lines of "%%"; the run reads "-fopt a", so inputs can name each other and
// build chains and cycles. Properties: a run either accepts its options, and
// then every file the checks require is known, or ends with status 1 after a
// message.

#include "fuzz_support.h"

#include "run/kelsplit.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzBeginInput();
    static FuzzScratch scratch;
    scratch.clear();

    static const char *const names[] = {"a", "b", "c"};
    const std::string separator = "\n%%\n";
    const std::string input(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t end = input.find(separator, start);
        if (i == 2 || end == std::string::npos)
            end = input.size();
        scratch.write(names[i], data + start, end - start);
        if (end == input.size())
            break;
        start = end + separator.size();
    }

    StderrCapture capture;
    scratch.runInside([&] {
        KELSplitOptions options;
        char program[] = "kelsplit", fopt[] = "-fopt", file[] = "a";
        char *argv[] = {program, fopt, file, nullptr};
        try {
            options.parseCommandLine(3, argv);
        } catch (const FuzzExit &exit) {
            fuzzCheck(exit.status == 1, "an option error ends with a status other than 1");
            fuzzCheck(!capture.active() || !capture.text().empty(),
                      "an option error ends the run without a message");
            return;
        }
        fuzzCheck(options.tcfFile != nullptr && options.tdfFile != nullptr &&
                      !options.tsfFiles.empty() && options.prefix != nullptr,
                  "options accepted without the files the checks require");
        fuzzCheck(options.pending == 0, "options accepted with an option still missing its value");
        fuzzCheck(options.optionFile == nullptr, "option file still current after the parse");
    });
    return 0;
}
