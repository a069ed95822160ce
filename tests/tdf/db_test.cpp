#include "tcf/tcf.h"
#include "tdf/tdf_db.h"
#include "tdf/tdffactory.h"

#include <gtest/gtest.h>

#include <random>
#include <typeinfo>
#include <vector>

namespace {

TDFFactory *factory() {
    return TDFFactory::instance();
}

TEST(DBFactory, DefinitionsStartBlank) {
    TDFFactory *f = factory();
    TDFRef<TDFDefinitionBlock> block = f->createDefinitionBlock();
    EXPECT_TRUE(block->valid);
    EXPECT_FALSE(block->identified);
    EXPECT_EQ(block->configuration, nullptr);
    EXPECT_EQ(block->source, nullptr);
    EXPECT_TRUE(block->messageModels.isEmpty());
    EXPECT_EQ(block->modelCount, 0);
    EXPECT_FALSE(block->counted);
    EXPECT_EQ(block->definition, nullptr);

    // A plain definition object carries the kind it is given, whatever it is.
    std::unique_ptr<TDFDBObject> plain(f->createDBObject(TDFDBKind::Message, 4, "x"));
    EXPECT_EQ(plain->kind, 101);
    EXPECT_TRUE(typeid(*plain) == typeid(TDFDBObject));

    std::unique_ptr<TDFDBMessage> model(f->createDBMessage(5, "run"));
    EXPECT_EQ(model->kind, 101);
    EXPECT_FALSE(model->used);
    std::unique_ptr<TDFDBInstance> instance(f->createDBInstance(6, nullptr, "Server"));
    EXPECT_EQ(instance->kind, 102);
    EXPECT_EQ(instance->occurrenceCounter, 0);
    EXPECT_EQ(instance->superInstance, nullptr);
    std::unique_ptr<TDFDBText> text(f->createDBText(7, "hello"));
    EXPECT_EQ(text->kind, 103);
    EXPECT_EQ(text->name, "hello");
    EXPECT_EQ(text->block, nullptr);
    EXPECT_EQ(text->linkNumber(), 0);
    EXPECT_TRUE(text->linkText().isNull());

    std::unique_ptr<TDFSource> source(f->createSource());
    EXPECT_TRUE(source->fileName.isNull());
    EXPECT_EQ(source->date, 0u);
    EXPECT_EQ(source->kind, TDFSource::PlainText);
}

TEST(DBBlock, MatchesItsIdentificationOfTheConfiguredLength) {
    Configuration two("two");
    two.setIdLength(2);
    Configuration none("none");
    none.setIdLength(0);

    TDFRef<TDFDefinitionBlock> block = factory()->createDefinitionBlock();
    const uint32_t id79[] = {7, 9}, id78[] = {7, 8};
    EXPECT_FALSE(block->matches(id79, 2)); // no configuration yet
    block->setConfiguration(&two);
    ASSERT_EQ(block->identification.size(), 2u);
    EXPECT_EQ(block->identification, (std::vector<uint32_t>{0, 0}));
    block->identification = {7, 9};

    struct Case {
        const uint32_t *values;
        int32_t n;
        bool expected;
    } cases[] = {{id79, 2, true}, {id79, 1, false}, {id78, 2, false}, {id79, 0, false}};
    for (const Case &c : cases)
        EXPECT_EQ(block->matches(c.values, c.n), c.expected) << c.n;

    block->setConfiguration(&none);
    EXPECT_TRUE(block->identification.empty());
    EXPECT_TRUE(block->matches(nullptr, 0));

    // More values than the block holds in itself: set, grown and matched.
    Configuration five("five");
    five.setIdLength(5);
    block->setConfiguration(&five);
    EXPECT_EQ(block->identification, (std::vector<uint32_t>{0, 0, 0, 0, 0}));
    block->identification = {1, 2, 3, 4, 5};
    const uint32_t id12345[] = {1, 2, 3, 4, 5}, id12340[] = {1, 2, 3, 4, 0};
    EXPECT_TRUE(block->matches(id12345, 5));
    EXPECT_FALSE(block->matches(id12340, 5));
    block->identification.resize(7);
    EXPECT_EQ(block->identification, (std::vector<uint32_t>{1, 2, 3, 4, 5, 0, 0}));
    block->setConfiguration(&two);
    EXPECT_EQ(block->identification, (std::vector<uint32_t>{0, 0}));
}

// The names a block keeps for its definitions stay as they were read while
// the block takes more of them, short and long, and the empty one is empty,
// not null.
TEST(DBBlock, KeptNamesStayValidAsTheBlockGrows) {
    TDFRef<TDFDefinitionBlock> block = factory()->createDefinitionBlock();
    std::vector<std::string> texts;
    std::vector<QString> kept;
    for (int k = 0; k < 3000; ++k) {
        std::string text = k == 7 ? std::string() : "n" + std::to_string(k);
        if (k % 500 == 3)
            text.append(size_t(70000 + k), 'x'); // longer than any chunk
        texts.push_back(text);
        kept.push_back(block->names.keepAscii(text.data(), qsizetype(text.size())));
    }
    for (size_t k = 0; k < texts.size(); ++k) {
        ASSERT_EQ(kept[k].toStdString(), texts[k]) << k;
        ASSERT_FALSE(kept[k].isNull()) << k;
    }
}

TEST(DBBlock, FindsDefinitionsInOrderAndOwnsThem) {
    TDFFactory *f = factory();
    TDFRef<TDFDefinitionBlock> block = f->createDefinitionBlock();
    TDFDBInstance *first = f->createDBInstance(1, nullptr, "first");
    // Shares identifier 1 with the previous instance on purpose; duplicates are stored, and the
    // lookup below has to return the one added earlier.
    TDFDBInstance *again = f->createDBInstance(1, nullptr, "again");
    block->addStaticInstance(first);
    block->addStaticInstance(again);
    block->addStaticInstance(f->createDBInstance(2, nullptr, "second"));
    TDFDBText *text = f->createDBText(3, "hello");
    block->addText(text);
    TDFDBMessage *run = f->createDBMessage(4, "run");
    // The table has 51 buckets, so 55 lands where 4 does (55 - 51 = 4) and the lookups must tell
    // entries of one bucket apart by identifier.
    TDFDBMessage *stop = f->createDBMessage(55, "stop"); // same bucket as 4
    block->addMessageModel(run);
    block->addMessageModel(stop);

    EXPECT_EQ(block->findStaticInstance(1), first);
    EXPECT_EQ(block->findStaticInstance(2)->name, "second");
    EXPECT_EQ(block->findStaticInstance(3), nullptr);
    EXPECT_EQ(block->findText(3), text);
    EXPECT_EQ(block->findText(1), nullptr);
    EXPECT_EQ(block->findMessageModel(4), run);
    EXPECT_EQ(block->findMessageModel(55), stop);
    EXPECT_EQ(block->findMessageModel(6), nullptr);
    for (TDFDBObject *d : std::vector<TDFDBObject *>{first, again, text, run, stop})
        EXPECT_EQ(d->block, block.get());
    // Counting models is the MS record's business.
    EXPECT_EQ(block->modelCount, 0);
    // The block deletes its definitions and source with itself (checked by
    // the sanitizer build).
    block->source.reset(f->createSource());
}

template <class D> D *firstWithId(const TDFDBChain<D> &chain, uint32_t id) {
    for (D *d : chain)
        if (d->id == id)
            return d;
    return nullptr;
}

template <class D> D *newestWithId(const TDFDBChain<D> &chain, uint32_t id) {
    D *newest = nullptr;
    for (D *d : chain)
        if (d->id == id)
            newest = d;
    return newest;
}

// The lookups by identifier answer as the plain ones do: the first static
// instance or text in definition order, the newest model (the hash's order),
// also for identifiers beyond the array and for a model added twice.
TEST(DBBlock, LookupsByIdentifierAgreeWithThePlainOnes) {
    TDFFactory *f = factory();
    std::mt19937 rng(7);
    const uint32_t ids[] = {0, 1, 2, 3, 17, 4094, 4095, 4096, 4097, 70000, 0xffffffffu};
    auto anyId = [&]() { return ids[rng() % (sizeof ids / sizeof ids[0])]; };
    for (int round = 0; round < 20; ++round) {
        TDFRef<TDFDefinitionBlock> block = f->createDefinitionBlock();
        TDFDBMessage *lastModel = nullptr;
        int32_t modelsMade = 0;
        for (int k = 0; k < 30; ++k) {
            switch (rng() % 4) {
            case 0:
                block->addStaticInstance(f->createDBInstance(anyId(), nullptr, "i"));
                break;
            case 1:
                block->addText(f->createDBText(anyId(), "t"));
                break;
            case 2:
                lastModel = f->createDBMessage(anyId(), "m");
                block->addMessageModel(lastModel);
                ++modelsMade;
                break;
            default:
                if (lastModel) // already there: it stays where it was
                    block->addMessageModel(lastModel);
            }
        }
        EXPECT_EQ(block->messageModels.count(), modelsMade);
        for (uint32_t id : ids) {
            EXPECT_EQ(block->findStaticInstance(id), firstWithId(block->staticInstances, id)) << id;
            EXPECT_EQ(block->findText(id), firstWithId(block->texts, id)) << id;
            EXPECT_EQ(block->findMessageModel(id), newestWithId(block->messageModels, id)) << id;
        }
    }
}

// The same on blocks of the shapes that move definitions between the
// array and the hash table: a lone large identifier that a later run of small
// ones brings into the array's range, descending identifiers, repeated ones,
// and many at random. Checked after every definition: the first static
// instance and text in definition order, the newest model.
TEST(DBBlock, LookupsAgreeWithWalksWhileTheIndexesGrow) {
    std::vector<uint32_t> lone = {4000, 100, 101};
    for (uint32_t id = 1; id <= 700; ++id)
        lone.push_back(id);
    for (uint32_t id : {4000u, 3999u, 5000u, 4095u, 4096u, 100u})
        lone.push_back(id);
    std::vector<uint32_t> descending;
    for (uint32_t id = 4095; id >= 3700; --id)
        descending.push_back(id);
    std::vector<uint32_t> random;
    std::mt19937 rng(3);
    for (int k = 0; k < 1500; ++k)
        random.push_back(rng() % 5000);
    // The first three identifiers stay in the index itself: large ones that
    // the table then takes, small ones that an array takes later, again.
    const std::vector<std::vector<uint32_t>> cases = {
        lone,
        descending,
        {5, 5, 5, 9000, 9000, 5, 0, 0, 4095, 4095},
        random,
        {4000, 5000, 6000, 7000, 1, 2, 3, 7000, 4000, 8000},
        {1, 2, 3, 4096, 4, 5, 2},
        {70, 3, 9000, 71, 0, 4095, 1},
        {2},
        {9000, 9000}};

    TDFFactory *f = factory();
    for (size_t c = 0; c < cases.size(); ++c) {
        const std::vector<uint32_t> &ids = cases[c];
        TDFRef<TDFDefinitionBlock> block = f->createDefinitionBlock();
        std::vector<TDFDBMessage *> models; // in the order added
        for (size_t k = 0; k < ids.size(); ++k) {
            block->addStaticInstance(f->createDBInstance(ids[k], nullptr, "i"));
            block->addText(f->createDBText(ids[k], "t"));
            models.push_back(f->createDBMessage(ids[k], "m"));
            block->addMessageModel(models.back());
            // Every identifier of the case and its neighbours, at the last
            // step and at a few on the way.
            if (k % 97 != 0 && k + 1 != ids.size())
                continue;
            for (uint32_t probe : ids) {
                for (uint32_t id : {probe - 1, probe, probe + 1}) {
                    TDFDBMessage *model = nullptr;
                    for (TDFDBMessage *d : models)
                        if (d->id == id)
                            model = d;
                    ASSERT_EQ(block->findStaticInstance(id),
                              firstWithId(block->staticInstances, id))
                        << c << ":" << k << ":" << id;
                    ASSERT_EQ(block->findText(id), firstWithId(block->texts, id))
                        << c << ":" << k << ":" << id;
                    ASSERT_EQ(block->findMessageModel(id), model) << c << ":" << k << ":" << id;
                    ASSERT_EQ(newestWithId(block->messageModels, id), model)
                        << c << ":" << k << ":" << id;
                }
            }
        }
    }
}

// The list of blocks answers SF (newest first) and SI (oldest first) from an
// index of the identification values; it must name the block that a walk of
// the list names. Blocks of 0, 1 and 2 values, some alike, some without
// configuration or with fewer values than it asks; checked after blocks are
// appended, taken from the end, appended again after that, and after the
// list was emptied.
TEST(DBBlockList, LookupsAgreeWithWalksOfTheList) {
    Configuration zero("zero"), one("one"), two("two");
    zero.setIdLength(0);
    one.setIdLength(1);
    two.setIdLength(2);
    const Configuration *configurations[] = {nullptr, &zero, &one, &two};
    std::mt19937 rng(9);
    std::vector<TDFRef<TDFDefinitionBlock>> made;
    auto makeBlock = [&]() {
        TDFRef<TDFDefinitionBlock> b = factory()->createDefinitionBlock();
        b->setConfiguration(configurations[rng() % 4]);
        for (uint32_t &v : b->identification)
            v = rng() % 3;
        if (b->configuration == &two && rng() % 8 == 0)
            b->identification.resize(1); // cannot match two values
        made.push_back(b);
        return b.get();
    };

    TDFDefinitionBlockList list;
    auto checkList = [&](const TDFDefinitionBlockList &list, const char *stage) {
        uint32_t values[3];
        for (int32_t n = 0; n <= 3; ++n) {
            const int combinations = n == 0 ? 1 : n == 1 ? 3 : n == 2 ? 9 : 27;
            for (int k = 0; k < combinations; ++k) {
                for (int32_t i = 0, rest = k; i < n; ++i, rest /= 3)
                    values[i] = (uint32_t)(rest % 3);
                TDFDefinitionBlock *newest = nullptr, *oldest = nullptr;
                for (auto *node = list.last(); node && !newest; node = list.before(node))
                    if (node->element->matches(values, n))
                        newest = node->element;
                for (auto *node = list.head(); node && !oldest; node = list.after(node))
                    if (node->element->matches(values, n))
                        oldest = node->element;
                ASSERT_EQ(list.newestMatching(values, n), newest)
                    << stage << " n=" << n << " " << k;
                ASSERT_EQ(list.oldestMatching(values, n), oldest)
                    << stage << " n=" << n << " " << k;
            }
        }
    };
    auto check = [&](const char *stage) { checkList(list, stage); };

    check("empty");
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 60; ++k) {
            TDFDefinitionBlockList::Position at = list.append(makeBlock());
            EXPECT_EQ(at, list.last());
            if (k % 10 == 0)
                check("appending");
        }
        // A block listed twice, as a reader that shares blocks may do.
        list.append(list.head()->element);
        check("appended");
        for (int k = 0; k < 25; ++k) {
            TDFDefinitionBlock *last = list.last()->element;
            EXPECT_EQ(list.takeLast(), last);
            if (k % 5 == 0)
                check("taken");
        }
        check("after taking");
    }
    while (!list.isEmpty())
        list.takeLast();
    check("emptied");
    for (int k = 0; k < 30; ++k)
        list.append(makeBlock());
    check("filled again");

    // A list that takes all of another's blocks at once (a copy of its
    // index) answers as a walk of it does, also as it changes on its own.
    TDFDefinitionBlockList copy;
    copy.appendAll(list);
    ASSERT_EQ(copy.count(), list.count());
    checkList(copy, "copied");
    for (int k = 0; k < 10; ++k)
        copy.takeLast();
    checkList(copy, "copy taken from");
    copy.appendAll(list); // into a list that is not empty: one by one
    ASSERT_EQ(copy.count(), 2 * list.count() - 10);
    checkList(copy, "copy appended to");
    for (int k = 0; k < 5; ++k)
        copy.append(makeBlock());
    checkList(copy, "copy appended to again");
    copy.clear();
    checkList(copy, "cleared");
    copy.appendAll(list);
    checkList(copy, "filled again from the list");
    copy.clear();
    list.clear();
    check("list cleared");

    // A list that shares another's index: the other changes after that, or
    // goes first, and the sharing list changes on its own, from its end into
    // the shared blocks and back; each answers as a walk of its own blocks.
    auto owner = std::make_unique<TDFDefinitionBlockList>();
    for (int k = 0; k < 40; ++k)
        owner->append(makeBlock());
    TDFDefinitionBlockList sharer;
    sharer.appendAll(*owner);
    for (int k = 0; k < 6; ++k)
        owner->takeLast();
    for (int k = 0; k < 4; ++k)
        owner->append(makeBlock());
    checkList(*owner, "owner changed after sharing");
    checkList(sharer, "sharer after the owner changed");
    TDFDefinitionBlockList second;
    second.appendAll(*owner);
    owner->append(makeBlock());
    checkList(second, "second sharer after the owner changed");
    owner.reset();
    checkList(sharer, "sharer after the owner went");
    checkList(second, "second sharer after the owner went");
    for (int k = 0; k < 5; ++k)
        sharer.append(makeBlock());
    checkList(sharer, "sharer appended to");
    TDFDefinitionBlockList third; // shares from a list that shares: block by block
    third.appendAll(sharer);
    ASSERT_EQ(third.count(), sharer.count());
    checkList(third, "from a sharing list");
    for (int k = 0; k < 12; ++k) {
        sharer.takeLast();
        checkList(sharer, "sharer taken from");
    }
    for (int k = 0; k < 3; ++k)
        sharer.append(makeBlock());
    checkList(sharer, "sharer appended to after taking");
    checkList(second, "second sharer at the end");
    checkList(third, "third at the end");
}

