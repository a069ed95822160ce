#ifndef KELSPLIT_SPLIT_WINDOW_H
#define KELSPLIT_SPLIT_WINDOW_H

// A window of the trace and parts by time: which lines of the TDF file go
// into parts, and when a part that covers too long a time is cut. Also
// follows what each part covers (lines, times, its start) for the index.
//
// Every line has a time: a TM line the time it sets, any other line the
// clock as it stands when the line is read (the last TM, plus the time
// steps of the objects since), which is the time an object of that line
// carries. Lines before the first TM of a trace (of the file, or of a new
// trace inside it) have none.
//
// The window is one stretch of the file: it starts at the first line at or
// after -from_line whose time is at or after -from, and ends before the
// first line after -to_line or whose time is after -to.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace split {

class PartIndex;

// A time of the command line: a clock value of the trace, or a time with a
// unit, which is a time after the trace's first time (-from, -to) or a
// length of time (-t).
struct TimeValue {
    enum Kind : uint8_t { None, Clock, WithUnit };
    Kind kind = None;
    uint64_t clock = 0;    // Clock
    uint64_t mantissa = 0; // WithUnit: mantissa x 10^exponent picoseconds
    int exponent = 0;
    QByteArray text; // as given, for the messages

    bool given() const { return kind != None; }
};

// A clock value (decimal digits), or a decimal number ("12", "12.5", "0.25")
// followed by s, ms, us or ns. False for anything else, or a number that does
// not fit 64 bits.
bool parseTime(const char *token, TimeValue &value);
// A line number: decimal digits, from 1 on. False otherwise.
bool parseLineNumber(const char *token, uint64_t &line);
// Orders two times of one kind: below 0 when a comes first, 0 when equal.
int compareTimes(const TimeValue &a, const TimeValue &b);
// Picoseconds in one tick of a trace whose TU text is `unit` (h, mn, s, ms,
// us, ns or ps); 0 for any other text.
uint64_t tickPicoseconds(const QString &unit);
// A time with a unit in ticks of `tickPs` picoseconds, rounded down or up;
// the largest value when it does not fit.
uint64_t toTicks(const TimeValue &value, uint64_t tickPs, bool roundUp);

struct WindowSettings {
    TimeValue from, to;
    uint64_t fromLine = 0, toLine = 0; // 0: not given
    TimeValue duration;                // -t

    bool hasStart() const { return from.given() || fromLine != 0; }
    bool hasWindow() const { return hasStart() || to.given() || toLine != 0; }
    bool any() const { return hasWindow() || duration.given(); }
};

// What one part covers, as the index tells it.
struct PartRow {
    QByteArray file;
    uint64_t firstLine = 0, lastLine = 0; // 0: the part holds no input line
    // The earliest and the latest time of its lines; the earliest above the
    // latest while none has a time.
    uint64_t firstTime = ~uint64_t(0), lastTime = 0;
    QString unit;                         // TU text of the trace, null for none
    uint64_t bytes = 0;
    uint64_t contextBytes = 0; // the head, for a part that starts with a context
    uint64_t instances = 0;    // live instances at its start
    uint64_t waiting = 0;      // messages waiting for their return at its start

    bool timed() const { return firstTime <= lastTime; }
    void add(uint64_t line, bool hasTime, uint64_t time) {
        if (firstLine == 0)
            firstLine = line;
        lastLine = line;
        if (hasTime) {
            if (time > lastTime)
                lastTime = time;
            if (time < firstTime)
                firstTime = time;
        }
    }
};

// The state of a window over one split, driven by the engine line by line.
class Window {
public:
    // `index` (null for none) is told of every part; it outlives the split.
    Window(const WindowSettings &settings, PartIndex *index);

    const WindowSettings &settings() const { return given; }
    PartIndex *index() const { return partIndex; }

    // Whether the first part waits for the window's first line.
    bool opensLater() const { return given.hasStart(); }

    // ---- The bounds in ticks, once the first time of the file is known.
    bool resolved() const { return boundsResolved; }
    // The times with a unit from the file's first time and the ticks of its
    // unit (0: no unit that converts); false with `failed` naming the value
    // that cannot be converted.
    bool resolve(uint64_t firstTime, uint64_t tickPs, const TimeValue *&failed);
    // After resolve: -from after -to once both are clock values.
    bool inverted() const {
        return given.from.given() && given.to.given() && fromBound > toBound;
    }
    uint64_t fromClock() const { return fromBound; }
    uint64_t toClock() const { return toBound; }

    // ---- Per line (its number, whether it has a time, its time).
    bool pastEnd(uint64_t line, bool timed, uint64_t time) const {
        return (given.toLine != 0 && line > given.toLine) ||
               (given.to.given() && timed && time > toBound);
    }
    bool starts(uint64_t line, bool timed, uint64_t time) const {
        return line >= given.fromLine && (!given.from.given() || (timed && time >= fromBound));
    }
    // Whether the line would make the current part cover more than -t.
    bool tooLong(bool timed, uint64_t time) const {
        if (!given.duration.given() || !timed || !row.timed())
            return false;
        const uint64_t low = time < row.firstTime ? time : row.firstTime;
        const uint64_t high = time > row.lastTime ? time : row.lastTime;
        return high - low > maxSpan;
    }
    void lineInPart(uint64_t line, bool timed, uint64_t time) { row.add(line, timed, time); }
    // Neither a bound nor -t, and no cut due: the line only counts into the
    // part.
    bool onlyCounts() const { return counting; }
    void setCutDue(bool due) {
        cutDue = due;
        counting = !bounded && !due;
    }

    // ---- Parts. The part before the next one, if any, ends at
    // `previousBytes`, in a trace of the time unit `unit`; then `name` opens.
    void partClosing(uint64_t previousBytes, const QString &unit);
    void partOpened(const QByteArray &name);
    void headWritten(uint64_t bytes, uint64_t instances, uint64_t waiting);
    // The last part ends at `bytes`; also after an error.
    void partsEnded(uint64_t bytes, const QString &unit);
    bool anyPart() const { return parts > 0; }

    // Set by the engine.
    bool started = false; // the first part is open
    bool ended = false;   // a line past the window was read
    bool cutDue = false;  // the part has grown past the size limit (setCutDue)

private:
    void endRow(uint64_t bytes, const QString &unit);

    WindowSettings given;
    bool bounded = false;
    bool counting = false;
    PartIndex *partIndex;
    bool boundsResolved = false;
    uint64_t fromBound = 0, toBound = ~uint64_t(0), maxSpan = ~uint64_t(0);
    PartRow row;
    bool rowOpen = false;
    int64_t parts = 0;
};

} // namespace split

#endif
