/*
 * Builds trace objects through the shared factory and pins down what the reader and writers may
 * rely on: type codes, casts, blank fields, how text, style and link are looked up, and how long
 * objects live. Lookups go from the object's own value to its definition, where null means unset
 * and an empty string counts as a value. Instances draw their numbers from a counter on the static
 * instance, or from the reader when they have none. Removal takes two steps, discard and then
 * releaseRemoved, and the fields stay readable in between.
 */
#include "tcf/tcf.h"
#include "tdf/tdf_db.h"
#include "tdf/tdffactory.h"
#include "tdf/tdfobjects.h"
#include "tdf/tdfreader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

TDFFactory *factory() {
    return TDFFactory::instance();
}

// Names of the casts that return the object itself.
std::vector<std::string> castsOf(TDFObject *o) {
    // The names are gathered in the order of the checks below, and callers compare the whole
    // vector, so the expected lists must use that same order: "object", then "textObject", then
    // the particular kind.
    std::vector<std::string> out;
    // A null result means the object is not of that kind, so the name is left out. Otherwise the
    // address must equal the object's own; comparing as void pointers would also reveal a cast
    // that lands on a different subobject.
    auto check = [&](const char *name, const void *result) {
        if (result == nullptr)
            return;
        EXPECT_EQ(result, static_cast<const void *>(o)) << name;
        out.push_back(name);
    };
    check("object", o->toObject());
    check("textObject", o->toTextObject());
    check("note", o->toNote());
    check("glyph", o->toGlyph());
    check("action", o->toAction());
    check("synchronisation", o->toSynchronisation());
    check("message", o->toMessage());
    check("messageCall", o->toMessageCall());
    check("messageReturn", o->toMessageReturn());
    check("instance", o->toInstance());
    check("instanceDelete", o->toInstanceDelete());
    check("instanceDeleteAll", o->toInstanceDeleteAll());
    check("threadInfo", o->toThreadInfo());
    check("externalTrigger", o->toExternalTrigger());
    check("triggerStart", o->toTriggerStart());
    check("triggerStop", o->toTriggerStop());
    check("loopStart", o->toLoopStart());
    check("loopEnd", o->toLoopEnd());
    check("definitionBlock", o->toDefinitionBlock());
    return out;
}

