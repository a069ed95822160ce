// The times and line numbers of a window, as the command line gives them,
// and their conversion into clock ticks of a trace.

#include "split/window.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using split::TimeValue;

// Feeds command-line tokens through split::parseTime and split::parseLineNumber, then carries the
// parsed values on to comparison, to tick conversion and to a resolved split::Window. The tests
// are tables of literal cases, and each failure message names its token. The later tests build
// their TimeValue objects with the helper time(), so they rest on parseTime being right. A Window
// is first asked for its clock bounds after resolve() has been given the first time of the trace
// and the tick length.
constexpr uint64_t maxValue = ~uint64_t(0);

TEST(WindowTimes, WhatIsAClockValueATimeWithAUnitOrNeither) {
    const struct {
        const char *token;
        TimeValue::Kind kind;
        uint64_t clock;    // Clock
        // The digits are kept without the point, and each decimal place lowers the exponent by
        // one: 12.5s is 125 x 10^11 ps because a second is 10^12 ps, and 1.0005ns ends at 3 - 4 =
        // -1. The digits together must fit 64 bits, which is why 1844674407370955161.6s is refused
        // although its value before the point is small.
        uint64_t mantissa; // WithUnit: mantissa x 10^exponent ps
        int exponent;
    } cases[] = {
        {"0", TimeValue::Clock, 0, 0, 0},
        {"1234", TimeValue::Clock, 1234, 0, 0},
        {"18446744073709551615", TimeValue::Clock, maxValue, 0, 0},
        {"12.5s", TimeValue::WithUnit, 0, 125, 11},
        {"300ms", TimeValue::WithUnit, 0, 300, 9},
        {"40us", TimeValue::WithUnit, 0, 40, 6},
        {"7ns", TimeValue::WithUnit, 0, 7, 3},
        {"0.25s", TimeValue::WithUnit, 0, 25, 10},
        {".5ms", TimeValue::WithUnit, 0, 5, 8},
        {"1.0005ns", TimeValue::WithUnit, 0, 10005, -1},
        {"0s", TimeValue::WithUnit, 0, 0, 12},
        {"18446744073709551615ns", TimeValue::WithUnit, 0, maxValue, 3},
        // Neither: the kind stays None.
        {"", TimeValue::None, 0, 0, 0},
        {"s", TimeValue::None, 0, 0, 0},
        {".s", TimeValue::None, 0, 0, 0},
        {"1.s", TimeValue::None, 0, 0, 0},
        {"1.", TimeValue::None, 0, 0, 0},
        {"12.5", TimeValue::None, 0, 0, 0},
        {"12min", TimeValue::None, 0, 0, 0},
        {"5h", TimeValue::None, 0, 0, 0},
        {"3ps", TimeValue::None, 0, 0, 0},
        {"12.5S", TimeValue::None, 0, 0, 0},
        {"1 s", TimeValue::None, 0, 0, 0},
        {"-1", TimeValue::None, 0, 0, 0},
        {"+1", TimeValue::None, 0, 0, 0},
        {"1e3", TimeValue::None, 0, 0, 0},
        {"0x10", TimeValue::None, 0, 0, 0},
        {"1.5.5s", TimeValue::None, 0, 0, 0},
        {"18446744073709551616", TimeValue::None, 0, 0, 0},
        {"1844674407370955161.6s", TimeValue::None, 0, 0, 0},
    };
    for (const auto &c : cases) {
        TimeValue v;
        v.kind = TimeValue::Clock; // whatever came before is replaced
        const bool read = split::parseTime(c.token, v);
        EXPECT_EQ(read, c.kind != TimeValue::None) << c.token;
        EXPECT_EQ(v.kind, c.kind) << c.token;
        if (c.kind == TimeValue::Clock) {
            EXPECT_EQ(v.clock, c.clock) << c.token;
        } else if (c.kind == TimeValue::WithUnit) {
            EXPECT_EQ(v.mantissa, c.mantissa) << c.token;
            EXPECT_EQ(v.exponent, c.exponent) << c.token;
        }
        // The token itself is kept in text as it was typed. That is checked after a successful
        // read; a refused token promises no more than the kind None.
        if (read) {
            EXPECT_EQ(v.text, QByteArray(c.token));
        }
    }
}

