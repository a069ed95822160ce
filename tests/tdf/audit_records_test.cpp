// Trace records checked against their rules from the outside: where one
// separator ends an operand and where blanks may run, what a record links
// and leaves behind, which searches look at the newest entry first, and what
// survives a new trace.

#include "records_harness.h"

#include "tdf/tdf_db.h"

#include <functional>

namespace {

using H = RecordsHarness;

std::vector<TDFInstance *> entriesOf(const TDFObject *object) {
    std::vector<TDFInstance *> v;
    const TDFSynchronisation *sync =
        object ? const_cast<TDFObject *>(object)->toSynchronisation() : nullptr;
    if (sync == nullptr || !sync->instances)
        return v;
    for (const TDFRef<TDFInstance> &i : *sync->instances)
        v.push_back(i.get());
    return v;
}

// Feeds the set-up, then the line under test with line numbers from 1.
std::string feedAfter(H &h, const char *setUp, const char *line) {
    EXPECT_EQ(h.feed(setUp), "") << "set-up reported problems";
    h.reader->lineNumber = 0;
    return h.feed(line);
}

} // namespace

// A token reader takes one separator after its token; a second blank makes a
// following number (or string) absent unless the record skips blanks there.
TEST(AuditRecordsOperands, OneSeparatorUnlessBlanksAreNamed) {
    struct Case {
        const char *setUp;
        const char *line;
        const char *messages;
        std::function<void(H &)> check;
    } cases[] = {
        {"", "NI 1  10\n", "",
         [](H &h) {
             EXPECT_EQ(h.last(), nullptr);
             EXPECT_EQ(h.instance(10), nullptr);
             EXPECT_TRUE(h.reader->instanceList.isEmpty());
         }},
        {"", "NI 1 10  \"name\"\n", "",
         [](H &h) {
             ASSERT_NE(h.instance(10), nullptr);
             EXPECT_FALSE(h.instance(10)->nameGiven);
             EXPECT_EQ(h.instance(10)->ownText, QStringLiteral("obj0:main"));
         }},
        {"NI 1 10\nME 4 11\nMR\nTM 50\n", "DI 10  4\n", "",
         [](H &h) {
             TDFInstanceDelete *d = h.last() ? h.last()->toInstanceDelete() : nullptr;
             ASSERT_NE(d, nullptr);
             EXPECT_EQ(d->destructorReturn.get(), nullptr);
             EXPECT_EQ(d->time, 50u);
         }},
        {"", "MC 7  4\n", "t.tdf:1:can't read static id of message call.\n",
         [](H &h) { EXPECT_TRUE(h.reader->messageCalls.isEmpty()); }},
        {"NI 1 10\nNI 1 11\n", "MC 7 4  10\n", "",
         [](H &h) {
             TDFMessageCall *c = h.last() ? h.last()->toMessageCall() : nullptr;
             ASSERT_NE(c, nullptr);
             EXPECT_EQ(c->message->sender.get(), h.instance(11));
         }},
        // A malformed model id counts as none: any model matches.
        {"NI 1 10\nME 4 11\nCI 10\nME 5 12\n", "MR 4x\n", "t.tdf:1:bad number\n",
         [](H &h) {
             TDFMessageReturn *r = h.last() ? h.last()->toMessageReturn() : nullptr;
             ASSERT_NE(r, nullptr);
             EXPECT_EQ(r->message->receiver.get(), h.instance(12));
         }},
        {"", "NO 12  \"more\"\n", "",
         [](H &h) {
             ASSERT_TRUE(h.reader->pendingNote);
             EXPECT_EQ(h.reader->pendingNote->definition, h.block(1)->findText(12));
             EXPECT_TRUE(h.reader->pendingNote->ownText.isNull());
         }},
        // The absent text id consumes the second blank: the string follows.
        {"", "GL 3  \"t\"\n", "",
         [](H &h) {
             ASSERT_TRUE(h.reader->pendingGlyph);
             EXPECT_EQ(h.reader->pendingGlyph->definition, nullptr);
             EXPECT_EQ(h.reader->pendingGlyph->ownText, QStringLiteral("t"));
         }},
        {"", "GL 3   \"t\"\n", "",
         [](H &h) {
             ASSERT_TRUE(h.reader->pendingGlyph);
             EXPECT_TRUE(h.reader->pendingGlyph->ownText.isNull());
         }},
        {"", "GL 3 12  \"x\"\n", "",
         [](H &h) {
             ASSERT_TRUE(h.reader->pendingGlyph);
             EXPECT_EQ(h.reader->pendingGlyph->definition, h.block(1)->findText(12));
             EXPECT_TRUE(h.reader->pendingGlyph->ownText.isNull());
         }},
        {"NI 1 3\nNI 1 4\n", "SY \"t\" 3  4\n", "",
         [](H &h) { EXPECT_EQ(entriesOf(h.last()), std::vector<TDFInstance *>{h.instance(3)}); }},
        {"NI 1 3\nNI 1 4\nNI 1 5\n", "SY \"t\" 3 4x 5\n", "t.tdf:1:bad number\n",
         [](H &h) { EXPECT_EQ(entriesOf(h.last()), std::vector<TDFInstance *>{h.instance(3)}); }},
        // Empty entries are never repeats.
        {"NI 1 3\n", "SY \"t\" 0 0 77 77\n", "",
         [](H &h) { EXPECT_EQ(entriesOf(h.last()), std::vector<TDFInstance *>(4, nullptr)); }},
        // A malformed instance id is no id: the current instance stays.
        {"NI 1 5\nNI 1 6\nNO \"n\"\n", "CI 5x\n", "t.tdf:1:bad number\n",
         [](H &h) {
             TDFNote *note = h.last() ? h.last()->toNote() : nullptr;
             ASSERT_NE(note, nullptr);
             EXPECT_EQ(note->attachedTo.get(), h.instance(6));
             EXPECT_EQ(h.reader->currentInstance.get(), h.instance(6));
         }},
        {"", "LS 3x\n",
         "t.tdf:1:bad number\nt.tdf:1:missing iteration into loop start statement.\n",
         [](H &h) { EXPECT_TRUE(h.reader->loopStarts.isEmpty()); }},
        {"", "TM 1\t2\n", "", [](H &h) { EXPECT_EQ(h.reader->currentTime, (1ull << 32) + 2); }},
        {"", "HS 0\n", "",
         [](H &h) {
             EXPECT_TRUE(h.reader->heapSeen);
             EXPECT_EQ(h.reader->heapSize, 0u);
         }},
        // Not smaller than the initial smallest step: nothing seen.
        {"", "TS 0ffffffffh 0ffffffffh\n", "",
         [](H &h) {
             EXPECT_EQ(h.reader->timeStep, ~0ull);
             EXPECT_FALSE(h.reader->minTimeStepSeen);
         }},
        // Malformed optional numbers count as absent.
        {"NI 1 10\n", "MC 7 4 5x\n", "t.tdf:1:bad number\n",
         [](H &h) {
             TDFMessageCall *c = h.last() ? h.last()->toMessageCall() : nullptr;
             ASSERT_NE(c, nullptr);
             EXPECT_EQ(c->message->sender.get(), h.instance(10));
         }},
        {"", "TS 3 4x\n", "t.tdf:1:bad number\n", [](H &h) { EXPECT_EQ(h.reader->timeStep, 3u); }},
        {"", "HS 2 1x\n", "t.tdf:1:bad number\n", [](H &h) { EXPECT_EQ(h.reader->heapSize, 2u); }},
        // Unclosed strings count as none.
        {"NI 1 3\n", "SY \"open 3\n", "t.tdf:1:neither string nor number for synchronisation.\n",
         [](H &h) { EXPECT_TRUE(h.reader->synchronisations.isEmpty()); }},
        {"", "GL 3 \"open\n", "",
         [](H &h) {
             ASSERT_TRUE(h.reader->pendingGlyph);
             EXPECT_TRUE(h.reader->pendingGlyph->ownText.isNull());
         }},
        {"LK \"a\"\n", "LK \"open\n", "",
         [](H &h) { EXPECT_TRUE(h.reader->pendingLinkText.isNull()); }},
        // An unclosed text after a codec name is no text: the name is the note.
        {"", "NO \"ISO-8859-1\" \"abc\n", "",
         [](H &h) {
             ASSERT_TRUE(h.reader->pendingNote);
             EXPECT_EQ(h.reader->pendingNote->ownText, QStringLiteral("ISO-8859-1"));
             EXPECT_EQ(h.reader->textCodec, nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setUp) + c.line);
        H h;
        EXPECT_EQ(feedAfter(h, c.setUp, c.line), c.messages);
        c.check(h);
    }
}

TEST(AuditRecordsMessages, ReceiverAfterItsDeletionIsANewModelessInstance) {
    H h;
    EXPECT_EQ(h.feed("NI 1 20\nDI 20\nNI 1 10\nME 4 20\n"), "");
    TDFInstance *old = h.reader->instanceList.head()->element;
    TDFInstance *created = h.instance(20);
    TDFMessage *m = h.last()->toMessage();
    ASSERT_TRUE(created && m);
    ASSERT_NE(created, old);
    EXPECT_TRUE(old->deletion);
    EXPECT_FALSE(created->deletion);
    EXPECT_EQ(created->previousIncarnation.get(), old);
    EXPECT_EQ(created->definition, nullptr);
    EXPECT_EQ(created->ownText, QStringLiteral("obj0:?"));
    EXPECT_EQ(created->creatingMessage.get(), m);
    EXPECT_EQ(m->sender.get(), h.instance(10));
    EXPECT_EQ(h.reader->currentInstance.get(), created);
    EXPECT_EQ(h.reader->instanceList.count(), 3);

    // Target 0: no receiver, and no current instance afterwards.
    EXPECT_EQ(h.feed("CI 10\nME 4 0\n"), "");
    EXPECT_EQ(h.last()->toMessage()->receiver.get(), nullptr);
    EXPECT_EQ(h.last()->toMessage()->sender.get(), h.instance(10));
    EXPECT_EQ(h.reader->currentInstance.get(), nullptr);
}

// The completing ME looks its model up in its own block: a call made in one
// block and completed in another is returned in the second.
TEST(AuditRecordsMessages, CompletionTakesTheModelOfTheCompletingBlock) {
    H h;
    EXPECT_EQ(h.feed("NI 1 10\nMC 7 4\nCS 2\nME 4 0 7\n"), "");
    TDFMessage *m = h.last() ? h.last()->toMessage() : nullptr;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->definition, h.block(2)->findMessageModel(4));
    EXPECT_EQ(m->sender.get(), h.instance(10));
    h.reader->lineNumber = 0;
    EXPECT_EQ(h.feed("CS 1\nMR 4\nCS 2\nMR 4\n"),
              "t.tdf:2:can't found corresponding message for return.\n");
    ASSERT_NE(h.last(), nullptr);
    EXPECT_EQ(h.last()->toMessageReturn()->message.get(), m);
}