TEST(ObjectsFactory, EveryKindHasItsTypeCodeCastsAndBlankFields) {
    // A row pairs a creator with the type code and the exact cast list it must yield. The creators
    // wrap their result as a TDFRef<TDFObject>, so one loop can check every kind through the base
    // class.
    struct Case {
        std::function<TDFRef<TDFObject>()> create;
        int32_t type;
        std::vector<std::string> casts;
    };
    TDFFactory *f = factory();
    // The type codes run from 1 to 18 without a gap. The row for 15 lists only "object" because
    // castsOf does not try toNewTrace; that cast is checked on its own after the loop.
    const std::vector<Case> cases = {
        {[f] { return TDFRef<TDFObject>(f->createMessage()); }, 1, {"object", "message"}},
        {[f] { return TDFRef<TDFObject>(f->createMessageCall()); }, 2, {"object", "messageCall"}},
        {[f] { return TDFRef<TDFObject>(f->createMessageReturn()); },
         3,
         {"object", "messageReturn"}},
        {[f] { return TDFRef<TDFObject>(f->createInstance()); }, 4, {"object", "instance"}},
        {[f] { return TDFRef<TDFObject>(f->createInstanceDelete()); },
         5,
         {"object", "instanceDelete"}},
        {[f] { return TDFRef<TDFObject>(f->createInstanceDeleteAll()); },
         6,
         {"object", "instanceDeleteAll"}},
        {[f] { return TDFRef<TDFObject>(f->createNote()); }, 7, {"object", "textObject", "note"}},
        {[f] { return TDFRef<TDFObject>(f->createGlyph()); }, 8, {"object", "textObject", "glyph"}},
        {[f] { return TDFRef<TDFObject>(f->createSynchronisation()); },
         9,
         {"object", "textObject", "synchronisation"}},
        {[f] { return TDFRef<TDFObject>(f->createAction()); },
         10,
         {"object", "textObject", "action"}},
        {[f] { return TDFRef<TDFObject>(f->createLoopStart()); }, 11, {"object", "loopStart"}},
        {[f] { return TDFRef<TDFObject>(f->createLoopEnd()); }, 12, {"object", "loopEnd"}},
        {[f] { return TDFRef<TDFObject>(f->createDefinitionBlock()); },
         13,
         {"object", "textObject", "definitionBlock"}},
        {[f] { return TDFRef<TDFObject>(f->createThreadInfo()); }, 14, {"object", "threadInfo"}},
        {[f] { return TDFRef<TDFObject>(f->createNewTrace()); }, 15, {"object"}},
        {[f] { return TDFRef<TDFObject>(f->createTriggerStart()); },
         16,
         {"object", "triggerStart"}},
        {[f] { return TDFRef<TDFObject>(f->createTriggerStop()); }, 17, {"object", "triggerStop"}},
        {[f] { return TDFRef<TDFObject>(f->createExternalTrigger()); },
         18,
         {"object", "externalTrigger"}},
    };
    for (const Case &c : cases) {
        // Created inside the loop, so the object is released at the end of each round and no state
        // passes from one kind to the next.
        TDFRef<TDFObject> o = c.create();
        SCOPED_TRACE(c.type);
        EXPECT_EQ(o->type, c.type);
        EXPECT_EQ(castsOf(o), c.casts);
        // The count must be back at 1 here: neither the conversion from the kind's reference to
        // the base reference nor the raw pointer passed to castsOf may leave an extra reference
        // behind.
        EXPECT_EQ(o->referenceCount(), 1);
        EXPECT_EQ(o->ownStyle, nullptr);
        // The tests are for null, not for empty, because an empty text or link is a value that was
        // set and would hide the one of the definition.
        EXPECT_TRUE(o->ownText.isNull());
        EXPECT_TRUE(o->linkText.isNull());
        EXPECT_TRUE(o->text().isNull());
        EXPECT_TRUE(o->link().isNull());
        EXPECT_EQ(o->style(), nullptr);
        EXPECT_EQ(o->attachedNote, nullptr);
        EXPECT_EQ(o->attachedGlyph, nullptr);
        EXPECT_EQ(o->time, 0u);
        EXPECT_EQ(o->heapSize, 0u);
        EXPECT_EQ(o->objectsPosition, nullptr);
        EXPECT_FALSE(o->removed);
    }
    TDFRef<TDFNewTrace> nt = f->createNewTrace();
    EXPECT_EQ(nt->toNewTrace(), nt.get());
}

TEST(ObjectsFactory, InitialValuesThatMatter) {
    TDFFactory *f = factory();
    EXPECT_EQ(TDFFactory::instance(), f);

    TDFRef<TDFMessage> m = f->createMessage();
    // A new message counts as incomplete until something clears the flag, so code that creates one
    // has to reckon with the true default.
    EXPECT_TRUE(m->incomplete);
    EXPECT_EQ(m->sender, nullptr);
    EXPECT_EQ(m->call, nullptr);
    EXPECT_EQ(m->listPosition, nullptr);

    TDFRef<TDFMessageCall> call = f->createMessageCall();
    EXPECT_EQ(call->callId, 0u);
    EXPECT_EQ(call->message, nullptr);

    TDFRef<TDFInstance> i = f->createInstance();
    EXPECT_EQ(i->activity, nullptr);
    EXPECT_FALSE(i->nameGiven);
    EXPECT_EQ(i->deletion, nullptr);
    EXPECT_EQ(i->hashPosition, nullptr);

    TDFRef<TDFSynchronisation> sync = f->createSynchronisation();
    EXPECT_EQ(sync->instances, nullptr);
    TDFRef<TDFInstanceDeleteAll> all = f->createInstanceDeleteAll();
    EXPECT_EQ(all->deletedInstances, nullptr);
    TDFRef<TDFLoopStart> loop = f->createLoopStart();
    EXPECT_TRUE(loop->loopId.isEmpty());

    TDFRef<TDFThread> thread = f->createThreadRecord();
    EXPECT_TRUE(thread->name.isNull());
    EXPECT_EQ(thread->threadId, 0);
    EXPECT_EQ(thread->colour, 0);
}

