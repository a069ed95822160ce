// Notes, glyphs, styles, links, actions, synchronisations, triggers and the
// new-trace marker fed to a reader.

#include "records_harness.h"

#include "tdf/tdf_db.h"

#include <random>
#include <set>
#include <string>

namespace {

using H = RecordsHarness;

// Flattens a synchronisation into raw pointers in list order. Null entries come through as nullptr
// rather than being skipped, so a comparison also checks which positions are empty. The list is
// dereferenced unchecked, so the synchronisation and its list must exist.
std::vector<TDFInstance *> entries(const TDFSynchronisation *sync) {
    std::vector<TDFInstance *> v;
    for (const TDFRef<TDFInstance> &i : *sync->instances)
        v.push_back(i.get());
    return v;
}

} // namespace

TEST(RecordsNotes, NoteForms) {
    // One NO line and what it leaves behind. A row with a null message and noted false is a line
    // that is ignored silently, which is different from one that fails with a report.
    struct Case {
        const char *line;
        const char *message; // null for none
        bool noted;
        const char *text; // own text, null for none
        bool staticText;
    } cases[] = {
        {"NO \"hello\"\n", nullptr, true, "hello", false},
        {"NO \"ISO-8859-1\"   \"\xe9t\xe9\"\n", nullptr, true, "\xc3\xa9t\xc3\xa9", false},
        {"NO \"nosuchcodec\" \"x\"\n", "Unknown text codec 'nosuchcodec'", false, nullptr, false},
        // Without a second text the first one is the note, codec name or not.
        {"NO \"nosuchcodec\" \"\"\n", nullptr, true, "nosuchcodec", false},
        {"NO \"UTF-8\"\n", nullptr, true, "UTF-8", false},
        {"NO 12\n", nullptr, true, nullptr, true},
        {"NO 12 \"more\"\n", nullptr, true, "more", true},
        {"NO 99\n", "can't retrieve static text.", false, nullptr, false},
        {"NO x\n", nullptr, false, nullptr, false},
        // An unclosed string is no string, and is no number either.
        {"NO \"open\n", nullptr, false, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        H h;
        EXPECT_EQ(h.feed(std::string("TM 40\nST 1\nLK \"k\"\n") + c.line),
                  c.message ? std::string("t.tdf:4:") + c.message + "\n" : std::string());
        // A good note is not handed out by its own line. It waits in pendingNote until a later
        // record releases it.
        EXPECT_EQ(h.last(), nullptr);
        // A codec named on the line must be gone once the line is read, even when the name was
        // unknown.
        EXPECT_EQ(h.reader->textCodec, nullptr);
        TDFNote *note = h.reader->pendingNote;
        ASSERT_EQ(note != nullptr, c.noted);
        if (!note) {
            // A NO line that makes no note must not use up the style, which then stays available
            // for a later record.
            EXPECT_EQ(h.reader->pendingStyle, h.style(1));
            continue;
        }
        EXPECT_EQ(note->ownText.isNull(), c.text == nullptr);
        if (c.text) {
            EXPECT_EQ(note->ownText, QString::fromUtf8(c.text));
        }
        // Compared by address: the note must point at the block's own text 12, not at an equal
        // text. "NO 12 \"more\"" sets both this and the own text.
        EXPECT_EQ(note->definition, c.staticText ? h.block(1)->findText(12) : nullptr);
        EXPECT_EQ(note->ownStyle, h.style(1));
        EXPECT_EQ(note->linkText, QStringLiteral("k"));
        EXPECT_EQ(note->time, 40u);
        // The note has taken the style and the link over, so neither may remain to be applied a
        // second time to a later record.
        EXPECT_EQ(h.reader->pendingStyle, nullptr);
        EXPECT_TRUE(h.reader->pendingLinkText.isNull());
        // The reader's list of notes stays empty while the note is only pending.
        EXPECT_EQ(h.reader->notes.count(), 0);
    }
}

TEST(RecordsNotes, CodecAppliesToItsOwnNoteOnly) {
    H h;
    // The byte e9 is é in ISO-8859-1, and c3 a9 is the same letter in UTF-8, so both notes must
    // hold one equal character. Had the codec outlived the first note, the last line would have
    // read as two characters. CI is there to release the first note, which is why it is found as
    // the result of the second line.
    EXPECT_EQ(h.feed("NO \"ISO-8859-1\" \"\xe9\"\nCI 0\nNO \"\xc3\xa9\"\n"), "");
    EXPECT_EQ(h.results[1]->toNote()->ownText, QString::fromUtf8("\xc3\xa9"));
    EXPECT_EQ(h.reader->pendingNote->ownText, QString::fromUtf8("\xc3\xa9"));
}

TEST(RecordsNotes, StaticTextNeedsABlock) {
    H h;
    // Static texts are looked up in the current block, so the number form fails without one. The
    // plain string form needs no block and must still work on the next line.
    h.reader->currentBlock = nullptr;
    EXPECT_EQ(h.feed("NO 12\nNO \"free\"\n"),
              "t.tdf:1:can't retrieve text, no definition block set.\n");
    ASSERT_TRUE(h.reader->pendingNote);
    EXPECT_EQ(h.reader->pendingNote->ownText, QStringLiteral("free"));
}

// A note and a glyph wait one at a time; a newcomer of either kind drops
// what is pending, with a warning, even when it fails itself.
TEST(RecordsNotes, PendingNoteAndGlyphReplaceEachOther) {
    // Each row feeds two lines to a fresh reader. The last two rows have a second record that
    // fails by itself: the warning about the dropped one comes first, then the error, and nothing
    // is left pending.
    struct Case {
        const char *first;
        const char *second;
        const char *messages;
        bool notePending;
        bool glyphPending;
    } cases[] = {
        {"NO \"a\"\n", "NO \"b\"\n",
         "t.tdf:2:pending note while reading new one (ignore previous).\n", true, false},
        {"GL 3\n", "NO \"b\"\n", "t.tdf:2:pending glyph while reading note (ignore glyph).\n", true,
         false},
        {"GL 3\n", "GL 3\n", "t.tdf:2:pending glyph while reading new one (ignore previous).\n",
         false, true},
        {"NO \"a\"\n", "GL 3\n", "t.tdf:2:pending note while reading glyph (ignore note).\n", false,
         true},
        {"NO \"a\"\n", "NO 99\n",
         "t.tdf:2:pending note while reading new one (ignore previous).\n"
         "t.tdf:2:can't retrieve static text.\n",
         false, false},
        {"NO \"a\"\n", "GL 9\n",
         "t.tdf:2:pending note while reading glyph (ignore note).\n"
         "t.tdf:2:can't retrieve glyph model\n",
         false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.first) + c.second);
        H h;
        h.feed(c.first);
        // Holds on to the first object so that its removed flag can still be read after the reader
        // has let it go. The casts give both branches of the conditional one common type.
        TDFRef<TDFObject> first = h.reader->pendingNote ? (TDFObject *)h.reader->pendingNote
                                                        : (TDFObject *)h.reader->pendingGlyph;
        ASSERT_TRUE(first);
        EXPECT_EQ(h.feed(c.second), c.messages);
        EXPECT_TRUE(first->removed);
        EXPECT_EQ((bool)h.reader->pendingNote, c.notePending);
        EXPECT_EQ((bool)h.reader->pendingGlyph, c.glyphPending);
        // When both records are of the same kind, the flags above look the same whether or not a
        // replacement took place. Comparing addresses shows that the pending object is a new one.
        EXPECT_NE(h.reader->pendingNote.get(), first.get());
        EXPECT_NE(h.reader->pendingGlyph.get(), first.get());
    }
}

