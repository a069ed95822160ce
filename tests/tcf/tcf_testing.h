#ifndef KELSPLIT_TESTS_TCF_TESTING_H
#define KELSPLIT_TESTS_TCF_TESTING_H

// Helpers of the configuration tests: the diagnostics a piece of code writes
// to standard error, and a TCF text read and loaded in one go.

#include "base/error.h"
#include "tcf/resource.h"
#include "tcf/tcf.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

// Collects what is written to file descriptor 2 while it lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        mFile = std::tmpfile();
        mSaved = dup(2);
        dup2(fileno(mFile), 2);
    }
    ~StderrCapture() { take(); }
    std::string take() {
        if (mSaved < 0)
            return mText;
        std::fflush(stderr);
        dup2(mSaved, 2);
        close(mSaved);
        mSaved = -1;
        std::rewind(mFile);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, mFile)) > 0)
            mText.append(buffer, n);
        std::fclose(mFile);
        return mText;
    }

private:
    FILE *mFile = nullptr;
    int mSaved = -1;
    std::string mText;
};

struct Loaded {
    std::unique_ptr<ResourceNode> tree;
    std::unique_ptr<TCFConfig> config;
    std::string errors; // everything reported, as printed
    int errorCount = 0;
    Configuration *first() const {
        return config && !config->configurations().empty() ? config->configurations()[0].get()
                                                           : nullptr;
    }
};

// Reads `text` as the file "t.tcf" and, when that gives a tree, loads it.
inline Loaded loadText(const std::string &text) {
    Loaded result;
    errorCount = 0;
    StderrCapture capture;
    result.tree.reset(
        ResourceNode::readText(QByteArray::fromStdString(text), QStringLiteral("t.tcf"), false));
    if (result.tree)
        result.config = loadTCF(result.tree.get());
    result.errors = capture.take();
    result.errorCount = errorCount;
    errorCount = 0;
    return result;
}

#endif