TEST(ObjectsText, TextObjectsPreferTheirStaticText) {
    TDFFactory *f = factory();
    // The caller owns what createDBText returns. Declaring it before the objects that point to it
    // makes it outlive them, since locals are destroyed in reverse order.
    std::unique_ptr<TDFDBText> start(f->createDBText(3, "Start"));

    TDFRef<TDFNote> note = f->createNote();
    note->setText("now");
    EXPECT_EQ(note->text(), "now");
    EXPECT_EQ(note->fullText(), "now");
    // With a definition, text() switches from "now" to the definition's "Start", while the own
    // text is kept and fullText() joins the two with a blank.
    note->definition = start.get();
    EXPECT_EQ(note->text(), "Start");
    EXPECT_EQ(note->fullText(), "Start now");
    // Empty and null own texts differ: the empty one still brings the separating blank, giving
    // "Start ", while the null one gives plain "Start".
    note->ownText = "";
    EXPECT_EQ(note->fullText(), "Start ");
    note->ownText = QString();
    EXPECT_EQ(note->fullText(), "Start");

    TDFRef<TDFGlyph> glyph = f->createGlyph();
    glyph->definition = start.get();
    glyph->setText("ok");
    EXPECT_EQ(glyph->fullText(), "Start ok");

    TDFRef<TDFAction> action = f->createAction();
    action->definition = start.get();
    action->setText("ignored");
    EXPECT_EQ(action->text(), "Start");

    // Only text objects look at a definition; the others keep their own text.
    TDFRef<TDFLoopStart> loop = f->createLoopStart();
    // The loop start takes the same setText call as the text objects, but its text() has no
    // definition to prefer and returns what was set.
    loop->setText("loop");
    EXPECT_EQ(loop->text(), "loop");
}

TEST(ObjectsText, ThreadInfoTextIsTheThreadsName) {
    TDFFactory *f = factory();
    TDFRef<TDFThreadInfo> lone = f->createThreadInfo();
    // Without a thread record there is nowhere to store the name, so setText leaves no trace, not
    // even in ownText.
    lone->setText("main");
    EXPECT_TRUE(lone->text().isNull());
    EXPECT_TRUE(lone->ownText.isNull());

    TDFRef<TDFThread> thread = f->createThreadRecord();
    TDFRef<TDFThreadInfo> first = f->createThreadInfo(), second = f->createThreadInfo();
    // Both infos refer to one record, so a name set through the first is at once what the second
    // returns. The name is stored in the record alone and ownText stays null.
    first->thread = thread;
    second->thread = thread;
    first->setText("worker");
    EXPECT_EQ(second->text(), "worker");
    EXPECT_EQ(thread->name, "worker");
    EXPECT_TRUE(first->ownText.isNull());
}

// A configuration with one instance type that has a style.
class ObjectsModel : public ::testing::Test {
protected:
    // The raw pointer is taken before the move, because afterwards t is empty and the
    // configuration owns the type. The tests use that pointer to create static instances.
    ObjectsModel() : configuration("demo"), typeStyle("type", 1), ownStyle("own", 2) {
        auto t = std::make_unique<InstanceType>(&configuration, "task");
        t->setStyle(&typeStyle);
        type = t.get();
        configuration.addInstanceType(std::move(t));
    }
    Configuration configuration;
    Style typeStyle;
    Style ownStyle;
    InstanceType *type = nullptr;
};

