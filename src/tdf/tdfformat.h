#ifndef KELSPLIT_TDF_TDFFORMAT_H
#define KELSPLIT_TDF_TDFFORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Record fields formatted straight into room reserved in the part's buffer.
// A line reserves room for all of its fields at once; each function then
// writes one field at `p` without a bounds check and returns the end of what
// it wrote.
namespace TDFFormat {

constexpr size_t decimalRoom = 20; // 2^64 - 1
constexpr size_t numberRoom = 10;  // '0', eight hexadecimal digits, 'h'
// The room of one record line of an opcode and up to four numbers of any kind.
constexpr size_t lineRoom = 3 + 4 * (decimalRoom + 1);

// "00" "01" ... "99": two digits per division.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = char('0' + i / 10);
            text[2 * i + 1] = char('0' + i % 10);
        }
    }
};
inline constexpr DigitPairs digitPairs;

// "00" "01" ... "ff": the two hexadecimal digits of each byte.
struct HexPairs {
    char text[512];
    constexpr HexPairs() : text() {
        for (int i = 0; i < 256; ++i) {
            text[2 * i] = "0123456789abcdef"[i >> 4];
            text[2 * i + 1] = "0123456789abcdef"[i & 15];
        }
    }
};
inline constexpr HexPairs hexPairs;

inline constexpr uint64_t powersOfTen[20] = {1ull,
                                             10ull,
                                             100ull,
                                             1000ull,
                                             10000ull,
                                             100000ull,
                                             1000000ull,
                                             10000000ull,
                                             100000000ull,
                                             1000000000ull,
                                             10000000000ull,
                                             100000000000ull,
                                             1000000000000ull,
                                             10000000000000ull,
                                             100000000000000ull,
                                             1000000000000000ull,
                                             10000000000000000ull,
                                             100000000000000000ull,
                                             1000000000000000000ull,
                                             10000000000000000000ull};

inline unsigned decimalLength(uint64_t n) {
    // 1233 / 4096 is just above log10(2): an estimate from the bit length
    // that is exact or one too small.
    const unsigned bits = 64 - (unsigned)__builtin_clzll(n | 1);
    const unsigned estimate = (bits * 1233) >> 12;
    return estimate + ((n | 1) >= powersOfTen[estimate]);
}

// The digits of n in decimal, ending at `end`.
template <class T> inline void decimalDigits(T n, char *end) {
    while (n >= 100) {
        const unsigned pair = (unsigned)(n % 100);
        n /= 100;
        end -= 2;
        std::memcpy(end, digitPairs.text + 2 * pair, 2);
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, digitPairs.text + 2 * n, 2);
    } else {
        *--end = char('0' + n);
    }
}

// Below a million, the usual size of identifiers: the three digit pairs at
// once, without a loop, and the leading zeros shifted out. Writes eight
// bytes whatever the length: the room of a number covers them.
[[gnu::always_inline]] inline char *smallDecimal(char *p, uint32_t n) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // n / 10^4 in the upper half of a fixed-point number, the rest as its
    // fraction, from which each multiplication by 100 brings up a pair. The
    // constant is 2^32 / 10^4 rounded up: its error stays below 10^-4 of the
    // fraction for any n below a million, so no digit is off.
    const uint64_t whole = (uint64_t)n * 429497;
    const uint64_t middle = (whole & 0xffffffffu) * 100;
    const uint64_t last = (middle & 0xffffffffu) * 100;
    uint16_t pairs[3];
    std::memcpy(&pairs[0], digitPairs.text + 2 * (whole >> 32), 2);
    std::memcpy(&pairs[1], digitPairs.text + 2 * (middle >> 32), 2);
    std::memcpy(&pairs[2], digitPairs.text + 2 * (last >> 32), 2);
    const uint64_t x = (uint64_t)pairs[0] | (uint64_t)pairs[1] << 16 | (uint64_t)pairs[2] << 32;
    // The first digit that is not '0' (the last digit counts even if it is).
    const uint64_t values = (x - 0x303030303030ull) | (uint64_t)1 << 40;
    const unsigned zeros = (unsigned)__builtin_ctzll(values) / 8;
    const uint64_t digits = x >> (8 * zeros);
    std::memcpy(p, &digits, 8);
    return p + 6 - zeros;
#else
    const unsigned length = decimalLength(n);
    decimalDigits(n, p + length);
    return p + length;
#endif
}

[[gnu::always_inline]] inline char *decimal(char *p, uint64_t n) {
    if (n < 1000000)
        return smallDecimal(p, (uint32_t)n);
    const unsigned length = decimalLength(n);
    if (n <= 0xFFFFFFFFu)
        decimalDigits((uint32_t)n, p + length);
    else
        decimalDigits(n, p + length);
    return p + length;
}

// At least 20 bits, so five to eight hexadecimal digits, a '0' before a first
// digit that is a letter (the reader takes a token that starts with a letter
// for no number) and the 'h'. Writes eight digit bytes whatever the length:
// the room of a number covers them.
[[gnu::always_inline]] inline char *hexadecimal(char *p, uint32_t n) {
    const unsigned digits = (unsigned)(35 - __builtin_clz(n | 1)) / 4;
    *p = '0';
    p += (n >> (4 * (digits - 1))) >= 10;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The eight digits of n, the first in the lowest byte, then shifted so
    // that its leading zeros drop out.
    uint16_t pairs[4];
    std::memcpy(&pairs[0], hexPairs.text + 2 * (n >> 24), 2);
    std::memcpy(&pairs[1], hexPairs.text + 2 * ((n >> 16) & 0xff), 2);
    std::memcpy(&pairs[2], hexPairs.text + 2 * ((n >> 8) & 0xff), 2);
    std::memcpy(&pairs[3], hexPairs.text + 2 * (n & 0xff), 2);
    const uint64_t x = (uint64_t)pairs[0] | (uint64_t)pairs[1] << 16 | (uint64_t)pairs[2] << 32 |
                       (uint64_t)pairs[3] << 48;
    const uint64_t shifted = x >> (8 * (8 - digits));
    std::memcpy(p, &shifted, 8);
#else
    for (unsigned k = 0; k < digits; ++k)
        p[k] = "0123456789abcdef"[(n >> (4 * (digits - 1 - k))) & 15];
#endif
    p[digits] = 'h';
    return p + digits + 1;
}

// Numbers below 1000000 in decimal, larger ones in hexadecimal with "h".
[[gnu::always_inline]] inline char *number(char *p, uint32_t n) {
    return n < 1000000 ? smallDecimal(p, n) : hexadecimal(p, n);
}

template <size_t N> inline char *text(char *p, const char (&s)[N]) {
    std::memcpy(p, s, N - 1);
    return p + N - 1;
}

} // namespace TDFFormat

#endif