TEST(RecordsNotes, GlyphForms) {
    H h;
    EXPECT_EQ(h.feed("TM 8\nST 2\nLK \"k\"\nGL 3\n"), "");
    TDFGlyph *g = h.reader->pendingGlyph;
    ASSERT_NE(g, nullptr);
    // The model comes from the configuration, while a static text number on the same line is
    // looked up in the definition block.
    EXPECT_EQ(g->glyphModel, h.config->configurations()[0]->findGlyphModel(3));
    EXPECT_EQ(g->definition, nullptr);
    EXPECT_TRUE(g->ownText.isNull());
    // A glyph carries no style, and the pending one is gone.
    EXPECT_EQ(g->ownStyle, nullptr);
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    EXPECT_EQ(g->linkText, QStringLiteral("k"));
    EXPECT_TRUE(h.reader->pendingLinkText.isNull());
    EXPECT_EQ(g->time, 8u);
    EXPECT_EQ(g->readBlock, h.block(1));

    // After the glyph id a text number and a string may follow, both optional. The glyph from
    // before is still pending here, so these lines also warn; the return value is left unchecked
    // because only the new glyph matters.
    h.feed("GL 3 12 \"x\"\n");
    EXPECT_EQ(h.reader->pendingGlyph->definition, h.block(1)->findText(12));
    EXPECT_EQ(h.reader->pendingGlyph->ownText, QStringLiteral("x"));
    h.feed("GL 3 \"y\"\n");
    // Without a number the definition is null again: nothing is carried over from the replaced
    // glyph, which had text 12.
    EXPECT_EQ(h.reader->pendingGlyph->definition, nullptr);
    EXPECT_EQ(h.reader->pendingGlyph->ownText, QStringLiteral("y"));

    struct Case {
        const char *line;
        const char *message;
    } cases[] = {
        {"GL\n", "glyph id must be a number."},
        {"GL x\n", "glyph id must be a number."},
        {"GL 9\n", "can't retrieve glyph model"},
        {"GL 3 99 \"z\"\n", "can't retrieve static text."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        H f;
        EXPECT_EQ(f.feed(c.line), std::string("t.tdf:1:") + c.message + "\n");
        EXPECT_FALSE(f.reader->pendingGlyph);
    }
    H f;
    f.reader->currentBlock = nullptr;
    // Model 3 exists, as the first part shows, so the missing block alone makes this line fail.
    EXPECT_EQ(f.feed("GL 3\n"), "t.tdf:1:no definition block set.\n");
}

TEST(RecordsNotes, StyleAndLink) {
    H h;
    EXPECT_EQ(h.feed("ST 2\n"), "");
    EXPECT_EQ(h.reader->pendingStyle, h.style(2));
    // Every ST clears the pending style first.
    EXPECT_EQ(h.feed("ST 9\n"), "t.tdf:2:can't retrieve style\n");
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    // ST 1 sets a style first, so that the null found afterwards can only come from the ST without
    // a number.
    h.feed("ST 1\nST x\n");
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    h.reader->currentBlock = nullptr;
    EXPECT_EQ(h.feed("ST 1\n"),
              "t.tdf:5:no current definition block defined (or definition block without tcf "
              "link)\n");

    // A link without string drops the pending one, silently.
    EXPECT_EQ(h.feed("LK \"a\"\n"), "");
    EXPECT_EQ(h.reader->pendingLinkText, QStringLiteral("a"));
    EXPECT_EQ(h.feed("LK\n"), "");
    EXPECT_TRUE(h.reader->pendingLinkText.isNull());
    // Neither an empty string nor a number counts as a link. The pending text must be null here,
    // not merely empty.
    EXPECT_EQ(h.feed("LK \"\"\nLK 5\n"), "");
    EXPECT_TRUE(h.reader->pendingLinkText.isNull());
}

TEST(RecordsActions, ActionOnOneLine) {
    H h;
    // Unlike a note, an action is complete on its own line: it is returned at once, is listed in
    // the reader's actions and takes the waiting style and link.
    EXPECT_EQ(h.feed("TM 3\nNI 1 10\nST 1\nLK \"k\"\nAC \"x\"  10\n"), "");
    TDFAction *a = h.last()->toAction();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(h.keeps.back());
    EXPECT_EQ(a->ownText, QStringLiteral("x"));
    EXPECT_EQ(a->definition, nullptr);
    EXPECT_EQ(a->instance.get(), h.instance(10));
    EXPECT_EQ(a->ownStyle, h.style(1));
    EXPECT_EQ(a->linkText, QStringLiteral("k"));
    EXPECT_EQ(a->time, 3u);
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    EXPECT_EQ(H::elements(h.reader->actions), std::vector<TDFAction *>{a});

    // Identifier 0 is accepted and gives an action with a null instance, whereas an unknown
    // identifier such as 99 below is an error.
    h.feed("AC 12 0\n");
    a = h.last()->toAction();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->definition, h.block(1)->findText(12));
    EXPECT_EQ(a->instance.get(), nullptr);

    struct Case {
        const char *line;
        const char *messages;
    } cases[] = {
        // An empty string is no text: the number after it is the text id,
        // and the instance id is then missing.
        {"AC \"\" 12\n", ""},
        {"AC\n", "t.tdf:1:neither string nor number for action.\n"},
        {"AC \"open 10\n", "t.tdf:1:neither string nor number for action.\n"},
        {"AC 99 10\n", "t.tdf:1:can't retrieve text id for action in definition block.\n"},
        {"AC \"x\" 99\n", "t.tdf:1:can't find instance for action.\n"},
        {"AC \"x\"\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        H f;
        f.feed("NI 1 10\nST 1\n");
        f.reader->lineNumber = 0;
        EXPECT_EQ(f.feed(c.line), c.messages);
        EXPECT_EQ(f.last(), nullptr);
        EXPECT_TRUE(f.reader->actions.isEmpty());
        // A line that creates no action leaves the style pending, even when it fails silently for
        // want of an instance identifier.
        EXPECT_EQ(f.reader->pendingStyle, f.style(1));
    }
    H f;
    f.reader->currentBlock = nullptr;
    EXPECT_EQ(f.feed("AC 12 0\n"), "t.tdf:1:can't retrieve text, no definition block set.\n");
}

TEST(RecordsActions, ActionBlockKeepsTheInnermostTextUntilTheOutermostEnd) {
    H h;
    // The inner BA replaces both text and instance of the outer one. The first EA only closes the
    // inner level; the second creates the one action, with "y" and instance 2.
    EXPECT_EQ(h.feed("NI 1 1\nNI 1 2\nTM 6\nBA \"x\" 1\nBA \"y\"  2\nNI 1 3\nTM 9\nEA\nEA\n"), "");
    // Records inside the block have no effect of their own: instance 3 is not created, and the TM
    // 9 there does not move the action's time away from 6.
    EXPECT_EQ(h.instance(3), nullptr);
    // Results are indexed by line from 0, so 7 is the first EA, which must return nothing.
    EXPECT_EQ(h.results[7], nullptr);
    TDFAction *a = h.last()->toAction();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(h.keeps.back());
    EXPECT_EQ(a->ownText, QStringLiteral("y"));
    EXPECT_EQ(a->instance.get(), h.instance(2));
    EXPECT_EQ(a->time, 6u);
    EXPECT_FALSE(h.reader->actionMode);
    EXPECT_EQ(h.reader->actions.count(), 1);

    h.feed("BA 12 0\nEA\n");
    EXPECT_EQ(h.last()->toAction()->definition, h.block(1)->findText(12));
    EXPECT_EQ(h.last()->toAction()->instance.get(), nullptr);

    // A nested BA that fails has already replaced the text, not the instance,
    // and leaves the depth alone: the next EA ends the block.
    h.reader->lineNumber = 0;
    EXPECT_EQ(h.feed("BA \"x\" 1\nBA 99 2\nEA\n"),
              "t.tdf:2:can't retrive text id for action in definition block.\n");
    a = h.last()->toAction();
    ASSERT_NE(a, nullptr);
    // BA 99 2 switches to the number form, which clears "x", and then finds no text 99. The action
    // is still created, with neither text, and keeps instance 1 because the 2 was not taken over.
    EXPECT_TRUE(a->ownText.isNull());
    EXPECT_EQ(a->definition, nullptr);
    EXPECT_EQ(a->instance.get(), h.instance(1));
    EXPECT_FALSE(h.reader->actionMode);

    struct Case {
        const char *line;
        const char *messages;
    } cases[] = {
        {"BA\n", "t.tdf:1:neither string nor number for action.\n"},
        {"BA 99 1\n", "t.tdf:1:can't retrive text id for action in definition block.\n"},
        {"BA \"x\" 9\n", "t.tdf:1:can't find instance for action.\n"},
        {"BA \"x\"\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        H f;
        f.feed("NI 1 1\n");
        f.reader->lineNumber = 0;
        EXPECT_EQ(f.feed(c.line), c.messages);
        // A failing outer BA must not enter action mode. Otherwise the records after it would be
        // swallowed as the contents of a block that was not opened.
        EXPECT_FALSE(f.reader->actionMode);
        EXPECT_EQ(f.reader->actionDepth, 0);
    }
}

TEST(RecordsSynchronisations, ListedInstances) {
    H h;
    // Both 0 and the unknown 99 become null entries in their places, without a report.
    EXPECT_EQ(h.feed("NI 1 3\nNI 1 4\nST 1\nLK \"k\"\nSY \"t\"  3 0 99 4\n"), "");
    TDFSynchronisation *s = h.last()->toSynchronisation();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(h.keeps.back());
    EXPECT_EQ(s->ownText, QStringLiteral("t"));
    EXPECT_EQ(entries(s),
              (std::vector<TDFInstance *>{h.instance(3), nullptr, nullptr, h.instance(4)}));
    EXPECT_EQ(s->ownStyle, h.style(1));
    EXPECT_EQ(s->linkText, QStringLiteral("k"));
    EXPECT_EQ(H::elements(h.reader->synchronisations), std::vector<TDFSynchronisation *>{s});

    h.reader->lineNumber = 0;
    // Repeated and destroyed instances are reported and left out altogether, unlike unknown ones,
    // which keep an empty place. Of 3 3 4 only the first 3 remains.
    EXPECT_EQ(h.feed("DI 4\nSY 12 3 3 4\n"),
              "t.tdf:2:instance 3 already included into synchronisation.\n"
              "t.tdf:2:instance 4 is destroyed at synchronisation time.\n");
    s = h.last()->toSynchronisation();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->definition, h.block(1)->findText(12));
    EXPECT_EQ(entries(s), std::vector<TDFInstance *>{h.instance(3)});

    // An empty string is a text; no identifier at all creates nothing, says
    // nothing and still uses up the pending style.
    EXPECT_EQ(h.feed("SY \"\" 3\n"), "");
    EXPECT_TRUE(h.last()->toSynchronisation()->ownText.isEmpty());
    EXPECT_FALSE(h.last()->toSynchronisation()->ownText.isNull());
    h.keeps.back() = true;
    EXPECT_EQ(h.feed("ST 1\nSY \"t\"\n"), "");
    EXPECT_EQ(h.last(), nullptr);
    EXPECT_FALSE(h.keeps.back());
    EXPECT_EQ(h.reader->pendingStyle, nullptr);

    h.reader->lineNumber = 0;
    // Text number 99 is unknown, so the second line fails before its instance matters.
    EXPECT_EQ(h.feed("SY\nSY 99 3\n"),
              "t.tdf:1:neither string nor number for synchronisation.\n"
              "t.tdf:2:can't retrieve text id for synchronisation in definition block.\n");
}

// Short lines are checked for repeated instances by a scan, long ones by a
// set: both must report and list as one set of the instances seen would.
TEST(RecordsSynchronisations, RepeatsFoundAlikeOnShortAndLongLines) {
    H h;
    std::string declare;
    // Instances 1 to 28 stay alive, while 29 and 30 are destroyed before the rounds start. The
    // set-up runs only once, as a SY line does not change which instances exist.
    for (int id = 1; id <= 30; ++id)
        declare += "NI 1 " + std::to_string(id) + "\n";
    declare += "DI 29\nDI 30\n";
    ASSERT_EQ(h.feed(declare), "");

    // The fixed seed makes each run test the same lines, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        const int length = 1 + (int)(rng() % 50);
        std::string line = "SY \"s\"";
        std::string expected;
        // The loop below is a plain model of the rule. For the ids 5 0 29 5 29 it lists instance 5
        // and a null, and expects three reports in this order: 29 destroyed, 5 already included,
        // 29 destroyed.
        std::vector<TDFInstance *> listed;
        std::set<uint32_t> seen;
        for (int k = 0; k < length; ++k) {
            const uint32_t id = rng() % 33; // 0 and 31, 32: empty entries
            line += " " + std::to_string(id);
            // Empty entries are not remembered as seen, so they may repeat freely within one line
            // without a report.
            if (id == 0 || id > 30) {
                listed.push_back(nullptr);
            } else if (seen.count(id)) {
                expected += "t.tdf:1:instance " + std::to_string(id) +
                            " already included into synchronisation.\n";
            } else if (id >= 29) {
                expected += "t.tdf:1:instance " + std::to_string(id) +
                            " is destroyed at synchronisation time.\n";
            } else {
                // Only instances that are really listed count as seen. A destroyed one that comes
                // again is therefore reported as destroyed each time, not as already included.
                seen.insert(id);
                listed.push_back(h.instance(id));
            }
        }
        h.reader->lineNumber = 0;
        h.reader->parseErrorCount = 0; // far from the limit of reports
        ASSERT_EQ(h.feed(line + "\n"), expected) << line;
        // Happens when a line names nothing but 29 and 30: all entries are refused, so no
        // synchronisation may be created.
        if (listed.empty()) {
            EXPECT_EQ(h.last(), nullptr) << line; // nothing to synchronise
            continue;
        }
        ASSERT_NE(h.last(), nullptr) << line;
        EXPECT_EQ(entries(h.last()->toSynchronisation()), listed) << line;
    }
}

