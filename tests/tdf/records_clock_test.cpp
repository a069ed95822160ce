// Clock, heap, thread and loop records fed to a reader.

#include "records_harness.h"

#include <random>

namespace {

using H = RecordsHarness;

} // namespace

TEST(RecordsClock, TwoPartNumbers) {
    struct Case {
        const char *line;
        quint64 time;
        quint64 step;
        quint64 heap;
        const char *messages;
    } cases[] = {
        {"TM 5\n", 5, 0, 0, ""},
        {"TM 1 2\n", (1ull << 32) + 2, 0, 0, ""},
        // A second blank makes the second number absent.
        {"TM 1  2\n", 1, 0, 0, ""},
        {"TM 0ffffffffh 0ffffffffh\n", ~0ull, 0, 0, ""},
        // A malformed second number counts as absent.
        {"TM 1 2x\n", 1, 0, 0, "t.tdf:2:bad number\n"},
        {"TM\n", 9, 0, 0, "t.tdf:2:can't read time.\n"},
        {"TM x\n", 9, 0, 0, "t.tdf:2:can't read time.\n"},
        {"TS 3 4\n", 9, (3ull << 32) + 4, 0, ""},
        {"TS\n", 9, 0, 0, "t.tdf:2:can't read time step.\n"},
        {"HS 2 1\n", 9, 0, (2ull << 32) + 1, ""},
        {"HS 1x\n", 9, 0, 0, "t.tdf:2:bad number\nt.tdf:2:can't read heap size.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        H h;
        EXPECT_EQ(h.feed(std::string("TM 9\n") + c.line), c.messages);
        EXPECT_EQ(h.reader->currentTime, c.time);
        EXPECT_EQ(h.reader->timeStep, c.step);
        EXPECT_EQ(h.reader->heapSize, c.heap);
        // The rows with a non-zero heap are the ones whose HS succeeds, so the value doubles as
        // the expected flag. A row for a successful HS of 0 could not be told from a failed one
        // and would need a column of its own.
        EXPECT_EQ(h.reader->heapSeen, c.heap != 0);
        // Clock and heap records change the reader's state and yield no object.
        EXPECT_EQ(h.last(), nullptr);
    }
}

// The usual time forms have a fast path of their own: on random operands the
// time and the messages must be those of two plain number readings.
TEST(RecordsClock, TimesAgreeWithTwoNumberReadings) {
    // One reader serves all the rounds, so what a round changes is put back by hand: error count,
    // line number and time are set again before each reading that depends on them.
    H h;
    // The blank is listed twice and so drawn twice as often as the tab. The "- 1" below keeps the
    // terminating NUL out of the draw, since a NUL would cut the line short.
    const char alphabet[] = "0123456789  \t\r\nhHaFx\"";
    // The standard fixes the output of mt19937 for a given seed, so a failing round comes back on
    // the next run.
    std::mt19937 random(20261218);
    for (int round = 0; round < 4000; ++round) {
        std::string operands;
        // Lengths run from 0 to 23. Length 0 leaves the record without an operand, which exercises
        // the failing first number.
        const int length = (int)(random() % 24);
        for (int k = 0; k < length; ++k)
            operands += random() % 4 == 0 ? alphabet[random() % (sizeof alphabet - 1)]
                                          : (char)('0' + random() % 10);
        // About one line in four has no line feed at its end, so both readings must also stop at
        // the terminating NUL.
        const std::string line = "TM " + operands + (random() % 4 != 0 ? "\n" : "");
        SCOPED_TRACE(line);

        h.reader->parseErrorCount = 0;
        // The two readings below bypass parseLine, so the number their messages carry is set
        // directly. parseLine counts its line itself and therefore starts from 0 further down;
        // with the same start in both places the messages would differ by one line.
        h.reader->lineNumber = 1;
        testing::internal::CaptureStderr();
        // Steps over the letters "TM". The pointer is then moved on by each call, so the second
        // number is read from where the first one ended.
        const char *p = line.c_str() + 2;
        h.reader->skipSpaces(p);
        quint32 first = 0;
        quint32 second = 0;
        // The same 9 goes into currentTime before parseLine: it is what has to remain when no
        // first number can be read.
        quint64 expected = 9;
        std::string expectedMessages;
        // Only a missing first number fails the record. When the second is absent or malformed the
        // time is the first alone, and a "bad number" reported by readNumber on the way stays
        // among the expected messages. The cast to 64 bits has to come before the shift, since
        // shifting a 32-bit value by 32 is undefined.
        if (!h.reader->readNumber(p, first))
            h.reader->parseError("can't read time.");
        else if (h.reader->readNumber(p, second))
            expected = ((quint64)first << 32) | second;
        else
            expected = first;
        expectedMessages = testing::internal::GetCapturedStderr();

        h.reader->parseErrorCount = 0;
        h.reader->lineNumber = 0;
        h.reader->currentTime = 9;
        // GoogleTest allows one capture of stderr at a time, so the expected messages must have
        // been fetched before this one starts.
        testing::internal::CaptureStderr();
        EXPECT_EQ(h.reader->parseLine(line.c_str()), nullptr);
        // An ASSERT ends the test at the first differing round, whose line the scoped trace
        // prints, instead of repeating one fault over thousands of rounds.
        ASSERT_EQ(testing::internal::GetCapturedStderr(), expectedMessages);
        ASSERT_EQ(h.reader->currentTime, expected);
    }
}

// First, smallest and current values are kept apart. After times 10, 4, 7 they are 10, 4 and 7;
// after steps 5, 2, 3 the smallest is 2 and the current one 3. No object is stamped by these
// lines, so the steps do not move the clock away from 7.
TEST(RecordsClock, FirstAndSmallestTimesAndSteps) {
    H h;
    EXPECT_FALSE(h.reader->timeSeen);
    h.feed("TM 10\nTM 4\nTM 7\nTS 5\nTS 2\nTS 3\n");
    EXPECT_TRUE(h.reader->timeSeen);
    EXPECT_EQ(h.reader->firstTime, 10u);
    EXPECT_TRUE(h.reader->minTimeSeen);
    EXPECT_EQ(h.reader->minTime, 4u);
    EXPECT_EQ(h.reader->currentTime, 7u);
    EXPECT_TRUE(h.reader->minTimeStepSeen);
    EXPECT_EQ(h.reader->minTimeStep, 2u);
    EXPECT_EQ(h.reader->timeStep, 3u);

    // Each stamped object takes the time, then the clock moves one step.
    H g;
    g.feed("TS 2\nTM 10\nNI 1 1\nNI 1 2\nNI 1 3\n");
    EXPECT_EQ(g.instance(1)->time, 10u);
    EXPECT_EQ(g.instance(2)->time, 12u);
    EXPECT_EQ(g.instance(3)->time, 14u);
    // Three stamps of step 2 from 10 leave 10 + 3 * 2 = 16: the clock already holds the time of
    // the next object.
    EXPECT_EQ(g.reader->currentTime, 16u);

    // The heap falls from 100 to 50: the current size follows, the maximum stays.
    H f;
    f.feed("HS 100\nHS 50\n");
    EXPECT_EQ(f.reader->heapSize, 50u);
    EXPECT_EQ(f.reader->maxHeapSize, 100u);
}

// Each row comes after a valid "ms", which sets unit 4. A unit of 0 thus shows that the record
// reset the unit rather than left it. The unknown "min" resets the unit but keeps its text, while
// a missing or unclosed text leaves a null string.
TEST(RecordsClock, TimeUnit) {
    struct Case {
        const char *line;
        qint32 unit;
        const char *text; // null for none
        const char *messages;
    } cases[] = {
        {"TU \"h\"\n", 1, "h", ""},
        {"TU \"mn\"\n", 2, "mn", ""},
        {"TU \"s\"\n", 3, "s", ""},
        {"TU \"ms\"\n", 4, "ms", ""},
        {"TU \"us\"\n", 5, "us", ""},
        {"TU \"ns\"\n", 6, "ns", ""},
        {"TU \"ps\"\n", 7, "ps", ""},
        {"TU \"min\"\n", 0, "min", ""},
        {"TU\n", 0, nullptr, "t.tdf:2:Can't read time unit.\n"},
        {"TU \"us\n", 0, nullptr, "t.tdf:2:Can't read time unit.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        H h;
        EXPECT_EQ(h.feed(std::string("TU \"ms\"\n") + c.line), c.messages);
        EXPECT_EQ(h.reader->timeUnit, c.unit);
        EXPECT_EQ(h.reader->timeUnitText.isNull(), c.text == nullptr);
        if (c.text) {
            EXPECT_EQ(h.reader->timeUnitText, QString::fromUtf8(c.text));
        }
    }
}

TEST(RecordsThreads, RunningThreadAndColours) {
    H h;
    EXPECT_EQ(h.feed("TM 4\nTI 7   1   5   \"seven\"\n"), "");
    // The entry is not handed back as a result, although it is registered among the objects and
    // the thread entries, as checked below. The runs of blanks between its operands do no harm
    // here, unlike in TM.
    EXPECT_EQ(h.last(), nullptr);
    ASSERT_EQ(h.reader->threads.count(), 1);
    TDFThread *seven = h.reader->threads.head()->element;
    EXPECT_EQ(seven->threadId, 7);
    EXPECT_EQ(seven->colour, 0);
    EXPECT_EQ(seven->name, QStringLiteral("seven"));
    EXPECT_EQ(h.reader->currentThread.get(), seven);
    TDFThreadInfo *info = h.reader->lastThreadInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(h.reader->lastRunningEntry.get(), info);
    EXPECT_EQ(info->thread.get(), seven);
    EXPECT_EQ(info->threadState, 1);
    EXPECT_EQ(info->priority, 5);
    EXPECT_EQ(info->threadStateModel, h.config->configurations()[0]->findThreadState(1));
    EXPECT_EQ(info->time, 4u);
    EXPECT_EQ(H::elements(h.reader->threadInfos), std::vector<TDFThreadInfo *>{info});
    EXPECT_EQ(H::elements(h.reader->objects), std::vector<TDFObject *>{info});

    h.feed("TI 8 1 5\n");
    TDFThread *eight = h.reader->threads.last()->element;
    EXPECT_EQ(eight->colour, 1);
    EXPECT_TRUE(eight->name.isNull());
    EXPECT_EQ(h.reader->currentThread.get(), eight);
    // Thread 8 stops running: the thread that ran before it runs again.
    h.feed("TI 8 2 5\n");
    // The entries so far are 7 running, 8 running, 8 blocked. The third one steps back from the
    // second entry to the first, so the old entry of thread 7 is the running one again; no new
    // entry is made for it.
    EXPECT_EQ(h.reader->currentThread.get(), seven);
    EXPECT_EQ(h.reader->lastRunningEntry->thread.get(), seven);
    // The second entry for thread 8 found the existing thread by its id.
    EXPECT_EQ(h.reader->threads.count(), 2);
    // A name given later renames the thread.
    h.feed("TI 7 1 5 \"renamed\"\n");
    EXPECT_EQ(seven->name, QStringLiteral("renamed"));

    struct Case {
        const char *lines;
        bool running;
    } cases[] = {
        {"TI 7 1 5\nTI 7 2 5\n", false},
        {"TI 7 2 5\n", false},
        // An entry that is not running ends the running one, whichever
        // thread it names.
        {"TI 7 1 5\nTI 8 2 5\n", false},
        {"TI 7 1 5\nTI 8 1 5\nTI 9 1 5\nTI 9 2 5\n", true},
    };
    // In the last row threads 7, 8 and 9 run in turn and 9 stops, so 8 takes over. In the row
    // before it, the stop of 8 ends the one running entry, that of 7, and there is none further
    // back.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        H g;
        EXPECT_EQ(g.feed(c.lines), "");
        EXPECT_EQ((bool)g.reader->currentThread, c.running);
        EXPECT_EQ((bool)g.reader->lastRunningEntry, c.running);
    }

    // Eleven colours, then round again.
    H g;
    // The threads are blocked, not running: a colour is given out when a thread is first seen,
    // whatever its state. Ids 1 to 11 take 0 to 10 and id 12 starts again at 0.
    for (int id = 1; id <= 12; ++id)
        g.feed("TI " + std::to_string(id) + " 2 0\n");
    std::vector<int> colours;
    for (const TDFRef<TDFThread> &t : g.reader->threads)
        colours.push_back(t->colour);
    EXPECT_EQ(colours, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
}

TEST(RecordsThreads, FailingThreadInformation) {
    struct Case {
        const char *line;
        const char *messages;
    } cases[] = {
        {"TI\n", "t.tdf:1:wrong Thread id format\n"},
        {"TI 7\n", "t.tdf:1:wrong Thread state id format\n"},
        {"TI 7 1\n", "t.tdf:1:wrong Thread priority format\n"},
        {"TI 7 1 x\n", "t.tdf:1:wrong Thread priority format\n"},
        {"TI 7 9 0\n", "t.tdf:1:can't retrieve thread model\n"},
        // An unclosed name only leaves the name unset.
        {"TI 7 1 0 \"open\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        H h;
        EXPECT_EQ(h.feed(c.line), c.messages);
        // In this table a row that reports something registers nothing. A refused entry must not
        // leave a thread behind or use up a colour, or the threads read after it would change
        // colour.
        const bool registered = std::string(c.messages).empty();
        EXPECT_EQ(h.reader->threadInfos.count(), registered ? 1 : 0);
        EXPECT_EQ(h.reader->threads.count(), registered ? 1 : 0);
        EXPECT_EQ(h.reader->nextThreadColour, registered ? 1 : 0);
        if (registered) {
            EXPECT_TRUE(h.reader->threads.head()->element->name.isNull());
        }
    }
    H h;
    h.reader->currentBlock = nullptr;
    EXPECT_EQ(h.feed("TI 7 1 0\n"), "t.tdf:1:no current definition block defined\n");
    EXPECT_TRUE(h.reader->threadInfos.isEmpty());
}

TEST(RecordsLoops, LoopIdsNamesAndLinks) {
    H h;
    EXPECT_EQ(h.feed("NI 1 10\nST 1\nLK \"k\"\nLS 3\nLS 2\nLE\nLS 1\nLE\nLE\nLS 4\n"), "");
    // Results are indexed by line fed: 0 to 2 are NI, ST and LK, so the loops begin at 3. The
    // outer loop holds two inner ones, closed by the LE lines at 5 and 7; the LE at 8 closes the
    // outer, and the last start stays open.
    TDFLoopStart *outer = h.results[3]->toLoopStart();
    TDFLoopStart *first = h.results[4]->toLoopStart();
    TDFLoopEnd *firstEnd = h.results[5]->toLoopEnd();
    TDFLoopStart *second = h.results[6]->toLoopStart();
    TDFLoopEnd *outerEnd = h.results[8]->toLoopEnd();
    TDFLoopStart *next = h.last()->toLoopStart();
    ASSERT_TRUE(outer && first && firstEnd && second && outerEnd && next);
    for (size_t i = 3; i < h.keeps.size(); ++i)
        EXPECT_TRUE(h.keeps[i]);
    EXPECT_EQ(outer->loopId, QStringLiteral("1"));
    EXPECT_EQ(first->loopId, QStringLiteral("1.1"));
    EXPECT_EQ(second->loopId, QStringLiteral("1.2"));
    EXPECT_EQ(next->loopId, QStringLiteral("2"));
    // Numbers count the starts in reading order whatever their nesting, so the four loops have 0,
    // 1, 2, 3 while their ids are 1, 1.1, 1.2 and 2.
    EXPECT_EQ(outer->loopNumber, 0);
    EXPECT_EQ(next->loopNumber, 3);
    EXPECT_EQ(h.reader->loopCount, 4);
    EXPECT_EQ(outer->iterations, 3u);
    EXPECT_EQ(first->ownText, QStringLiteral("Loop1.1:2"));
    EXPECT_EQ(outer->ownStyle, h.style(1));
    EXPECT_EQ(outer->linkText, QStringLiteral("k"));
    // The pending style went to the outer loop, the first start after it, and was used up there.
    EXPECT_EQ(first->ownStyle, nullptr);
    EXPECT_EQ(outer->instance.get(), h.instance(10));
    // Starts and ends know each other; a loop's first object is whatever
    // follows its start, its last one whatever precedes its end.
    EXPECT_EQ(outer->loopEnd.get(), outerEnd);
    EXPECT_EQ(outerEnd->loopStart.get(), outer);
    EXPECT_EQ(first->loopEnd.get(), firstEnd);
    EXPECT_EQ(outer->firstObject.get(), first);
    EXPECT_EQ(first->firstObject.get(), firstEnd);
    EXPECT_EQ(firstEnd->lastObject.get(), first);
    // The object at 7 is the end of the second inner loop: ends count as preceding objects just as
    // starts do.
    EXPECT_EQ(outerEnd->lastObject.get(), h.results[7]);
    EXPECT_EQ(H::elements(h.reader->openLoops), std::vector<TDFLoopStart *>{next});
    EXPECT_EQ(h.reader->loopStarts.count(), 4);
    EXPECT_EQ(h.reader->loopEnds.count(), 3);

    h.feed("NI 1 11\n");
    // A start cannot know its first object when it is read; the link is filled in when the next
    // object arrives.
    EXPECT_EQ(next->firstObject.get(), h.instance(11));

    // The configuration's loop naming, when it has one.
    H g("loop_naming = (\"%1 x%2 #%3\", LOOP_ID, LOOP_REPEAT, LOOP_NUMBER)\n");
    g.feed("LS 5\n");
    // The three arguments are the id "1", the repeat count 5 and the loop number, which starts at
    // 0.
    EXPECT_EQ(g.last()->ownText, QStringLiteral("1 x5 #0"));
}

TEST(RecordsLoops, FailingLoopRecords) {
    H h;
    EXPECT_EQ(h.feed("LE\nLS\nLS x\nST 1\nLE\n"),
              "t.tdf:1:can't found loop start for this end loop.\n"
              "t.tdf:2:missing iteration into loop start statement.\n"
              "t.tdf:3:missing iteration into loop start statement.\n"
              "t.tdf:5:can't found loop start for this end loop.\n");
    EXPECT_TRUE(h.reader->objects.isEmpty());
    EXPECT_EQ(h.reader->loopCount, 0);
    EXPECT_EQ(h.reader->pendingStyle, h.style(1));
    // A refused LS takes no id and a refused LE removes no level, so the stack still holds its
    // starting value and the next outer loop would get id 1.
    EXPECT_EQ(H::elements(h.reader->loopIdStack), std::vector<quint32>{1});
    // Without a block the loop has an empty name.
    h.reader->currentBlock = nullptr;
    h.feed("LS 2\n");
    ASSERT_NE(h.last(), nullptr);
    EXPECT_TRUE(h.last()->ownText.isEmpty());
}

// Which records stamp their object, stepping the clock, and which do not.
TEST(RecordsClock, RecordsThatStampTheTime) {
    struct Case {
        const char *setUp;
        const char *record;
        quint64 steps;
    } cases[] = {
        {"", "NI 1 10\n", 1},
        {"NI 1 10\n", "NI 1 10\n", 0}, // declared again
        {"ME 4 20\n", "NI 1 20\n", 1}, // completed
        {"NI 1 10\n", "DI 10\n", 1},
        {"NI 1 10\nME 4 11\nMR\n", "DI 11 4\n", 0}, // takes the return's time
        {"", "DA\n", 1},
        {"NO \"n\"\n", "CI 0\n", 0}, // the note keeps the time of its NO
        {"", "MC 7 4\n", 1},
        {"", "ME 4 20\n", 1}, // the created receiver takes no step
        {"MC 7 4\n", "ME 4 0 7\n", 1},
        {"ME 4 10\n", "MR\n", 1},
        {"", "MR\n", 0},
        {"", "NO \"n\"\n", 1},
        {"", "GL 3\n", 1},
        {"", "ST 1\n", 0},
        {"", "LK \"k\"\n", 0},
        {"", "AC \"a\" 0\n", 1},
        {"", "BA \"a\" 0\n", 0},
        {"BA \"a\" 0\n", "EA\n", 1},
        {"NI 1 10\n", "SY \"s\" 10\n", 1},
        {"", "SY \"s\"\n", 0},
        {"NI 1 10\n", "SA \"s\"\n", 1},
        {"", "ET\n", 1},
        {"ET\n", "GA\n", 1},
        {"ET\nGA\n", "GS\n", 1},
        {"", "TI 7 2 0\n", 1},
        {"", "LS 2\n", 1},
        {"LS 2\n", "LE\n", 1},
        {"", "LE\n", 0},
        {"", "HS 5\n", 0},
        {"", "TU \"s\"\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setUp) + c.record);
        H h;
        // With a step of 1 the clock difference counts the stamps directly.
        h.feed(std::string("TS 1\nTM 100\n") + c.setUp);
        // Read after the set-up, whose own records may stamp. In the DI row with a destructor
        // model, NI, ME and MR take 100, 101 and 102, so this is 103; the deletion then reuses 102
        // and the clock stays at 103.
        const quint64 before = h.reader->currentTime;
        h.feed(c.record);
        EXPECT_EQ(h.reader->currentTime - before, c.steps);
        // A TI stamps its entry but returns no object, hence the null check. A stamp takes the
        // time before the step, which is why the object must carry the earlier value.
        if (c.steps == 1 && h.last() != nullptr) {
            EXPECT_EQ(h.last()->time, before);
        }
    }
}