TEST(DBLink, DerivedFromTheSourceAndCachedOnceComplete) {
    struct Case {
        TDFSource::Kind kind;
        const char *fileName; // null: none
        int32_t linkNumber;
        const char *linkText; // null: none
        const char *expected; // null: a null link, not cached
    } cases[] = {
        {TDFSource::CrossReference, "design.xrd", 0, "Init", "xrd#design.xrd#Init"},
        {TDFSource::CrossReference, nullptr, 5, nullptr, "xrd##"},
        {TDFSource::PlainText, "model.txt", 42, "Init", "model.txt:42"},
        {TDFSource::PlainText, nullptr, 12, nullptr, ":12"},
        {TDFSource::PlainText, "model.txt", 0, "/Init", "model.txt/Init"},
        {TDFSource::PlainText, nullptr, 0, "", ""},
        {TDFSource::PlainText, "model.txt", 0, nullptr, nullptr},
        {TDFSource::PlainText, "model.txt", -3, nullptr, nullptr},
    };
    TDFFactory *f = factory();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected ? c.expected : "(null)");
        TDFRef<TDFDefinitionBlock> block = f->createDefinitionBlock();
        block->source.reset(f->createSource());
        block->source->kind = c.kind;
        if (c.fileName)
            block->source->fileName = c.fileName;
        TDFDBMessage *model = f->createDBMessage(1, "run");
        model->setLinkNumber(c.linkNumber);
        if (c.linkText)
            model->setLinkText(c.linkText);
        block->addMessageModel(model);

        const QString link = model->link();
        if (!c.expected) {
            EXPECT_TRUE(link.isNull());
            // Nothing cached: link data given later is used.
            model->setLinkText("/late");
            EXPECT_EQ(model->link(), "model.txt/late");
            continue;
        }
        EXPECT_FALSE(link.isNull());
        EXPECT_EQ(link, c.expected);
        // Cached: later changes do not show.
        model->setLinkText("changed");
        model->setLinkNumber(99);
        EXPECT_EQ(model->link(), c.expected);
    }
}

TEST(DBLink, NullWithoutBlockOrSource) {
    TDFFactory *f = factory();
    std::unique_ptr<TDFDBText> loose(f->createDBText(1, "t"));
    loose->setLinkNumber(3);
    EXPECT_TRUE(loose->link().isNull());

    TDFRef<TDFDefinitionBlock> block = f->createDefinitionBlock();
    TDFDBText *text = f->createDBText(2, "t");
    text->setLinkNumber(3);
    block->addText(text);
    EXPECT_TRUE(text->link().isNull());
    EXPECT_TRUE(text->linkCache().isNull());
    // The source arrives later: the link is formed then.
    block->source.reset(f->createSource());
    block->source->fileName = "a.txt";
    EXPECT_EQ(text->link(), "a.txt:3");
}

} // namespace
