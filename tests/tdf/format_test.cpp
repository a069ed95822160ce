// The field formatters that both writers of a part use, against the plain
// forms of the numbers.

#include "../support/part_text.h"
#include "tdf/tdfformat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

// Every formatter against the plain way, on every value below a million
// (the decimal path of trace numbers), the edges of each length and form, and
// random values; each must write nothing beyond the room it is given.
TEST(WriterDigits, FormattersMatchThePlainFormAndStayInsideTheirRoom) {
    std::vector<uint64_t> values;
    for (uint64_t v = 0; v < 1000000; ++v)
        values.push_back(v);
    for (uint64_t v : {15ull, 16ull, 255ull, 256ull, 999999ull, 1000000ull, 0x9fffffffull,
                       0xa0000000ull, 0xffffffffull, 0x100000000ull, ~0ull})
        values.push_back(v);
    for (int shift = 0; shift < 64; shift += 4) {
        values.push_back(uint64_t(0x9) << shift);
        values.push_back(uint64_t(0xa) << shift);
        values.push_back((uint64_t(0x10) << shift) - 1);
    }
    std::mt19937_64 random(3);
    for (int k = 0; k < 500000; ++k)
        values.push_back(random() >> (random() % 64));

    const char guard = '#';
    char buffer[64];
    char *const p = buffer + 8;
    for (uint64_t v : values) {
        std::memset(buffer, guard, sizeof buffer);
        char *end = TDFFormat::decimal(p, v);
        ASSERT_EQ(std::string(p, end), std::to_string(v));
        ASSERT_EQ(std::string(buffer, 8) + std::string(p + TDFFormat::decimalRoom, buffer + 64),
                  std::string(64 - TDFFormat::decimalRoom, guard))
            << "decimal " << v;
        if (v > 0xffffffffu)
            continue;
        const uint32_t n = (uint32_t)v;
        std::memset(buffer, guard, sizeof buffer);
        end = TDFFormat::number(p, n);
        ASSERT_EQ(std::string(p, end), traceNumber(n));
        std::memset(buffer, guard, sizeof buffer);
        end = TDFFormat::hexadecimal(p, n);
        ASSERT_EQ(std::string(p, end), hexNotation(n));
        ASSERT_EQ(std::string(buffer, 8) + std::string(p + TDFFormat::numberRoom, buffer + 64),
                  std::string(64 - TDFFormat::numberRoom, guard))
            << "hexadecimal " << n;
    }
}
