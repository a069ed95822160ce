// Records of instances and messages fed to a reader: the objects they build,
// how they link them, the reader state they leave, and their messages.

#include "records_harness.h"

#include "tdf/tdf_db.h"

namespace {

using H = RecordsHarness;

} // namespace

// Identifier 10 is followed through declaration, repeated declaration, deletion and reuse. The
// first number of NI picks the static instance of the current block, here 1 named "main"; the
// second is the dynamic id by which later records find the instance.
TEST(RecordsInstances, DeclarationNewAgainAndSuccessor) {
    H h;
    EXPECT_EQ(h.feed("TS 1\n"
                     "TM 10\n"
                     "ST 2\n"
                     "LK \"doc\"\n"
                     "NI 1 10 \"a\"\n"),
              "");
    TDFInstance *first = h.instance(10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(h.last(), first);
    EXPECT_TRUE(h.keeps.back());
    // The status is 1 when the NI makes an instance, and also when it completes one made by a
    // message, as the next test shows. A plain repetition gives 2.
    EXPECT_EQ(h.statuses.back(), 1);
    EXPECT_EQ(first->ownText, QStringLiteral("a"));
    EXPECT_TRUE(first->nameGiven);
    EXPECT_EQ(first->definition, h.block(1)->findStaticInstance(1));
    EXPECT_EQ(first->occurrence, 0);
    EXPECT_EQ(first->ownStyle, h.style(2));
    EXPECT_EQ(first->linkText, QStringLiteral("doc"));
    EXPECT_EQ(first->time, 10u);
    // The instance took 10, then the step of 1 moved the clock.
    EXPECT_EQ(h.reader->currentTime, 11u);
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    EXPECT_TRUE(h.reader->pendingLinkText.isNull());
    EXPECT_EQ(h.reader->currentInstance.get(), first);
    EXPECT_EQ(H::elements(h.reader->instanceList), std::vector<TDFInstance *>{first});
    EXPECT_EQ(H::elements(h.reader->objects), std::vector<TDFObject *>{first});

    // Declared again: same object, not kept, no time, name and style kept;
    // the occurrence moves on and a pending style is used up all the same.
    h.clear();
    // CI 0 leaves no instance current, so the last check of this part proves that a repeated NI
    // makes its instance current again.
    EXPECT_EQ(h.feed("CI 0\nST 1\nNI 1 10\n"), "");
    EXPECT_EQ(h.last(), first);
    EXPECT_FALSE(h.keeps.back());
    EXPECT_EQ(h.statuses.back(), 2);
    EXPECT_EQ(first->ownText, QStringLiteral("a"));
    EXPECT_EQ(first->ownStyle, h.style(2));
    EXPECT_EQ(first->occurrence, 1);
    // The link behaves unlike name and style: with no link pending, the repeated declaration
    // clears the earlier "doc".
    EXPECT_TRUE(first->linkText.isNull());
    EXPECT_EQ(first->time, 10u);
    EXPECT_EQ(h.reader->currentTime, 11u);
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    EXPECT_EQ(h.reader->currentInstance.get(), first);

    // After its deletion the identifier names a successor.
    h.clear();
    EXPECT_EQ(h.feed("DI 10\nNI 1 10\n"), "");
    TDFInstance *second = h.instance(10);
    ASSERT_NE(second, first);
    EXPECT_EQ(h.last(), second);
    EXPECT_TRUE(h.keeps.back());
    EXPECT_EQ(h.statuses.back(), 1);
    EXPECT_EQ(second->previousIncarnation.get(), first);
    EXPECT_FALSE(second->nameGiven);
    // With no name given, the text is built from the occurrence and the static name. The
    // occurrence runs on across the deletion: 0 at first, 1 when declared again, 2 for the
    // successor.
    EXPECT_EQ(second->ownText, QStringLiteral("obj2:main"));
    // The deleted instance stays in the list, while a lookup of its id now finds the successor.
    EXPECT_EQ(h.reader->instanceList.count(), 2);
}

TEST(RecordsInstances, MessageToUnknownInstanceCreatesModelessOneThatNICompletes) {
    H h;
    EXPECT_EQ(h.feed("TM 7\nNI 1 10\nME 4 20\nME 4 21\n"), "");
    TDFInstance *t20 = h.instance(20);
    TDFInstance *t21 = h.instance(21);
    ASSERT_NE(t20, nullptr);
    ASSERT_NE(t21, nullptr);
    TDFMessage *m = h.results[2]->toMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(t20->occurrence, 0);
    EXPECT_EQ(t21->occurrence, 1);
    // The occurrence is already known, but there is no static name yet, so a question mark stands
    // in its place. Instances without a model share one count, hence 0 for id 20 and 1 for id 21.
    EXPECT_EQ(t20->ownText, QStringLiteral("obj0:?"));
    EXPECT_EQ(t21->ownText, QStringLiteral("obj1:?"));
    EXPECT_EQ(h.reader->modelessCount, 2);
    EXPECT_EQ(t20->definition, nullptr);
    EXPECT_EQ(t20->creatingMessage.get(), m);
    EXPECT_EQ(m->receiver.get(), t20);
    // No TS was fed, so the step is 0 and everything here carries the time 7.
    EXPECT_EQ(t20->time, 7u);
    // The created instance precedes its message among the objects.
    EXPECT_EQ(H::elements(h.reader->objects),
              (std::vector<TDFObject *>{h.results[1], t20, m, t21, h.results[3]}));

    h.clear();
    EXPECT_EQ(h.feed("NI 2 20\n"), "");
    EXPECT_EQ(h.last(), t20);
    EXPECT_EQ(h.statuses.back(), 1);
    // The instance has been among the objects since its creating message, so completing it returns
    // it without setting `keep`.
    EXPECT_FALSE(h.keeps.back());
    EXPECT_EQ(t20->definition, h.block(1)->findStaticInstance(2));
    // Completion replaces the question mark with the static name and leaves the occurrence at 0.
    EXPECT_EQ(t20->ownText, QStringLiteral("obj0:worker"));
    // Started active by its creating message: only the depth counts it.
    EXPECT_EQ(t20->activityDepth, 1);
    EXPECT_FALSE(t20->activity);
    // The return of that message ends the activation: one entry now means
    // inactive for such an instance.
    h.feed("MR\nMR\n");
    // The first MR answers the newest pending message, the one to 21. The second answers m, and
    // that one brings the depth of instance 20 from 1 to 0.
    ASSERT_TRUE(t20->activity);
    // Nothing was entered when the instance started active, so the list opens with the end of an
    // activation. For an instance that starts inactive a single entry means active instead;
    // whoever reads the list must know how the instance began.
    ASSERT_EQ(t20->activity->size(), 1);
    EXPECT_EQ((*t20->activity)[0], m->messageReturn.get());
    EXPECT_EQ(t20->activityDepth, 0);
}

TEST(RecordsInstances, FailingDeclarations) {
    struct Case {
        const char *lines;
        const char *messages;
    } cases[] = {
        {"NI 9 10\n", "t.tdf:3:can't retrieve static instance.\n"},
        {"NI 1\n", ""},
        {"NI 1 10 \"open\n", ""},
        {"NI 1 10x\n", "t.tdf:3:bad number\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        H h;
        h.feed("NI 1 10\n");
        h.clear();
        EXPECT_EQ(h.feed(std::string("ST 1\n") + c.lines), c.messages);
        EXPECT_EQ(h.last(), nullptr);
        EXPECT_EQ(h.reader->instanceList.count(), 1);
        // A failed declaration consumes nothing: the style waits for the next record, and instance
        // 10, named by two of the rows, does not move to another occurrence.
        EXPECT_EQ(h.reader->pendingStyle, h.style(1));
        EXPECT_EQ(h.instance(10)->occurrence, 0);
    }
    // The failing lookup leaves the instance of the dynamic id current.
    H h;
    h.feed("NI 1 10\nCI 0\n");
    // The dynamic id is resolved before the static one. Instance 10 therefore becomes current
    // again after CI 0, even though the record then fails on static id 9.
    EXPECT_EQ(h.feed("NI 9 10\n"), "t.tdf:3:can't retrieve static instance.\n");
    EXPECT_EQ(h.reader->currentInstance.get(), h.instance(10));
    // Without a block nothing happens, silently, and no instance is current.
    h.reader->currentBlock = nullptr;
    EXPECT_EQ(h.feed("NI 1 11\n"), "");
    EXPECT_EQ(h.instance(11), nullptr);
    EXPECT_EQ(h.reader->currentInstance.get(), nullptr);
}

TEST(RecordsInstances, DeletionTakesPendingValuesAndDestructorReturn) {
    H h;
    EXPECT_EQ(h.feed("TS 1\nTM 100\nNI 1 10\nME 5 10\nNO \"bye\"\nST 2\nLK \"l\"\nDI 10\n"), "");
    TDFInstance *i = h.instance(10);
    TDFInstanceDelete *d = h.last()->toInstanceDelete();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(h.keeps.back());
    EXPECT_EQ(d->instance.get(), i);
    EXPECT_EQ(i->deletion.get(), d);
    EXPECT_EQ(d->ownStyle, h.style(2));
    EXPECT_EQ(d->linkText, QStringLiteral("l"));
    // The note is attached but stays pending for a later record.
    ASSERT_TRUE(h.reader->pendingNote);
    EXPECT_EQ(d->attachedNote.get(), h.reader->pendingNote.get());
    EXPECT_EQ(h.reader->pendingNote->attachedTo.get(), d);
    // NI, ME and NO took 100, 101 and 102; ST and LK take no time.
    EXPECT_EQ(d->time, 103u);
    EXPECT_EQ(h.reader->currentInstance.get(), nullptr);
    EXPECT_EQ(H::elements(h.reader->deletions), std::vector<TDFInstanceDeleteAbstract *>{d});

    // With a destructor model: the newest return of that model without a
    // deletion; the deletion takes its time and the clock stands still.
    H g;
    // With step 1 from 50 the two returns fall on 53 and 55. The jump to 90 sets the clock apart
    // from both, so a deletion stamped from the clock would show.
    EXPECT_EQ(g.feed("TS 1\nTM 50\nNI 1 10\nNI 1 11\nME 4 11\nMR\nME 4 10\nMR\nTM 90\n"
                     "DI 11 4\nDI 10 4\n"),
              "");
    TDFMessageReturn *r1 = g.results[5]->toMessageReturn();
    TDFMessageReturn *r2 = g.results[7]->toMessageReturn();
    TDFInstanceDelete *d11 = g.results[9]->toInstanceDelete();
    TDFInstanceDelete *d10 = g.results[10]->toInstanceDelete();
    ASSERT_TRUE(r1 && r2 && d11 && d10);
    // The search compares the model and not the instance: r2 answers the message to instance 10,
    // yet the deletion of 11 takes it, being the newest. The next search passes over r2, which now
    // has a deletion, and finds r1.
    EXPECT_EQ(d11->destructorReturn.get(), r2);
    EXPECT_EQ(r2->deletion.get(), d11);
    EXPECT_EQ(d11->time, r2->time);
    EXPECT_EQ(d10->destructorReturn.get(), r1);
    EXPECT_EQ(d10->time, r1->time);
    EXPECT_EQ(g.reader->currentTime, 90u);
    // A model without a free return: stamped like any deletion.
    EXPECT_EQ(g.feed("NI 1 12\nDI 12 4\n"), "");
    EXPECT_EQ(g.last()->toInstanceDelete()->destructorReturn.get(), nullptr);
    // Both returns of model 4 are taken by now. The NI gets 90 and the deletion, stamped from the
    // clock, gets 91.
    EXPECT_EQ(g.last()->time, 91u);
}

TEST(RecordsInstances, FailingDeletions) {
    struct Case {
        const char *lines;
        const char *messages;
        int deletions;
    } cases[] = {
        {"DI\n", "t.tdf:1:can't read instance id.\n", 0},
        {"DI x\n", "t.tdf:1:can't read instance id.\n", 0},
        {"DI 12x\n", "t.tdf:1:bad number\nt.tdf:1:can't read instance id.\n", 0},
        {"DI 99\n", "t.tdf:1:can't retrieve dynamic instance.\n", 0},
        // An instance is deleted once only.
        {"DI 10\nDI 10\n", "t.tdf:2:can't retrieve dynamic instance.\n", 1},
        // A malformed destructor model counts as absent.
        {"DI 10 4x\n", "t.tdf:1:bad number\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        H h;
        h.feed("NI 1 10\n");
        h.reader->lineNumber = 0;
        EXPECT_EQ(h.feed(c.lines), c.messages);
        // A repeated DI adds no second deletion, while a malformed destructor model still lets the
        // deletion happen.
        EXPECT_EQ(h.reader->deletions.count(), c.deletions);
    }
}

TEST(RecordsInstances, DeleteAllWalksBackToThePreviousOne) {
    H h;
    EXPECT_EQ(h.feed("NI 1 10\nNI 1 11\nNI 1 12\nDI 11\nDA\n"), "");
    TDFInstanceDeleteAll *first = h.last()->toInstanceDeleteAll();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(h.keeps.back());
    ASSERT_TRUE(first->deletedInstances);
    std::vector<TDFInstance *> deleted;
    for (const TDFRef<TDFInstance> &i : *first->deletedInstances)
        deleted.push_back(i.get());
    // Instance 11 has a deletion of its own and is passed over. The list keeps the order of
    // declaration although the search runs backwards.
    EXPECT_EQ(deleted, (std::vector<TDFInstance *>{h.instance(10), h.instance(12)}));
    EXPECT_EQ(h.instance(10)->deletion.get(), first);
    EXPECT_NE(h.instance(11)->deletion.get(), first);

    EXPECT_EQ(h.feed("NI 1 13\nNO \"n\"\nST 1\nLK \"k\"\nDA\n"), "");
    TDFInstanceDeleteAll *second = h.last()->toInstanceDeleteAll();
    ASSERT_NE(second, nullptr);
    // The search ends at the previous DA, so 10 and 12 are not listed twice; 13 is the one
    // instance declared since.
    ASSERT_EQ(second->deletedInstances->count(), 1);
    EXPECT_EQ(second->deletedInstances->head()->element.get(), h.instance(13));
    EXPECT_EQ(second->ownStyle, h.style(1));
    // A DA takes the pending style but not the link, which it clears all the same. The pending
    // note is cleared as well and never enters the list of notes.
    EXPECT_TRUE(second->linkText.isNull());
    EXPECT_TRUE(h.reader->pendingLinkText.isNull());
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    EXPECT_FALSE(h.reader->pendingNote);
    EXPECT_EQ(h.reader->currentInstance.get(), nullptr);
    // One DI and two DA: a DA counts as a single deletion however many instances it covers.
    EXPECT_EQ(h.reader->deletions.count(), 3);
    EXPECT_EQ(h.reader->notes.count(), 0);
}

TEST(RecordsInstances, CurrentInstanceCompletesPendingNoteOrGlyph) {
    H h;
    // NO only sets the note aside. It is the CI that attaches it, registers it and returns it as
    // its own result.
    EXPECT_EQ(h.feed("NI 1 5\nNO \"n\"\nCI 5\n"), "");
    TDFNote *note = h.last() ? h.last()->toNote() : nullptr;
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(h.keeps.back());
    EXPECT_EQ(note->attachedTo.get(), h.instance(5));
    EXPECT_FALSE(h.reader->pendingNote);
    EXPECT_EQ(H::elements(h.reader->notes), std::vector<TDFNote *>{note});

    // CI 0 leaves the note without attachment; CI without id keeps the
    // current instance.
    EXPECT_EQ(h.feed("NO \"m\"\nCI 0\nGL 3 \"g\"\nCI\n"), "");
    // Four lines were fed, so the third result from the end belongs to CI 0, which completed the
    // note.
    TDFNote *unattached = h.results[h.results.size() - 3]->toNote();
    ASSERT_NE(unattached, nullptr);
    EXPECT_EQ(unattached->attachedTo.get(), nullptr);
    TDFGlyph *glyph = h.last()->toGlyph();
    ASSERT_NE(glyph, nullptr);
    // No instance has been current since CI 0, and a CI without an id does not change that, so the
    // glyph has nothing to be attached to.
    EXPECT_EQ(glyph->attachedTo.get(), nullptr);
    EXPECT_EQ(H::elements(h.reader->glyphs), std::vector<TDFGlyph *>{glyph});
    EXPECT_EQ(h.feed("CI\n"), "");
    EXPECT_EQ(h.last(), nullptr);
    EXPECT_FALSE(h.keeps.back());

    // An unknown instance drops what was pending, and no instance is current.
    h.feed("CI 5\nNO \"lost\"\n");
    // A reference of the test's own, taken before CI 77 empties pendingNote, so that the dropped
    // note can still be examined.
    TDFRef<TDFNote> lost = h.reader->pendingNote;
    h.reader->lineNumber = 0;
    EXPECT_EQ(h.feed("CI 77\n"), "t.tdf:1:can't retrieve dynamic instance (CI)\n");
    EXPECT_EQ(h.last(), nullptr);
    EXPECT_FALSE(h.reader->pendingNote);
    EXPECT_TRUE(lost->removed);
    // Still the two notes completed earlier; the lost one was never registered.
    EXPECT_EQ(h.reader->notes.count(), 2);
    // Instance 5 was current before the failing CI and is not any more.
    EXPECT_EQ(h.reader->currentInstance.get(), nullptr);
}

TEST(RecordsMessages, CallIsCompletedByTheMessageThatNamesIt) {
    H h;
    // MC gives the call id 7 first and the message model 4 second. The call id is what a later ME
    // uses to find its way back to this call.
    EXPECT_EQ(h.feed("HS 64\nNI 1 10\nST 2\nLK \"k\"\nMC 7 4\n"), "");
    TDFMessageCall *call = h.last()->toMessageCall();
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(h.keeps.back());
    EXPECT_EQ(call->callId, 7u);
    EXPECT_EQ(call->heapSize, 64u);
    // The call creates its message at once, with sender and model but still incomplete.
    TDFMessage *m = call->message;
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->incomplete);
    EXPECT_EQ(m->call.get(), call);
    EXPECT_EQ(m->sender.get(), h.instance(10));
    EXPECT_EQ(m->definition, h.block(1)->findMessageModel(4));
    // The call's message takes the style; the link stays pending.
    EXPECT_EQ(m->ownStyle, h.style(2));
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    EXPECT_EQ(h.reader->pendingLinkText, QStringLiteral("k"));
    // An incomplete message is reachable through its call alone; it joins the list of messages
    // when it is completed.
    EXPECT_EQ(h.reader->messages.count(), 0);
    EXPECT_EQ(H::elements(h.reader->messageCalls), std::vector<TDFMessageCall *>{call});

    EXPECT_EQ(h.feed("ME 4 0 7 \"go\"\n"), "");
    // The ME returns the object made by the call rather than a new one, so links to it made
    // earlier hold. Its operands are model 4, receiver 0 for none, and call id 7.
    EXPECT_EQ(h.last(), m);
    EXPECT_TRUE(h.keeps.back());
    EXPECT_FALSE(m->incomplete);
    EXPECT_EQ(m->ownText, QStringLiteral("go"));
    EXPECT_EQ(m->receiver.get(), nullptr);
    EXPECT_EQ(m->sender.get(), h.instance(10));
    // The link left pending by the call goes to the message on completion.
    EXPECT_EQ(m->linkText, QStringLiteral("k"));
    // Being complete, the message now waits for its return.
    EXPECT_EQ(H::elements(h.reader->pendingMessages), std::vector<TDFMessage *>{m});

    h.reader->lineNumber = 0;
    EXPECT_EQ(h.feed("ME 4 0 7 \"go\"\n"), "t.tdf:1:message completion on a complete message.\n");
    EXPECT_EQ(h.last(), nullptr);
    // The refused second completion neither adds a message nor changes the count.
    EXPECT_EQ(h.reader->messages.count(), 1);
}

TEST(RecordsMessages, CompletionSearchMessages) {
    struct Case {
        const char *lines;
        const char *messages;
        bool completes;
        int stillWaiting;
    } cases[] = {
        {"MC 7 4\nME 5 0 7\n", "t.tdf:2:message completion model doesn't match call model.\n",
         false, 1},
        {"ME 4 0 8\n", "t.tdf:1:message completion without message call\n", false, 0},
        // The newest call is looked at first: its mismatch is reported, and
        // the older call that matches stops waiting, but nothing is created.
        {"MC 7 4\nMC 7 5\nME 4 0 7\n",
         "t.tdf:3:message completion model doesn't match call model.\n", false, 1},
        {"MC 7 5\nMC 7 4\nME 4 0 7\n", "", true, 1},
    };
    // Calls may share an id, so model and order decide. In the last row the newest call has model
    // 4 and matches at once; the older one with model 5 is never reached and goes on waiting.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        H h;
        EXPECT_EQ(h.feed(c.lines), c.messages);
        EXPECT_EQ(h.last() != nullptr, c.completes);
        EXPECT_EQ(h.reader->messages.count(), c.completes ? 1 : 0);
        // Counts the calls whose message is still incomplete. The list of messages cannot tell,
        // since such messages are not in it.
        int waiting = 0;
        for (TDFMessageCall *call : h.reader->messageCalls)
            waiting += call->message->incomplete ? 1 : 0;
        EXPECT_EQ(waiting, c.stillWaiting);
    }
}

TEST(RecordsMessages, FailingCalls) {
    struct Case {
        const char *lines;
        const char *messages;
    } cases[] = {
        {"MC\n", "t.tdf:1:can't read message call identifier.\n"},
        {"MC 7\n", "t.tdf:1:can't read static id of message call.\n"},
        {"MC 7 99\n",
         "t.tdf:1:message call id (99) doesn't match any one in current definition block.\n"},
        {"MC 7 4 55\n", "t.tdf:1:can't retrieve instance.\n"},
        {"CS 9\nMC 7 4\n", "t.tdf:1:definition block not found (CS)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        H h;
        h.feed("ST 1\n");
        h.reader->lineNumber = 0;
        EXPECT_EQ(h.feed(c.lines), c.messages);
        EXPECT_EQ(h.last(), nullptr);
        EXPECT_TRUE(h.reader->messageCalls.isEmpty());
        // A refused call leaves the style for the next record. An unknown sender refuses the call
        // too, whereas an unknown receiver of an ME is created.
        EXPECT_EQ(h.reader->pendingStyle, h.style(1));
    }
    H h;
    h.reader->currentBlock = nullptr;
    // A null block is reported by the MC itself; after the failed CS in the table the MC stayed
    // silent.
    EXPECT_EQ(h.feed("MC 7 4\n"), "t.tdf:1:message call with out definition block.\n");
    // Sender 0, like none, is the current instance; another id is looked up.
    H g;
    EXPECT_EQ(g.feed("NI 1 10\nNI 1 11\nMC 1 4 0\nMC 2 4 10\n"), "");
    // Instance 11 was declared last and is therefore the current one.
    EXPECT_EQ(g.results[2]->toMessageCall()->message->sender.get(), g.instance(11));
    EXPECT_EQ(g.results[3]->toMessageCall()->message->sender.get(), g.instance(10));
}

TEST(RecordsMessages, MessageTakesPendingValuesAndContext) {
    H h;
    // With step 1 from 30 the TI, NI and NO take 30, 31 and 32, so the message is due at 33.
    EXPECT_EQ(h.feed("TS 1\nTM 30\nHS 77\nTI 7 1 5\nNI 1 10\nNO \"n\"\nST 1\nLK \"k\"\n"
                     "ME   4   11   \"hi\"\n"),
              "");
    TDFMessage *m = h.last()->toMessage();
    ASSERT_NE(m, nullptr);
    TDFNote *note = m->attachedNote;
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->attachedTo.get(), m);
    EXPECT_EQ(note->time, 32u);
    // The receiver created for the message takes the time without a step.
    EXPECT_EQ(h.instance(11)->time, 33u);
    EXPECT_EQ(m->time, 33u);
    EXPECT_EQ(h.reader->currentTime, 34u);
    EXPECT_EQ(m->sender.get(), h.instance(10));
    EXPECT_EQ(m->receiver.get(), h.instance(11));
    EXPECT_EQ(m->ownText, QStringLiteral("hi"));
    EXPECT_EQ(m->ownStyle, h.style(1));
    EXPECT_EQ(m->linkText, QStringLiteral("k"));
    EXPECT_EQ(m->heapSize, 77u);
    EXPECT_EQ(m->thread.get(), h.reader->currentThread.get());
    ASSERT_NE(m->threadInfo.get(), nullptr);
    EXPECT_EQ(m->threadInfo->thread.get(), m->thread.get());
    // The message takes the thread entry over, and the reader keeps none for the next message.
    EXPECT_FALSE(h.reader->lastThreadInfo);
    EXPECT_EQ(m->modelId, 4u);
    EXPECT_EQ(m->readBlock, h.block(1));
    EXPECT_EQ(m->usedModels, 1);
    // The receiver becomes current, so a following ME without a CI in between is sent by it.
    EXPECT_EQ(h.reader->currentInstance.get(), h.instance(11));
    EXPECT_FALSE(h.reader->pendingNote);
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    EXPECT_TRUE(h.reader->pendingLinkText.isNull());
    // Registered: the created receiver, the message, then its note.
    auto objects = H::elements(h.reader->objects);
    // Needed before end() - 3 below, which would be undefined on a shorter vector.
    ASSERT_GE(objects.size(), 3u);
    EXPECT_EQ((std::vector<TDFObject *>(objects.end() - 3, objects.end())),
              (std::vector<TDFObject *>{h.instance(11), m, note}));

    // The number of distinct models used so far.
    EXPECT_EQ(h.feed("ME 4 10\nME 5 10\n"), "");
    // Model 4 was used before, so the count stays at 1; model 5 is new and raises it to 2. A
    // message keeps the count as it stood when it was read.
    EXPECT_EQ(h.results[h.results.size() - 2]->toMessage()->usedModels, 1);
    EXPECT_EQ(h.last()->toMessage()->usedModels, 2);
    EXPECT_EQ(h.reader->usedModels, 2);
}

TEST(RecordsMessages, FailingMessages) {
    struct Case {
        const char *lines;
        const char *messages;
        bool created;
    } cases[] = {
        {"ME\n", "t.tdf:1:can't read static id of message\n\n", false},
        {"ME 4\n", "t.tdf:1:can't read instance id of message target\n\n", false},
        {"ME 4 10 \"open\n", "t.tdf:1:can't read message name\n", false},
        // A malformed call id counts as absent.
        {"ME 4 10 7x\n", "t.tdf:1:bad number\n", true},
        {"ME 99 10\n", "t.tdf:1:message 99 doesn't match any model in definition block.\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        H h;
        h.feed("NI 1 10\nST 1\n");
        h.reader->lineNumber = 0;
        EXPECT_EQ(h.feed(c.lines), c.messages);
        EXPECT_EQ(h.last() != nullptr, c.created);
        EXPECT_EQ(h.reader->messages.count(), c.created ? 1 : 0);
        // The style is used up exactly when a message is made, even one with a malformed call id
        // or an unknown model.
        EXPECT_EQ(h.reader->pendingStyle, c.created ? nullptr : h.style(1));
    }
    H h;
    h.feed("ME 99 10\n");
    TDFMessage *m = h.last()->toMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->definition, nullptr);
    // The number is kept although no model has it, so the record can still be told from others.
    // Not being a known model, it does not raise usedModels.
    EXPECT_EQ(m->modelId, 99u);
    EXPECT_EQ(m->readBlock, h.block(1));
    EXPECT_EQ(m->usedModels, 0);
    h.reader->currentBlock = nullptr;
    h.reader->lineNumber = 0;
    // An unknown model still gives a message, but a missing block refuses it.
    EXPECT_EQ(h.feed("ME 4 10\n"), "t.tdf:1:no definition block while reading message\n");
}

TEST(RecordsMessages, ReturnFindsNewestPendingMessageOfBlockAndThread) {
    H h;
    EXPECT_EQ(h.feed("NI 1 10\nME 4 11\nCI 10\nME 4 12\nCI 10\nME 5 13\n"), "");
    // Each ME makes its receiver current, and the CI 10 in between turns back to 10, so all three
    // messages have the same sender.
    TDFMessage *m11 = h.results[1]->toMessage();
    TDFMessage *m12 = h.results[3]->toMessage();
    TDFMessage *m13 = h.results[5]->toMessage();

    EXPECT_EQ(h.feed("ST 2\nLK \"k\"\nMR 4\n"), "");
    TDFMessageReturn *r = h.last()->toMessageReturn();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(h.keeps.back());
    // Model 4 excludes m13, the newest, and of the other two m12 was read later.
    EXPECT_EQ(r->message.get(), m12);
    EXPECT_EQ(m12->messageReturn.get(), r);
    EXPECT_EQ(r->ownStyle, h.style(2));
    EXPECT_EQ(r->linkText, QStringLiteral("k"));
    // The style stays for the next object, the link does not.
    EXPECT_EQ(h.reader->pendingStyle, h.style(2));
    EXPECT_TRUE(h.reader->pendingLinkText.isNull());
    // A return hands control back to the sender of the answered message.
    EXPECT_EQ(h.reader->currentInstance.get(), h.instance(10));
    EXPECT_EQ(H::elements(h.reader->pendingMessages), (std::vector<TDFMessage *>{m11, m13}));

    // Without an id, any model: the newest.
    EXPECT_EQ(h.feed("MR\n"), "");
    // The model no longer matters, so m13 is taken before the older m11.
    EXPECT_EQ(h.last()->toMessageReturn()->message.get(), m13);

    // A model of another block, or another thread, does not match.
    h.reader->lineNumber = 0;
    EXPECT_EQ(h.feed("CS 2\nMR 4\nCS 1\nTI 7 1 0\nMR 4\n"),
              "t.tdf:2:can't found corresponding message for return.\n"
              "t.tdf:5:can't found corresponding message for return.\n");
    EXPECT_EQ(H::elements(h.reader->pendingMessages), std::vector<TDFMessage *>{m11});
}

TEST(RecordsMessages, ReturnRegistersPendingGlyphAndDropsPendingNote) {
    H h;
    EXPECT_EQ(h.feed("NI 1 10\nME 4 11\nGL 3 \"g\"\nMR\n"), "");
    TDFMessageReturn *r = h.last()->toMessageReturn();
    ASSERT_NE(r, nullptr);
    TDFGlyph *g = r->attachedGlyph;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->attachedTo.get(), r);
    EXPECT_EQ(H::elements(h.reader->glyphs), std::vector<TDFGlyph *>{g});
    // The glyph is registered behind the return it is attached to.
    EXPECT_EQ(h.reader->objects.last()->element, g);

    // Nothing to return: the glyph still joins the trace, unattached, and a
    // note is dropped.
    h.reader->lineNumber = 0;
    EXPECT_EQ(h.feed("GL 3 \"h\"\nMR\n"),
              "t.tdf:2:can't found corresponding message for return.\n");
    // The MR itself yields no result, so the glyph can only be found through the reader's list.
    EXPECT_EQ(h.last(), nullptr);
    ASSERT_EQ(h.reader->glyphs.count(), 2);
    EXPECT_EQ(h.reader->glyphs.last()->element->attachedTo.get(), nullptr);
    EXPECT_FALSE(h.reader->pendingGlyph);
    h.feed("NO \"n\"\n");
    // Keeps the note within reach after the reader lets go of it.
    TDFRef<TDFNote> note = h.reader->pendingNote;
    h.feed("MR\n");
    EXPECT_FALSE(h.reader->pendingNote);
    EXPECT_TRUE(note->removed);
    EXPECT_EQ(h.reader->notes.count(), 0);
}