// Every call of that id met before the match is reported; once one is, no
// "without message call" follows.
TEST(AuditRecordsMessages, CompletionReportsEveryCallItPasses) {
    H h;
    EXPECT_EQ(h.feed("MC 7 4\nME 4 0 7\nMC 7 4\nME 4 0 7\n"), "");
    EXPECT_EQ(h.reader->messages.count(), 2);
    h.reader->lineNumber = 0;
    EXPECT_EQ(h.feed("ME 4 0 7\n"), "t.tdf:1:message completion on a complete message.\n"
                                    "t.tdf:1:message completion on a complete message.\n");
    EXPECT_EQ(h.last(), nullptr);
    EXPECT_EQ(h.reader->messages.count(), 2);
}

TEST(AuditRecordsMessages, DeletionAndReturnLeaveTheOtherPendingValues) {
    // The destructor model is matched by its id whatever block the return was in.
    H h;
    EXPECT_EQ(h.feed("NI 1 10\nNI 1 11\nCS 2\nME 4 12\nMR\nCS 1\nDI 10 4\n"), "");
    TDFInstanceDelete *d = h.last()->toInstanceDelete();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->destructorReturn.get(), nullptr);
    EXPECT_EQ(d->destructorReturn->message->receiver.get(), h.instance(12));
    // Deleting an instance that is not current leaves the current one.
    EXPECT_EQ(h.reader->currentInstance.get(), h.instance(11));

    // A return that finds nothing clears the link and keeps the style.
    H g;
    EXPECT_EQ(feedAfter(g, "ST 1\nLK \"k\"\n", "MR\n"),
              "t.tdf:1:can't found corresponding message for return.\n");
    EXPECT_EQ(g.reader->pendingStyle, g.style(1));
    EXPECT_TRUE(g.reader->pendingLinkText.isNull());

    // Delete-all takes the instances that messages created as well, oldest
    // first, and drops a pending glyph.
    H f;
    EXPECT_EQ(f.feed("NI 1 10\nME 4 20\nNI 1 11\nGL 3\nDA\n"), "");
    TDFInstanceDeleteAll *all = f.last()->toInstanceDeleteAll();
    ASSERT_NE(all, nullptr);
    std::vector<TDFInstance *> deleted;
    for (const TDFRef<TDFInstance> &i : *all->deletedInstances)
        deleted.push_back(i.get());
    EXPECT_EQ(deleted,
              (std::vector<TDFInstance *>{f.instance(10), f.instance(20), f.instance(11)}));
    EXPECT_FALSE(f.reader->pendingGlyph);
    EXPECT_TRUE(f.reader->glyphs.isEmpty());
}

