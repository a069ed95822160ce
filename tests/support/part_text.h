#ifndef KELSPLIT_TESTS_SUPPORT_PART_TEXT_H
#define KELSPLIT_TESTS_SUPPORT_PART_TEXT_H

// The plain forms of what a part holds, made the slow and obvious way, the
// inputs that reach every form, and a part file to write through the part
// stream: for the tests of the product's writer and of the reference's, which
// must agree with the same plain forms.

#include "tcf/tcf.h"
#include "tdf/tdf_db.h"
#include "tdf/tdffactory.h"
#include "tdf/tdfoutput.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

inline std::string hexNotation(uint32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", n);
    std::string s(buf);
    if (s[0] >= 'a')
        s = "0" + s;
    return s + "h";
}

// Numbers below a million in decimal, larger ones in hexadecimal.
inline std::string traceNumber(uint32_t n) {
    return n < 1000000 ? std::to_string(n) : hexNotation(n);
}

// The TM line of a time: its high half only when there is one.
inline std::string plainTimeLine(uint64_t time) {
    const uint32_t high = (uint32_t)(time >> 32);
    return "TM " + (high != 0 ? traceNumber(high) + " " : std::string()) +
           traceNumber((uint32_t)time);
}

// Numbers around every change of length, every bit, and random ones.
inline std::vector<uint64_t> numbersOfEveryLength() {
    std::vector<uint64_t> values = {0, ~uint64_t(0)};
    for (uint64_t p = 1; p <= 1000000000000000000ull; p *= 10) {
        values.push_back(p - 1);
        values.push_back(p);
        values.push_back(p + 1);
    }
    for (int bit = 0; bit < 64; ++bit)
        values.push_back(uint64_t(1) << bit);
    std::mt19937_64 random(7);
    for (int k = 0; k < 2000; ++k)
        values.push_back(random() >> (random() % 64));
    return values;
}

// Writes rounds of numbers of every length, as decimals and as trace
// numbers, until they straddle the end of the part's buffer several times;
// returns their plain form.
template <class Writer> std::string writeNumberRounds(Writer &writer) {
    const std::vector<uint64_t> values = numbersOfEveryLength();
    std::string expected;
    for (size_t round = 0; expected.size() < 3 * TDFOutputStream::bufferSize; ++round) {
        for (uint64_t v : values) {
            writer.writeDecimal(v);
            expected += std::to_string(v) + ' ';
            writer.put(' ');
            const uint32_t small = (uint32_t)(v ^ round);
            writer.writeNumber(small);
            expected += traceNumber(small) + '\n';
            writer.put('\n');
        }
    }
    return expected;
}

// Times whose high halves come back (a writer may keep the text of the last
// one), return to none and change with or without the low half.
inline std::vector<uint64_t> timesWhateverHalfChanges() {
    const uint32_t highs[] = {0, 1, 0, 7, 7, 999999, 1000000, 0xffffffffu, 0, 0xa0000000u};
    std::mt19937 random(5);
    std::vector<uint64_t> times;
    for (int k = 0; k < 400; ++k) {
        const uint32_t high = highs[k % 10 == 9 ? random() % 10 : (k / 10) % 10];
        const uint32_t low = k % 3 == 0 ? (uint32_t)k : (uint32_t)random();
        times.push_back((uint64_t)high << 32 | low);
    }
    return times;
}

// Times as a trace has them: growing by small steps, now and then an older
// one (a part's head) or one of another high half, across the points where
// the low half gains a digit, turns hexadecimal, starts with a letter or wraps.
inline std::vector<uint64_t> timesInSmallSteps() {
    const uint64_t starts[] = {0,
                               999000,
                               0xff000,
                               0x10ff00,
                               0xfff000,
                               0x9ffff000,
                               0xafff0000,
                               0xfffff000,
                               (uint64_t(3) << 32) + 0x0f4000,
                               (uint64_t(0xa0000000) << 32) + 0xffffe000};
    std::mt19937 random(17);
    std::vector<uint64_t> times;
    for (uint64_t time : starts) {
        for (int k = 0; k < 3000; ++k) {
            time += random() % (k % 100 == 0 ? 70000 : 3000);
            uint64_t written = time;
            if (k % 50 == 7)
                written -= random() % 1000000;
            else if (k % 70 == 9)
                written ^= uint64_t(1) << 32; // the same low half, another high one
            times.push_back(written);
        }
    }
    return times;
}

// Whether `written` holds the plain time line of each time, line for line;
// "" when it does, else the first line that differs.
inline std::string differsFromTimeLines(const std::string &written,
                                        const std::vector<uint64_t> &times) {
    std::istringstream in(written);
    std::string line;
    for (uint64_t time : times) {
        const std::string expected = plainTimeLine(time);
        if (!std::getline(in, line) || line != expected)
            return "time " + std::to_string(time) + ": \"" + line + "\" instead of \"" + expected +
                   "\"";
    }
    return std::getline(in, line) ? "more lines than times" : "";
}

// `count` blocks of `config`, block k identified as 100 + k.
inline std::vector<TDFRef<TDFDefinitionBlock>> numberedBlocks(const Configuration *config,
                                                              uint32_t count) {
    std::vector<TDFRef<TDFDefinitionBlock>> blocks;
    for (uint32_t k = 0; k < count; ++k) {
        blocks.push_back(TDFFactory::instance()->createDefinitionBlock());
        blocks.back()->setConfiguration(config);
        blocks.back()->identification[0] = 100 + k;
    }
    return blocks;
}

// Selects blocks 0 to count - 1 (identified as 100 + k) in random order,
// through `select`, told whether the block is another than the current one;
// returns the lines of each block introduced once and selected by its number
// afterwards.
inline std::string selectBlocksAtRandom(size_t count,
                                        const std::function<void(size_t, bool)> &select) {
    std::mt19937 random(13);
    std::map<size_t, int> numbers;
    std::string expected;
    size_t current = count;
    for (int step = 0; step < 5000; ++step) {
        const size_t k = step < 60 ? (size_t)step * 7 % count : random() % count;
        select(k, k != current);
        if (k == current)
            continue;
        current = k;
        if (numbers.count(k) == 0) {
            const int number = (int)numbers.size() + 1;
            numbers[k] = number;
            expected += "SF " + std::to_string(number) + " " + std::to_string(100 + k) + "\n";
        } else {
            expected += "CS " + std::to_string(numbers[k]) + "\n";
        }
    }
    return expected;
}

// The whole of a file.
inline std::string readAll(const QByteArray &path) {
    std::ifstream in(path.constData(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A part file in a temporary directory, read back whole once closed.
struct ScratchPart {
    QTemporaryDir dir;
    QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("part.tdf")));
    TDFOutputStream stream;

    ScratchPart() { EXPECT_TRUE(stream.open(name)); }
    // Bytes the stream has written out to the file so far.
    int64_t onDisk() const { return QFileInfo(QString::fromLocal8Bit(name)).size(); }
    // Fills the buffer up to `spare` bytes before its end, with whole lines.
    std::string fillUpTo(size_t spare) {
        std::string filler(TDFOutputStream::bufferSize - spare, 'x');
        for (size_t k = 99; k < filler.size(); k += 100)
            filler[k] = '\n';
        stream.write(filler.data(), filler.size());
        return filler;
    }
    std::string closeAndRead() {
        EXPECT_TRUE(stream.close());
        return readAll(name);
    }
};

#endif