TEST_F(ObjectsModel, InstancesCountOccurrencesPerStaticInstanceAndKeepGivenNames) {
    TDFFactory *f = factory();
    std::unique_ptr<TDFDBInstance> server(f->createDBInstance(9, type, "Server"));

    TDFRef<TDFInstance> a = f->createInstance(), b = f->createInstance();
    // setDefinition takes the counter's current value as the occurrence and then raises it: the
    // three instances given this server get 0, 1 and 2, and the counter ends at 3. The number also
    // goes into the generated name, as in "obj1:Server".
    a->setDefinition(server.get());
    b->setDefinition(server.get());
    EXPECT_EQ(a->occurrence, 0);
    EXPECT_EQ(b->occurrence, 1);
    EXPECT_EQ(a->text(), "obj0:Server");
    EXPECT_EQ(b->text(), "obj1:Server");
    EXPECT_FALSE(a->nameGiven);

    // Set to the empty string: still a given name, kept by setDefinition.
    TDFRef<TDFInstance> named = f->createInstance();
    named->setText("");
    EXPECT_TRUE(named->nameGiven);
    named->setDefinition(server.get());
    EXPECT_EQ(named->occurrence, 2);
    EXPECT_TRUE(named->text().isEmpty());
    EXPECT_FALSE(named->text().isNull());

    // A null name is no name; without a static instance there is none to generate.
    TDFRef<TDFInstance> loose = f->createInstance();
    loose->setText(QString());
    EXPECT_FALSE(loose->nameGiven);
    // Clearing nameGiven by hand makes "old" look like a generated name, which setDefinition may
    // replace. With a null definition there is no replacement, so the text becomes null, and the
    // server's counter stays at 3.
    loose->setText("old");
    loose->nameGiven = false;
    loose->setDefinition(nullptr);
    EXPECT_EQ(loose->occurrence, 0);
    EXPECT_TRUE(loose->text().isNull());
    EXPECT_EQ(server->occurrenceCounter, 3);
}

// The split asks for no made-up names: occurrences are counted all the same,
// given names stay, and a made-up name from before is dropped.
TEST_F(ObjectsModel, WithoutGeneratedNamesOnlyGivenNamesAreKept) {
    TDFFactory *f = factory();
    std::unique_ptr<TDFDBInstance> server(f->createDBInstance(9, type, "Server"));
    TCFConfig tcf;
    TDFReader reader(&tcf);

    TDFRef<TDFInstance> plain = f->createInstance(), named = f->createInstance(),
                        modeless = f->createInstance();
    // The false argument turns off name generation only. The occurrence is still taken from the
    // server's counter, so numbering is the same with and without names.
    plain->setDefinition(server.get(), false);
    named->setText("given");
    named->setDefinition(server.get(), false);
    // The instance first gets a generated name and number from the reader. The later setDefinition
    // drops that name, since nameGiven is false, and overwrites the occurrence 0 with 2 from the
    // server's own counter.
    modeless->setModeless(reader);
    ASSERT_FALSE(modeless->ownText.isNull());
    modeless->setDefinition(server.get(), false);

    EXPECT_EQ(plain->occurrence, 0);
    EXPECT_EQ(named->occurrence, 1);
    EXPECT_EQ(modeless->occurrence, 2);
    EXPECT_TRUE(plain->ownText.isNull());
    EXPECT_EQ(named->ownText, "given");
    EXPECT_TRUE(modeless->ownText.isNull());
    EXPECT_FALSE(plain->nameGiven || modeless->nameGiven);
    EXPECT_EQ(server->occurrenceCounter, 3);

    // The reader's flag has the same effect on setModeless: no name is made, but the count goes
    // on. One modeless instance came before, so this one is number 1 and the count becomes 2.
    reader.generatedNames = false;
    TDFRef<TDFInstance> unnamed = f->createInstance();
    unnamed->setModeless(reader);
    EXPECT_TRUE(unnamed->ownText.isNull());
    EXPECT_EQ(unnamed->occurrence, 1);
    EXPECT_EQ(reader.modelessCount, 2);
}

TEST(ObjectsInstance, ModelessInstancesAreNumberedAcrossNewTraces) {
    TCFConfig configuration;
    TDFReader reader(&configuration);
    TDFFactory *f = factory();
    std::vector<TDFRef<TDFInstance>> made;
    for (int k = 0; k < 3; ++k) {
        made.push_back(f->createInstance());
        made.back()->setModeless(reader);
    }
    EXPECT_EQ(made[0]->text(), "obj0:?");
    EXPECT_EQ(made[1]->text(), "obj1:?");
    EXPECT_EQ(made[2]->text(), "obj2:?");
    EXPECT_EQ(made[2]->occurrence, 2);
    EXPECT_EQ(made[2]->definition, nullptr);

    // A reset for a new trace keeps the modeless count, so the next instance is number 3 after 0,
    // 1 and 2. Its given name is kept, yet it still uses up a number.
    reader.reset(true);
    TDFRef<TDFInstance> named = f->createInstance();
    named->setText("kept");
    named->setModeless(reader);
    EXPECT_EQ(named->occurrence, 3);
    EXPECT_EQ(named->text(), "kept");
}

