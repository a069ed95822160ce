#ifndef KELSPLIT_TESTS_SUPPORT_SCRATCH_H
#define KELSPLIT_TESTS_SUPPORT_SCRATCH_H

// Files of the tests that write real files: a directory of its own for one
// test, removed with what it holds, and the whole of a file as a string.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

struct Scratch {
    std::string dir;
    Scratch() {
        char path[] = "/tmp/kelsplit-test-XXXXXX";
        dir = mkdtemp(path);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::string at(const char *name) const { return dir + "/" + name; }
};

inline std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

#endif