TEST(RecordsMessages, ActivationOfNestedInstances) {
    H h;
    // 10 and 11 are of the nested type, 13 of the flat one.
    EXPECT_EQ(h.feed("NI 1 10\nNI 2 11\nNI 3 13\nCI 10\nME 4 11\nME 4 11\nMR\nMR\nCI 10\n"
                     "ME 4 13\n"),
              "");
    TDFInstance *caller = h.instance(10);
    TDFInstance *callee = h.instance(11);
    // Results 4 and 5 are the two messages to 11, 6 and 7 their returns in reverse order.
    TDFObject *first = h.results[4];
    TDFObject *r1 = h.results[7]; // the return of the first message
    // The callee becomes active at the first message and inactive at the
    // return that brings its depth back to 0.
    ASSERT_TRUE(callee->activity);
    // The second message is sent by 11 to itself and takes its depth from 1 to 2, its return back
    // to 1. Neither makes an entry: only leaving 0 and coming back to it do, so two messages and
    // two returns give two entries.
    ASSERT_EQ(callee->activity->size(), 2);
    EXPECT_EQ((*callee->activity)[0], first);
    EXPECT_EQ((*callee->activity)[1], r1);
    EXPECT_EQ(callee->activityDepth, 0);
    // The caller, inactive, is activated by the first return it receives.
    ASSERT_TRUE(caller->activity);
    ASSERT_EQ(caller->activity->size(), 1);
    EXPECT_EQ((*caller->activity)[0], r1);
    // The message to 13 sent afterwards changes neither the depth nor the list of the caller.
    EXPECT_EQ(caller->activityDepth, 1);
    // Instance 13 did receive a message, but a flat type has no activations to track.
    EXPECT_FALSE(h.instance(13)->activity);
    EXPECT_EQ(h.instance(13)->activityDepth, 0);

    // Switched off, nothing is tracked.
    H g;
    // Set before the records are fed, so that no activation has been noted by then.
    g.reader->activationTracking = false;
    g.feed("NI 1 10\nNI 2 11\nCI 10\nME 4 11\nMR\n");
    EXPECT_FALSE(g.instance(11)->activity);
    EXPECT_EQ(g.instance(11)->activityDepth, 0);
    EXPECT_FALSE(g.instance(10)->activity);
}
