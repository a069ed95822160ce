// Runs a fuzz target's entry point on stored inputs (files, or every file of
// the directories given), in name order. Used by CTest to replay the seed
// corpora and every input that once made a target fail; a failure shows as
// a crash or abort of this program, after the name of the input it was on.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);
// Present only in sanitizer builds.
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void *fd);

namespace {

bool readFile(const std::string &path, std::vector<uint8_t> &bytes) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bytes.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

void collect(const std::string &path, std::vector<std::string> &inputs, FILE *out, bool &ok) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        std::fprintf(out, "replay: no such input: %s\n", path.c_str());
        ok = false;
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        inputs.push_back(path);
        return;
    }
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            // Hidden files and notes beside the inputs are not inputs.
            if (entry->d_name[0] == '.' || std::strcmp(entry->d_name, "README.md") == 0)
                continue;
            names.push_back(path + "/" + entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
        collect(name, inputs, out, ok);
}

} // namespace

int main(int argc, char **argv) {
    // Our own report stream, so that what the target writes on standard
    // error can go to /dev/null (and be captured per input by the harness)
    // while crash reports still reach the log.
    const int reportFd = dup(2);
    FILE *out = fdopen(reportFd, "w");
    if (out == nullptr)
        return 2;
    setvbuf(out, nullptr, _IONBF, 0);
    if (__sanitizer_set_report_fd != nullptr)
        __sanitizer_set_report_fd(reinterpret_cast<void *>((intptr_t)reportFd));
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull < 0 || dup2(devNull, 2) != 2)
        return 2;
    close(devNull);

    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);

    bool ok = true;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i)
        collect(argv[i], inputs, out, ok);
    if (inputs.empty()) {
        std::fprintf(out, "replay: no input given\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    for (const std::string &input : inputs) {
        if (!readFile(input, bytes)) {
            std::fprintf(out, "replay: cannot read %s\n", input.c_str());
            ok = false;
            continue;
        }
        std::fprintf(out, "replay: %s\n", input.c_str());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::fprintf(out, "replay: %zu inputs run\n", inputs.size());
    return ok ? 0 : 1;
}