TEST(RecordsSynchronisations, AllInstancesAliveAtTheCurrentTime) {
    H h;
    // The instances are created at 20 but the record is read at 10, and they are listed all the
    // same: the time of deletion decides, not the time of creation.
    EXPECT_EQ(h.feed("TM 20\nNI 1 3\nNI 1 4\nNI 1 5\nDI 4\nTM 21\nDI 5\nTM 10\nSA \"all\"\n"), "");
    TDFSynchronisation *s = h.last()->toSynchronisation();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(h.keeps.back());
    // 5 is deleted at 21, after the current time 10; 4 at 20, too.
    EXPECT_EQ(entries(s),
              (std::vector<TDFInstance *>{h.instance(3), h.instance(4), h.instance(5)}));
    // The limit is strict. At 20, instance 4, deleted at 20, is out, while 5, deleted at 21, is
    // still in.
    h.feed("TM 20\nSA 12\n");
    s = h.last()->toSynchronisation();
    EXPECT_EQ(s->definition, h.block(1)->findText(12));
    EXPECT_EQ(entries(s), (std::vector<TDFInstance *>{h.instance(3), h.instance(5)}));

    // An empty text is no text for SA.
    h.reader->lineNumber = 0;
    EXPECT_EQ(h.feed("SA \"\"\nDA\nST 1\nTM 30\nSA \"x\"\n"),
              "t.tdf:1:neither string nor number for synchronisation.\n"
              "t.tdf:5:SA whitout instance: no synchronisation created.\n");
    EXPECT_EQ(h.last(), nullptr);
    // With nobody left to synchronise, SA keeps the style pending, whereas a SY without
    // identifiers uses it up.
    EXPECT_EQ(h.reader->pendingStyle, h.style(1));

    // Without a world actor the environment is an entry of its own.
    H g("display_world_actor = false\n");
    // The first SA comes before any instance exists and still creates a synchronisation, because
    // the null entry for the environment is enough. That entry also comes first in the second
    // list.
    EXPECT_EQ(g.feed("SA \"x\"\nNI 1 3\nSA \"y\"\n"), "");
    EXPECT_EQ(entries(g.results[0]->toSynchronisation()), std::vector<TDFInstance *>{nullptr});
    EXPECT_EQ(entries(g.last()->toSynchronisation()),
              (std::vector<TDFInstance *>{nullptr, g.instance(3)}));
}

