// A window of the trace, parts by time and the index: the times of the
// command line, and the engine's steps for them, line by line.

#include "split/tdfsplit.h"
#include "split/window.h"
#include "split/partindex.h"

#include "base/console.h"
#include "base/runlog.h"

#include <cstring>

namespace split {

namespace {

using Wide = unsigned __int128;

constexpr uint64_t maxValue = ~uint64_t(0);

// 10^n for n up to 38.
Wide power10(int n) {
    Wide p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Decimal digits into `value`; false on overflow.
bool addDigit(uint64_t &value, char digit) {
    const uint64_t d = (uint64_t)(digit - '0');
    if (value > (maxValue - d) / 10)
        return false;
    value = value * 10 + d;
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

uint64_t saturate(Wide v) {
    return v > (Wide)maxValue ? maxValue : (uint64_t)v;
}

uint64_t addSaturated(uint64_t a, uint64_t b) {
    return a > maxValue - b ? maxValue : a + b;
}

[[noreturn]] void windowError(const QString &text) {
    writeLocal8Bit(stderr, text);
    exitProgram(1);
}

} // namespace

bool parseTime(const char *token, TimeValue &value) {
    value = TimeValue();
    const char *p = token;
    uint64_t mantissa = 0;
    int digits = 0, decimals = 0;
    for (; isDigit(*p); ++p, ++digits)
        if (!addDigit(mantissa, *p))
            return false;
    if (*p == '\0') {
        if (digits == 0)
            return false;
        value.kind = TimeValue::Clock;
        value.clock = mantissa;
        value.text = token;
        return true;
    }
    if (*p == '.') {
        ++p;
        for (; isDigit(*p); ++p, ++decimals)
            if (!addDigit(mantissa, *p))
                return false;
        if (decimals == 0)
            return false;
    }
    if (digits + decimals == 0)
        return false;
    static const struct {
        const char *name;
        int exponent; // of the unit in picoseconds
    } units[] = {{"s", 12}, {"ms", 9}, {"us", 6}, {"ns", 3}};
    for (const auto &unit : units) {
        if (std::strcmp(p, unit.name) == 0) {
            value.kind = TimeValue::WithUnit;
            value.mantissa = mantissa;
            value.exponent = unit.exponent - decimals;
            value.text = token;
            return true;
        }
    }
    return false;
}

bool parseLineNumber(const char *token, uint64_t &line) {
    uint64_t value = 0;
    const char *p = token;
    for (; isDigit(*p); ++p)
        if (!addDigit(value, *p))
            return false;
    if (p == token || *p != '\0' || value == 0)
        return false;
    line = value;
    return true;
}

int compareTimes(const TimeValue &a, const TimeValue &b) {
    if (a.kind == TimeValue::Clock)
        return a.clock < b.clock ? -1 : (a.clock > b.clock ? 1 : 0);
    // mantissa x 10^exponent on both sides: the one of the larger exponent
    // is scaled down to the other's. Beyond 10^19 a mantissa that is not 0
    // outweighs any other.
    const auto scaledOrder = [](const TimeValue &big, const TimeValue &small) {
        const int shift = big.exponent - small.exponent;
        if (big.mantissa == 0)
            return small.mantissa == 0 ? 0 : -1;
        if (shift > 19)
            return 1;
        const Wide scaled = (Wide)big.mantissa * power10(shift);
        return scaled < small.mantissa ? -1 : (scaled > small.mantissa ? 1 : 0);
    };
    if (a.exponent >= b.exponent)
        return scaledOrder(a, b);
    return -scaledOrder(b, a);
}

uint64_t tickPicoseconds(const QString &unit) {
    static const struct {
        const char *name;
        uint64_t picoseconds;
    } units[] = {{"h", 3600000000000000ull}, {"mn", 60000000000000ull}, {"s", 1000000000000ull},
                 {"ms", 1000000000ull},      {"us", 1000000ull},        {"ns", 1000ull},
                 {"ps", 1ull}};
    for (const auto &u : units)
        if (unit == QLatin1String(u.name))
            return u.picoseconds;
    return 0;
}

uint64_t toTicks(const TimeValue &value, uint64_t tickPs, bool roundUp) {
    // mantissa x 10^exponent / tickPs. The exponent is at most 12; below
    // -22 the value is less than a picosecond (a mantissa holds 20 digits),
    // and down to there both sides fit 128 bits.
    if (value.exponent < -22)
        return roundUp && value.mantissa != 0 ? 1 : 0;
    Wide numerator = value.mantissa;
    Wide denominator = tickPs;
    if (value.exponent >= 0)
        numerator *= power10(value.exponent);
    else
        denominator *= power10(-value.exponent);
    Wide ticks = numerator / denominator;
    if (roundUp && ticks * denominator != numerator)
        ++ticks;
    return saturate(ticks);
}

// ---------------------------------------------------------------------------
// Window

Window::Window(const WindowSettings &settings, PartIndex *index)
    : given(settings), partIndex(index) {
    started = !given.hasStart();
    bounded = given.any();
    setCutDue(false);
    boundsResolved = given.from.kind != TimeValue::WithUnit &&
                     given.to.kind != TimeValue::WithUnit &&
                     given.duration.kind != TimeValue::WithUnit;
    if (given.from.kind == TimeValue::Clock)
        fromBound = given.from.clock;
    if (given.to.kind == TimeValue::Clock)
        toBound = given.to.clock;
    if (given.duration.kind == TimeValue::Clock)
        maxSpan = given.duration.clock;
}

bool Window::resolve(uint64_t firstTime, uint64_t tickPs, const TimeValue *&failed) {
    const TimeValue *withUnit[] = {&given.from, &given.to, &given.duration};
    for (const TimeValue *v : withUnit) {
        if (v->kind == TimeValue::WithUnit && tickPs == 0) {
            failed = v;
            return false;
        }
    }
    // A bound falls on the first tick at or after it (-from), at or before
    // it (-to); a part covers at most the whole ticks of -t.
    if (given.from.kind == TimeValue::WithUnit)
        fromBound = addSaturated(firstTime, toTicks(given.from, tickPs, true));
    if (given.to.kind == TimeValue::WithUnit)
        toBound = addSaturated(firstTime, toTicks(given.to, tickPs, false));
    if (given.duration.kind == TimeValue::WithUnit)
        maxSpan = toTicks(given.duration, tickPs, false);
    boundsResolved = true;
    return true;
}

void Window::endRow(uint64_t bytes, const QString &unit) {
    if (!rowOpen)
        return;
    rowOpen = false;
    row.bytes = bytes;
    row.unit = unit;
    if (partIndex != nullptr)
        partIndex->add(row);
}

void Window::partClosing(uint64_t previousBytes, const QString &unit) {
    endRow(previousBytes, unit);
}

void Window::partOpened(const QByteArray &name) {
    row = PartRow();
    row.file = name;
    rowOpen = true;
    ++parts;
}

void Window::headWritten(uint64_t bytes, uint64_t instances, uint64_t waiting) {
    row.contextBytes = bytes;
    row.instances = instances;
    row.waiting = waiting;
}

void Window::partsEnded(uint64_t bytes, const QString &unit) {
    endRow(bytes, unit);
}

// ---------------------------------------------------------------------------
// The engine's steps

TDFSplitter::WindowStep TDFSplitter::windowLineStep() {
    const WindowStep step = windowStep((uint64_t)lineNumber + 1, timeSeen, currentTime);
    lineUnwritten = step == WindowStep::Skip;
    return step;
}

// A TM record: the time it sets is known now; it wrote nothing of its own.
TDFSplitter::WindowStep TDFSplitter::windowClockStep() {
    if (!window->resolved() && timeSeen)
        resolveWindow();
    return windowStep((uint64_t)lineNumber, timeSeen, currentTime);
}

TDFSplitter::WindowStep TDFSplitter::windowStep(uint64_t line, bool timed, uint64_t time) {
    Window &w = *window;
    if (w.pastEnd(line, timed, time)) {
        w.ended = true;
        return WindowStep::Stop;
    }
    if (!w.started) {
        if (!w.starts(line, timed, time))
            return WindowStep::Skip;
        openWindow(line);
    } else if (w.cutDue || w.tooLong(timed, time)) {
        // The cut before this line: the part ends after the one before.
        w.setCutDue(false);
        flushPending();
        nextPart();
    }
    w.lineInPart(line, timed, time);
    return WindowStep::Go;
}

// A line before the window: it changes the context as it would in a part,
// but nothing is written.
void TDFSplitter::keepUnwritten(AnyRef object, bool keep, int32_t instanceStatus) {
    if (object.kind == Kind::NewTrace) {
        for (int k = 0; k < pendingCapacity; ++k)
            pendingObjects[k] = AnyRef();
        pendingCount = 0;
    } else if (object && (keep || instanceStatus == 1)) {
        if (pendingCount == pendingCapacity)
            flushPending();
        pendingObjects[pendingCount++] = object;
    }
}

// The window's first line: the first part opens with the context at this
// point, as a part does after a cut; at the first line of the file there
// is none, and the part opens as the first part of any split.
void TDFSplitter::openWindow(uint64_t line) {
    window->started = true;
    flushPending();
    if (line == 1) {
        openNextPart();
        writeNewTraceLine("NT \"tdfsplit#" + QByteArray::number(partNumber) + "\"\n");
        timesSwitchedOn = false;
        unitWritten = false;
        return;
    }
    openPart(currentInstance);
}

void TDFSplitter::resolveWindow() {
    const TimeValue *failed = nullptr;
    const uint64_t tickPs = tickPicoseconds(timeUnitText);
    if (!window->resolve(firstTime, tickPs, failed)) {
        const WindowSettings &s = window->settings();
        const char *option = failed == &s.from ? "-from" : failed == &s.to ? "-to" : "-t";
        if (timeUnitText.isNull())
            windowError(fillArgs(translate("Error",
                                           "Error: %1 %2 needs the time unit of the trace, but "
                                           "the TDF file \"%3\" states none (TU) before its "
                                           "first time, line %4; give a clock value, without "
                                           "unit, instead.\n",
                                           "%1 is an option, %2 its value, %3 a file name, %4 a "
                                           "line number"),
                                 option, failed->text.constData(), fileName, lineNumber));
        windowError(fillArgs(translate("Error",
                                       "Error: %1 %2 cannot be converted: the time unit of the "
                                       "TDF file \"%3\" is \"%4\", not one of h, mn, s, ms, us, "
                                       "ns and ps; give a clock value, without unit, instead.\n",
                                       "%1 is an option, %2 its value, %3 a file name, %4 a time "
                                       "unit"),
                             option, failed->text.constData(), fileName, timeUnitText));
    }
    if (window->inverted()) {
        const WindowSettings &s = window->settings();
        windowError(fillArgs(translate("Error",
                                       "Error: -from %1 comes after -to %2 in this trace (clock "
                                       "values %3 and %4): the window holds nothing.\n",
                                       "%1 and %2 are times as given, %3 and %4 clock values"),
                             s.from.text.constData(), s.to.text.constData(),
                             (unsigned long long)window->fromClock(),
                             (unsigned long long)window->toClock()));
    }
}

// Before the next part opens: the one before it ends, and no part may be
// the index.
void TDFSplitter::windowPartClosing(uint64_t previousBytes) {
    if (PartIndex *index = window->index()) {
        if (isSameFile(partName.constData(), index->path().constData()))
            windowError(fillArgs(translate("Error",
                                           "Error: can't write file \"%1\": it is the index.\n",
                                           "%1 is a file name"),
                                 decodeLocal8Bit(partName.constData())));
        index->begin();
    }
    window->partClosing(previousBytes, timeUnitText);
}

void TDFSplitter::windowHead() {
    uint64_t instances = 0, waiting = 0;
    if (window->index() != nullptr) {
        for (const AnyRef e : log) {
            if (e.kind == Kind::Instance) {
                const Instance *i = instancesPool.get(e.ref);
                instances += i != nullptr && !i->deletion;
            } else if (e.kind == Kind::Message) {
                const Message *m = messagesPool.get(e.ref);
                waiting += m != nullptr && m->waiting;
            }
        }
    }
    window->headWritten(partStream.position(), instances, waiting);
}

// The end of the input: a cut still due is made as it would have been
// after the last line.
void TDFSplitter::windowFinish() {
    if (window->cutDue && !window->ended) {
        window->setCutDue(false);
        flushPending();
        if (!inputEnded)
            nextPart();
    }
}

void TDFSplitter::windowEnd() {
    if (!window->anyPart())
        windowError(fillArgs(translate("Error",
                                       "Error: no line of the TDF file \"%1\" lies in the window "
                                       "of -from, -to, -from_line and -to_line; no part is "
                                       "written.\n",
                                       "%1 is a file name"),
                             fileName));
    window->partsEnded(partStream.position(), timeUnitText);
    if (window->ended)
        report->stoppedEarly();
}

} // namespace split