// A message is returned in the thread it was sent in: the running thread
// goes back to the one that ran before, and that is the same thread record.
TEST(AuditRecordsMessages, ReturnInTheThreadThatRunsAgain) {
    H h;
    EXPECT_EQ(h.feed("TI 7 1 0\nNI 1 10\nME 4 11\nTI 8 1 0\nCI 10\nME 4 12\nTI 8 2 0\n"), "");
    TDFThreadInfo *stopped = h.reader->lastThreadInfo;
    ASSERT_NE(stopped, nullptr);
    ASSERT_TRUE(h.reader->currentThread);
    EXPECT_EQ(h.reader->currentThread->threadId, 7);
    TDFMessage *second = h.reader->messages.last()->element;
    ASSERT_TRUE(second->threadInfo);
    EXPECT_EQ(second->threadInfo->threadState, 1);
    EXPECT_EQ(second->threadInfo->thread->threadId, 8);

    h.reader->lineNumber = 0;
    EXPECT_EQ(h.feed("MR\nMR\n"), "t.tdf:2:can't found corresponding message for return.\n");
    TDFMessageReturn *r = h.results[h.results.size() - 2]->toMessageReturn();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message->receiver.get(), h.instance(11));
    EXPECT_EQ(r->threadInfo.get(), stopped);
    EXPECT_FALSE(h.reader->lastThreadInfo);
}