TEST_F(ObjectsModel, StyleFallsBackToTheDefinition) {
    TDFFactory *f = factory();
    std::unique_ptr<TDFDBInstance> plain(f->createDBInstance(1, type, "Plain"));
    std::unique_ptr<TDFDBInstance> styled(f->createDBInstance(2, type, "Styled"));
    styled->ownStyle = &ownStyle;
    std::unique_ptr<TDFDBMessage> model(f->createDBMessage(3, "run"));
    std::unique_ptr<TDFDBText> text(f->createDBText(4, "hello"));
    text->ownStyle = &ownStyle;

    TDFRef<TDFInstance> i = f->createInstance();
    EXPECT_EQ(i->style(), nullptr);
    // The search goes from the instance's own style to the static instance's and last to the
    // instance type's. Each step below adds or removes one level to show which one wins.
    i->setDefinition(plain.get());
    EXPECT_EQ(i->style(), &typeStyle);
    i->setDefinition(styled.get());
    EXPECT_EQ(i->style(), &ownStyle);
    i->setDefinition(plain.get());
    i->ownStyle = &ownStyle;
    EXPECT_EQ(i->style(), &ownStyle);

    TDFRef<TDFMessage> m = f->createMessage();
    m->definition = model.get();
    EXPECT_EQ(m->style(), nullptr);
    // The message has no style of its own and reads the model's at each call, so a style given to
    // the model after the definition was assigned is seen too.
    model->ownStyle = &typeStyle;
    EXPECT_EQ(m->style(), &typeStyle);

    TDFRef<TDFNote> note = f->createNote();
    note->definition = text.get();
    EXPECT_EQ(note->style(), &ownStyle);

    // Kinds without a definition have only their own style.
    TDFRef<TDFLoopEnd> end = f->createLoopEnd();
    EXPECT_EQ(end->style(), nullptr);
    end->ownStyle = &typeStyle;
    EXPECT_EQ(end->style(), &typeStyle);
}

TEST(ObjectsLink, OwnLinkTextWinsOverTheDefinitionsLink) {
    TDFFactory *f = factory();
    TDFRef<TDFDefinitionBlock> block = f->createDefinitionBlock();
    block->source.reset(f->createSource());
    block->source->fileName = "model.txt";
    TDFDBMessage *model = f->createDBMessage(5, "run");
    // The link is put together from two places: the file name in the source of the model's block
    // and the number in the model, here "model.txt" and 42. Hence the model has to be added to a
    // block that has a source.
    model->setLinkNumber(42);
    block->addMessageModel(model);

    TDFRef<TDFMessage> m = f->createMessage();
    EXPECT_TRUE(m->link().isNull());
    m->definition = model;
    EXPECT_EQ(m->link(), "model.txt:42");
    // An empty link text is still set and hides the definition's link; the result is empty but not
    // null.
    m->linkText = "";
    EXPECT_EQ(m->link(), "");
    EXPECT_FALSE(m->link().isNull());

    TDFRef<TDFLoopStart> loop = f->createLoopStart();
    loop->linkText = "here";
    EXPECT_EQ(loop->link(), "here");
}

// Stands for the reader: registration holds one reference.
template <class T> T *registered(const TDFRef<T> &object) {
    // The argument is usually a temporary whose reference ends with the call. Without this extra
    // reference the count would reach zero and the returned pointer would dangle; it is the
    // reference that discard later hands over.
    object->ref();
    return object.get();
}

TEST(ObjectsOwnership, ReferencesKeepObjectsAliveAndFreeThemAtTheLast) {
    TDFFactory *f = factory();
    TDFRef<TDFThread> thread = f->createThreadRecord();
    {
        TDFRef<TDFMessage> m = f->createMessage();
        m->thread = thread;
        TDFRef<TDFMessage> copy = m;
        EXPECT_EQ(m->referenceCount(), 2);
        EXPECT_EQ(thread->referenceCount(), 2);
        copy = nullptr;
        EXPECT_EQ(m->referenceCount(), 1);
    }
    // The message went with its last reference and released the thread.
    EXPECT_EQ(thread->referenceCount(), 1);
}