TEST(RecordsTriggers, OrderOfTriggerRecords) {
    // The accepted order is ET, GA, GS, each once per trace. In each row only the last line breaks
    // it, so one message is expected and the last result is null.
    struct Case {
        const char *lines;
        const char *messages;
    } cases[] = {
        {"GA\n", "t.tdf:1:GA opcode cannot be used: not in external trigger mode (ET)\n"},
        {"GS\n", "t.tdf:1:GS opcode cannot be used: not in external trigger mode (ET)\n"},
        {"ET\nGS\n", "t.tdf:2:GS opcode cannot be used prior GA one\n"},
        {"ET\nET\n", "t.tdf:2:ET opcode already seen in traces\n"},
        {"ET\nGA\nGA\n", "t.tdf:3:GA opcode already seen in traces\n"},
        {"ET\nGA\nGS\nGS\n", "t.tdf:4:GS opcode already seen in traces\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        H h;
        EXPECT_EQ(h.feed(c.lines), c.messages);
        EXPECT_EQ(h.last(), nullptr);
    }

    // Notes, glyphs and styles are dropped by each of them; the link waits on.
    H h;
    EXPECT_EQ(h.feed("TS 1\nNI 1 10\nNO \"n\"\nST 1\nLK \"k\"\nET\n"), "");
    EXPECT_FALSE(h.reader->pendingNote);
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    EXPECT_EQ(h.reader->pendingLinkText, QStringLiteral("k"));
    EXPECT_EQ(h.feed("GL 3\nST 1\nGA\nNO \"m\"\nST 1\nGS\n"), "");
    // The indexes count lines over both feeds from 0: six lines end with ET at 5, then GA is at 8
    // and GS at 11.
    TDFExternalTrigger *et = h.results[5]->toExternalTrigger();
    TDFTriggerStart *ga = h.results[8]->toTriggerStart();
    TDFTriggerStop *gs = h.results[11]->toTriggerStop();
    ASSERT_TRUE(et && ga && gs);
    EXPECT_TRUE(h.keeps[5] && h.keeps[8] && h.keeps[11]);
    EXPECT_EQ(h.reader->externalTrigger.get(), et);
    EXPECT_EQ(h.reader->triggerStart.get(), ga);
    EXPECT_EQ(h.reader->triggerStop.get(), gs);
    // GA and GS name no instance on their lines, yet both must be attached to 10, the only one
    // declared.
    EXPECT_EQ(ga->instance.get(), h.instance(10));
    EXPECT_EQ(gs->instance.get(), h.instance(10));
    // ET, GL, GA, NO and GS each take one step of the clock.
    EXPECT_EQ(et->time + 2, ga->time);
    EXPECT_EQ(ga->time + 2, gs->time);
    EXPECT_FALSE(h.reader->pendingNote);
    EXPECT_FALSE(h.reader->pendingGlyph);
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    // The note and the glyph were dropped, not released: they must not turn up in the reader's
    // lists either.
    EXPECT_TRUE(h.reader->notes.isEmpty());
    EXPECT_TRUE(h.reader->glyphs.isEmpty());
}

TEST(RecordsTriggers, NewTraceForgetsTheTraceButNotTheLines) {
    H h;
    h.feed("TS 2\nTM 5\nNI 1 10\nME 4 11\nST 1\nLK \"k\"\nET\nLS 1\nGA\n");
    // Set by hand to a value that is easy to recognise, to prove that NT does not reset the count.
    h.reader->parseErrorCount = 3;
    h.keeps.back() = false;
    EXPECT_EQ(h.feed("NT\n"), "");
    TDFObject *nt = h.last();
    ASSERT_NE(nt, nullptr);
    EXPECT_EQ(nt->type, TDFType::NewTrace);
    EXPECT_FALSE(h.keeps.back());
    // The clock had run past 5 in steps of 2, so time 0 shows that it is reset before the marker
    // gets its time.
    EXPECT_EQ(nt->time, 0u);
    EXPECT_EQ(H::elements(h.reader->objects), std::vector<TDFObject *>{nt});
    EXPECT_TRUE(h.reader->instanceList.isEmpty());
    EXPECT_EQ(h.instance(10), nullptr);
    EXPECT_TRUE(h.reader->pendingMessages.isEmpty());
    EXPECT_EQ(h.reader->currentTime, 0u);
    EXPECT_EQ(h.reader->timeStep, 0u);
    EXPECT_EQ(h.reader->pendingStyle, nullptr);
    EXPECT_TRUE(h.reader->pendingLinkText.isNull());
    EXPECT_FALSE(h.reader->externalTrigger);
    EXPECT_TRUE(h.reader->openLoops.isEmpty());
    // Nine lines came before NT. The count goes on, so that later reports still point at the right
    // line of the input.
    EXPECT_EQ(h.reader->lineNumber, 10u);
    EXPECT_EQ(h.reader->parseErrorCount, 3u);
    EXPECT_EQ(h.reader->currentBlock, nullptr);
    // The blocks stay; a new SF selects them again, and the trace records
    // of the new trace work as before.
    EXPECT_EQ(h.feed("SF 1 1\nET\nNI 1 10\n"), "");
    EXPECT_NE(h.instance(10), nullptr);
    // The marker stays the first object of the new trace, ahead of all that is read after it.
    EXPECT_EQ(h.reader->objects.head()->element, nt);
}