// Each entry that stops the running thread goes one running entry further
// back, counted from the entry that made the thread current.
TEST(AuditRecordsThreads, RunningThreadStepsBackThroughTheRunningEntries) {
    struct Step {
        const char *line;
        int running; // thread id, 0 for none
    } steps[] = {
        {"TI 1 1 0\n", 1}, {"TI 2 1 0\n", 2}, {"TI 3 1 0\n", 3}, {"TI 3 2 0\n", 2},
        {"TI 2 2 0\n", 1}, {"TI 4 1 0\n", 4}, {"TI 4 2 0\n", 3}, {"TI 9 2 0\n", 2},
        {"TI 9 2 0\n", 1}, {"TI 9 2 0\n", 0}, {"TI 9 2 0\n", 0}, {"TI 5 1 0\n", 5},
        {"TI 5 2 0\n", 4},
    };
    H h;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(h.feed(s.line), "");
        EXPECT_EQ(h.reader->currentThread ? h.reader->currentThread->threadId : 0, s.running);
        EXPECT_EQ((bool)h.reader->lastRunningEntry, s.running != 0);
    }
}

// A nested begin whose instance is unknown has already replaced the text and
// cleared the instance; the block goes on to its end.
TEST(AuditRecordsActions, NestedBeginWithUnknownInstance) {
    H h;
    h.feed("NI 1 1\n");
    h.reader->lineNumber = 0;
    EXPECT_EQ(h.feed("BA \"x\" 1\nBA \"y\" 9\nEA\n"), "t.tdf:2:can't find instance for action.\n");
    TDFAction *a = h.last() ? h.last()->toAction() : nullptr;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ownText, QStringLiteral("y"));
    EXPECT_EQ(a->instance.get(), nullptr);
    EXPECT_FALSE(h.reader->actionMode);
}