TEST(ObjectsOwnership, RemovedObjectsStayReadableUntilTheLastReference) {
    TDFFactory *f = factory();
    TDFRemovedObjects removed;
    TDFRef<TDFThread> thread = f->createThreadRecord();

    TDFInstance *i = registered(f->createInstance());
    i->instanceId = 12;
    i->setText("client");
    TDFMessage *m = registered(f->createMessage());
    m->thread = thread;
    // The creating message and its instance refer to each other.
    i->creatingMessage = m;
    m->receiver = i;
    // Plays the part of a writer still holding its current instance. It is the one reference left
    // after the release, so the instance survives while the message is freed.
    TDFRef<TDFInstance> writersCurrent = i;

    removed.discard(i);
    removed.discard(m);
    EXPECT_TRUE(i->removed);
    // Until the safe point, the fields of removed objects are still there.
    EXPECT_EQ(i->creatingMessage->receiver, i);
    removed.releaseRemoved();
    EXPECT_TRUE(removed.isEmpty());

    // The message had no other holder: freed, and it let go of the thread.
    EXPECT_EQ(thread->referenceCount(), 1);
    // The instance is a readable tombstone, distinct from none.
    EXPECT_EQ(writersCurrent->referenceCount(), 1);
    EXPECT_TRUE(writersCurrent->removed);
    EXPECT_EQ(writersCurrent->instanceId, 12u);
    EXPECT_EQ(writersCurrent->text(), "client");
    EXPECT_EQ(writersCurrent->creatingMessage, nullptr);
    writersCurrent = nullptr;
}

TEST(ObjectsOwnership, LiveObjectsKeepRemovedOnesTheyReferTo) {
    TDFFactory *f = factory();
    TDFRemovedObjects removed;
    TDFRef<TDFThread> thread = f->createThreadRecord();

    TDFInstance *i = registered(f->createInstance());
    TDFMessage *m = registered(f->createMessage());
    m->setText("create");
    m->thread = thread;
    i->creatingMessage = m;
    m->receiver = i;
    TDFSynchronisation *sync = registered(f->createSynchronisation());
    sync->instances = std::make_unique<TDFInstanceRefList>();
    sync->instances->append(i);
    // A null entry is allowed in the list and has to survive the release of the list as well.
    sync->instances->append(nullptr);

    // The message leaves first: the live instance still reads it.
    removed.discard(m);
    removed.releaseRemoved();
    // The message is kept by creatingMessage alone. Releasing it cleared its links to the receiver
    // and the thread, while its text remains for readers of the live instance.
    ASSERT_NE(i->creatingMessage, nullptr);
    EXPECT_TRUE(i->creatingMessage->removed);
    EXPECT_EQ(i->creatingMessage->text(), "create");
    EXPECT_EQ(i->creatingMessage->receiver, nullptr);
    EXPECT_EQ(thread->referenceCount(), 1);

    // Then the instance: the synchronisation's entry keeps it readable.
    removed.discard(i);
    removed.releaseRemoved();
    EXPECT_EQ(sync->instances->head()->element.get(), i);
    EXPECT_TRUE(i->removed);
    EXPECT_EQ(i->referenceCount(), 1);

    // The synchronisation's entry held the last reference to the instance, so it is removed last
    // to let everything go.
    removed.discard(sync);
    removed.releaseRemoved();
}

#ifndef NDEBUG
// The check exists only in builds with assertions, hence the NDEBUG guard. EXPECT_DEATH runs the
// second discard in a child process, so in the parent the note has been discarded just once.
TEST(ObjectsOwnershipDeathTest, DiscardingTwiceIsCaught) {
    TDFRemovedObjects removed;
    TDFRef<TDFNote> note = factory()->createNote();
    // This reference stands for the registration that discard gives up; the note variable keeps
    // its own.
    note->ref();
    removed.discard(note);
    EXPECT_DEATH(removed.discard(note), "discarded twice");
}
#endif

} // namespace