TEST(WindowTimes, LineNumbersCountFromOne) {
    const struct {
        const char *token;
        bool read;
        uint64_t line;
    } cases[] = {
        {"1", true, 1},
        {"007", true, 7},
        {"18446744073709551615", true, maxValue},
        {"0", false, 0},
        {"", false, 0},
        {"-3", false, 0},
        {"12a", false, 0},
        {"1.0", false, 0},
        {"18446744073709551616", false, 0},
    };
    for (const auto &c : cases) {
        // 99 is the result of no row, so it shows whether a refused token left the caller's
        // variable alone.
        uint64_t line = 99;
        EXPECT_EQ(split::parseLineNumber(c.token, line), c.read) << c.token;
        EXPECT_EQ(line, c.read ? c.line : 99u) << c.token;
    }
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a function
// that returns one. A token that fails is reported, and the test goes on with what parseTime left.
TimeValue time(const char *token) {
    TimeValue v;
    EXPECT_TRUE(split::parseTime(token, v)) << token;
    return v;
}

TEST(WindowTimes, TimesOfOneKindAreOrderedExactly) {
    const struct {
        const char *a, *b;
        // The sign of a against b, as exactly -1, 0 or 1. Different exponents have to be brought
        // together first: 2ms is 2 x 10^9 and 1500us is 1500 x 10^6, so 2000 is compared with 1500
        // and the order is 1.
        int order;
    } cases[] = {
        {"5", "4", 1},
        {"4", "5", -1},
        {"7", "7", 0},
        {"2ms", "1500us", 1},
        {"1s", "1000ms", 0},
        {"1000ms", "1s", 0},
        {"0s", "0ns", 0},
        {"1ns", "0.0001s", -1},
        {"0.000000001s", "1ns", 0},
        {"0.0000000011s", "1ns", 1},
        // A mantissa that a shift of more than 19 digits would overflow.
        {"1s", "0.000000000000000000001ns", 1},
        {"0s", "0.000000000000000000001ns", -1},
        {"18446744073709551615s", "18446744073709551615ns", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(split::compareTimes(time(c.a), time(c.b)), c.order) << c.a << " " << c.b;
}

TEST(WindowTimes, ATimeWithAUnitBecomesTicksOfTheTraceUnit) {
    const struct {
        const char *token;
        const char *unit; // the TU text
        // The tick count rounded down and rounded up; the two agree when the time is a whole
        // number of ticks. 90s is one and a half mn, hence 1 and 2. A result beyond 64 bits stays
        // at maxValue in both directions.
        uint64_t down, up;
    } cases[] = {
        {"12.5s", "us", 12500000, 12500000},
        {"300ms", "ms", 300, 300},
        {"1s", "h", 0, 1},
        {"90s", "mn", 1, 2},
        {"7200s", "h", 2, 2},
        {"1.5ns", "ns", 1, 2},
        {"2.5us", "ps", 2500000, 2500000},
        {"0.1ns", "ps", 100, 100},
        {"0s", "s", 0, 0},
        {"1.0000000000000000001ns", "ns", 1, 2},
        // Far below a tick of any unit, whatever the digits.
        {"0.00000000000000000000000001ns", "h", 0, 1},
        {"0.00000000000000000000000000s", "h", 0, 0},
        {"18446744073709551615s", "ps", maxValue, maxValue},
    };
    for (const auto &c : cases) {
        const uint64_t tick = split::tickPicoseconds(QString::fromLatin1(c.unit));
        // tickPicoseconds answers 0 for a unit it does not know, so the test ends here before 0 is
        // used as the length of a tick.
        ASSERT_NE(tick, 0u) << c.unit;
        EXPECT_EQ(split::toTicks(time(c.token), tick, false), c.down) << c.token << " " << c.unit;
        EXPECT_EQ(split::toTicks(time(c.token), tick, true), c.up) << c.token << " " << c.unit;
    }
    // Units match exactly: capitals, a trailing blank and the near miss min (the known one is mn)
    // all give 0.
    for (const char *unknown : {"", "min", "cycles", "US", "us "})
        EXPECT_EQ(split::tickPicoseconds(QString::fromLatin1(unknown)), 0u) << unknown;
    EXPECT_EQ(split::tickPicoseconds(QString()), 0u);
}

// -from falls on the first tick at or after it, -to on the last at or
// before it, both counted from the first time; -t holds whole ticks.
TEST(WindowTimes, TheBoundsOfAWindowAreClockValuesOnceTheFirstTimeIsKnown) {
    // With ms ticks and a first time of 1000, from rounds up to 2 ticks and to rounds down to 2,
    // so both bounds land on 1002. The window is a single tick wide, which still does not count as
    // inverted.
    split::WindowSettings s;
    s.from = time("1.5ms");
    s.to = time("2.5ms");
    s.duration = time("0.75ms");
    split::Window w(s, nullptr);
    EXPECT_FALSE(w.resolved());
    const TimeValue *failed = nullptr;
    ASSERT_TRUE(w.resolve(1000, split::tickPicoseconds("ms"), failed));
    EXPECT_TRUE(w.resolved());
    EXPECT_EQ(w.fromClock(), 1002u);
    EXPECT_EQ(w.toClock(), 1002u);
    EXPECT_FALSE(w.inverted());
    EXPECT_TRUE(w.starts(1, true, 1002));
    EXPECT_FALSE(w.starts(1, true, 1001));
    // With false as the second argument the clock value has no say: 5000 neither starts the window
    // nor, further down, ends it.
    EXPECT_FALSE(w.starts(1, false, 5000));
    EXPECT_FALSE(w.pastEnd(1, true, 1002));
    EXPECT_TRUE(w.pastEnd(1, true, 1003));
    EXPECT_FALSE(w.pastEnd(1, false, 5000));
    // A part that covers 0 ticks takes none more: 0.75 ms is no whole tick.
    w.lineInPart(1, true, 1002);
    EXPECT_FALSE(w.tooLong(true, 1002));
    EXPECT_TRUE(w.tooLong(true, 1003));
    // An earlier time is as much outside the part as a later one: the part stands at 1002 and
    // spans 0 ticks, so 1001 is refused like 1003.
    EXPECT_TRUE(w.tooLong(true, 1001));
    EXPECT_FALSE(w.tooLong(false, 9999));

    split::Window unconvertible(s, nullptr);
    // A tick length of 0 leaves bounds with a unit unconvertible. The pointer is compared, not the
    // value, so failed must point at the from of the window's own settings().
    EXPECT_FALSE(unconvertible.resolve(1000, 0, failed));
    EXPECT_EQ(failed, &unconvertible.settings().from);

    // A clock value needs no unit; a bound near the end of the clock stays
    // there.
    split::WindowSettings clock;
    clock.from = time("5000");
    clock.to = time("18446744073709551615s");
    split::Window mixed(clock, nullptr);
    ASSERT_TRUE(mixed.resolve(10, split::tickPicoseconds("ns"), failed));
    EXPECT_EQ(mixed.fromClock(), 5000u);
    // The first time of 10 is added to a tick count that is already at the limit; plain 64-bit
    // addition would wrap round to 9.
    EXPECT_EQ(mixed.toClock(), maxValue);
    clock.to = time("4us");
    split::Window inverted(clock, nullptr);
    // resolve() succeeds even when the bounds are the wrong way round: 4us is 4000 ticks, plus 10
    // gives 4010, which lies before 5000. A caller has to ask inverted() separately.
    ASSERT_TRUE(inverted.resolve(10, split::tickPicoseconds("ns"), failed));
    EXPECT_EQ(inverted.toClock(), 4010u);
    EXPECT_TRUE(inverted.inverted());
}

} // namespace