TEST(AuditRecordsNewTrace, CountersThatGoOnAndStateThatStartsAgain) {
    H h;
    EXPECT_EQ(h.feed("ME 4 20\nME 5 20\nTI 7 1 0\nLS 2\nNO \"n\"\nNT\nSF 1 1\n"), "");
    EXPECT_EQ(h.reader->usedModels, 0);
    EXPECT_FALSE(h.reader->pendingNote);
    EXPECT_FALSE(h.reader->currentThread);
    EXPECT_TRUE(h.reader->threads.isEmpty());

    EXPECT_EQ(h.feed("ME 4 21\nTI 8 1 0\nTI 8 2 0\nLS 1\n"), "");
    // Modeless instances and thread colours are counted across traces.
    ASSERT_NE(h.instance(21), nullptr);
    EXPECT_EQ(h.instance(21)->ownText, QStringLiteral("obj1:?"));
    EXPECT_EQ(h.reader->modelessCount, 2);
    // Models count as unused again.
    EXPECT_EQ(h.reader->messages.last()->element->usedModels, 1);
    ASSERT_EQ(h.reader->threads.count(), 1);
    EXPECT_EQ(h.reader->threads.head()->element->colour, 1);
    // Thread 7 ran in the old trace only.
    EXPECT_FALSE(h.reader->currentThread);
    EXPECT_FALSE(h.reader->lastRunningEntry);
    TDFLoopStart *loop = h.last() ? h.last()->toLoopStart() : nullptr;
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->loopId, QStringLiteral("1"));
    EXPECT_EQ(loop->loopNumber, 0);
}

// An unknown id is still the result of the lookup: afterwards no instance is
// current, as after an action block's unknown instance.
TEST(AuditRecordsLookups, UnknownCurrentInstanceLeavesNone) {
    H h;
    EXPECT_EQ(feedAfter(h, "NI 1 5\nNO \"n\"\n", "CI 77\nME 4 6\n"),
              "t.tdf:1:can't retrieve dynamic instance (CI)\n");
    EXPECT_FALSE(h.reader->pendingNote);
    TDFMessage *m = h.last() ? h.last()->toMessage() : nullptr;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->sender.get(), nullptr);
}

// A call completed in a block that lacks its model keeps the call's model,
// so that the call can still be written with it; the message is returned in
// the call's block.
TEST(AuditRecordsLookups, CompletionInABlockWithoutTheModelKeepsTheCallsModel) {
    H h;
    EXPECT_EQ(feedAfter(h, "NI 1 10\nMC 7 5\nCS 2\n", "ME 5 0 7\nCS 1\nMR 5\n"),
              "t.tdf:1:message 5 doesn't match any model in definition block.\n");
    TDFMessage *completed = h.reader->messages.last()->element;
    EXPECT_EQ(completed->definition, h.block(1)->findMessageModel(5));
    EXPECT_EQ(completed->modelId, 5u);
    EXPECT_EQ(completed->readBlock, h.block(2));
    ASSERT_NE(h.last(), nullptr);
    EXPECT_EQ(h.last()->toMessageReturn()->message.get(), completed);
}

// A deletion of all instances deletes each of them like its own DI would.
TEST(AuditRecordsInstances, DeletedByDeleteAllCountsAsDeleted) {
    H h;
    EXPECT_EQ(feedAfter(h, "NI 1 10\nDA\n", "DI 10\nSY \"s\" 10\nME 4 10\n"),
              "t.tdf:1:can't retrieve dynamic instance.\n"
              "t.tdf:2:instance 10 is destroyed at synchronisation time.\n");
    EXPECT_TRUE(h.reader->synchronisations.isEmpty());
    EXPECT_EQ(h.reader->deletions.count(), 1);
    TDFInstance *old = h.reader->instanceList.head()->element;
    TDFInstance *created = h.instance(10);
    ASSERT_NE(created, old);
    EXPECT_EQ(created->previousIncarnation.get(), old);
    EXPECT_EQ(created->definition, nullptr);
}
