#include "tcf_testing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Read {
    // Owns the first node, and is null when the text was refused. Pointers taken from the tree
    // must not be used after this object is gone.
    std::unique_ptr<ResourceNode> tree;
    std::string errors;
    int errorCount = 0;
};

Read readText(const std::string &text, bool quiet = false) {
    Read r;
    errorCount = 0;
    StderrCapture capture;
    r.tree.reset(
        ResourceNode::readText(QByteArray::fromStdString(text), QStringLiteral("t.tcf"), quiet));
    // Text and count are both saved before the global count is cleared, so a read that fails on
    // purpose leaves nothing behind for the next test.
    r.errors = capture.take();
    r.errorCount = errorCount;
    errorCount = 0;
    return r;
}

// A value as text, to compare whole sub-trees in one expectation.
std::string show(ResourceNode *n);

// Follows next() from the given node, so it shows that node and its later siblings, not earlier
// ones. List elements have an empty name and appear bare, as in "i1, id:X", while group entries
// appear as "a=i1". A null start gives an empty text, which is how an empty list becomes "()".
std::string showChain(ResourceNode *first) {
    std::string out;
    for (ResourceNode *e = first; e; e = e->next()) {
        if (!out.empty())
            out += ", ";
        if (*e->name())
            out += std::string(e->name()) + "=";
        out += show(e);
    }
    return out;
}

// Each kind gets its own mark, so the integer 1 (i1), the string "1" (s"1") and an identifier
// cannot pass for one another. Lists and groups go through showChain, which calls back here for
// each element, so nested values are shown in full. String contents are put in without escaping,
// so an expected text holds a real line break where the value has one.
std::string show(ResourceNode *n) {
    if (auto *s = n->toResString())
        return "s\"" + s->value().toStdString() + "\"";
    if (auto *i = n->toResInt())
        return "i" + std::to_string(i->value());
    if (auto *b = n->toResBoolean())
        return b->value() ? "true" : "false";
    if (auto *id = n->toResIdentifier())
        return std::string("id:") + id->value();
    if (auto *c = n->toResRGB())
        return "rgb" + std::to_string(c->value().red) + "/" + std::to_string(c->value().green) +
               "/" + std::to_string(c->value().blue);
    if (auto *l = n->toResList())
        return "(" + showChain(l->first()) + ")";
    if (auto *g = n->toResGroup())
        return "{" + showChain(g->first()) + "}";
    return "?";
}

} // namespace

TEST(ResourceReader, ValueKinds) {
    struct Case {
        const char *value;
        int type;
        const char *shown;
    } cases[] = {
        {"\"abc\"", ResourceNode::StringType, "s\"abc\""},
        {"\"\"", ResourceNode::StringType, "s\"\""},
        {"\"a\\\"b\\\\c\\nd\\te\"", ResourceNode::StringType, "s\"a\"b\\c\nd\te\""},
        {"\"h\xc3\xa9 # not a comment\"", ResourceNode::StringType,
         "s\"h\xc3\xa9 # not a comment\""},
        {"0", ResourceNode::IntType, "i0"},
        {"-17", ResourceNode::IntType, "i-17"},
        {"+7", ResourceNode::IntType, "i7"},
        {"007", ResourceNode::IntType, "i7"},
        {"0x1F", ResourceNode::IntType, "i31"},
        {"0XfF", ResourceNode::IntType, "i255"},
        {"-0x80000000", ResourceNode::IntType, "i-2147483648"},
        {"2147483647", ResourceNode::IntType, "i2147483647"},
        {"123456789", ResourceNode::IntType, "i123456789"},
        {"1234567890", ResourceNode::IntType, "i1234567890"},
        {"0000000000042", ResourceNode::IntType, "i42"},
        {"-2147483648", ResourceNode::IntType, "i-2147483648"},
        {"true", ResourceNode::BooleanType, "true"},
        {"false", ResourceNode::BooleanType, "false"},
        {"TRUE", ResourceNode::IdentifierType, "id:TRUE"},
        {"True", ResourceNode::IdentifierType, "id:True"},
        {"NESTED", ResourceNode::IdentifierType, "id:NESTED"},
        {"_x9", ResourceNode::IdentifierType, "id:_x9"},
        {"rgb", ResourceNode::IdentifierType, "id:rgb"},
        {"rgb(1, 2, 3)", ResourceNode::RGBType, "rgb1/2/3"},
        {"rgb ( 0x10,0,+255 )", ResourceNode::RGBType, "rgb16/0/255"},
        {"()", ResourceNode::ListType, "()"},
        {"(1, \"a\", X, (2,), { b = 1 }, rgb(0,0,0),)", ResourceNode::ListType,
         "(i1, s\"a\", id:X, (i2), {b=i1}, rgb0/0/0)"},
        {"{}", ResourceNode::GroupType, "{}"},
        {"{ a = 1; b { } c = (x) }", ResourceNode::GroupType, "{a=i1, b={}, c=(id:x)}"},
    };
    for (const Case &c : cases) {
        Read r = readText(std::string("k = ") + c.value + "\n");
        ASSERT_TRUE(r.tree) << c.value << ": " << r.errors;
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(r.tree->type(), c.type) << c.value;
        EXPECT_STREQ(r.tree->name(), "k");
        EXPECT_EQ(show(r.tree.get()), c.shown) << c.value;
        EXPECT_EQ(r.tree->next(), nullptr);
    }
    // The empty string is empty, not null: loaders test whether a string was set.
    Read r = readText("k = \"\"");
    EXPECT_FALSE(r.tree->toResString()->value().isNull());
}

TEST(ResourceReader, TypedViewsAnswerOnlyForTheirType) {
    Read r = readText("a = {} b = () c = 1 d = true e = rgb(1,1,1) f = \"s\" g = x");
    ASSERT_TRUE(r.tree);
    int views = 0;
    for (ResourceNode *n = r.tree.get(); n; n = n->next()) {
        // The double negation turns each pointer into 0 or 1, so the sum is the number of views
        // that answer for this node.
        int given = !!n->toResGroup() + !!n->toResList() + !!n->toResInt() + !!n->toResBoolean() +
                    !!n->toResRGB() + !!n->toResString() + !!n->toResIdentifier();
        EXPECT_EQ(given, 1) << n->name();
        views += given;
    }
    // Makes sure the loop met all seven entries, which stand in the text without any separator
    // between them.
    EXPECT_EQ(views, 7);
    EXPECT_EQ(showChain(r.tree.get()), "a={}, b=(), c=i1, d=true, e=rgb1/1/1, f=s\"s\", g=id:x");
}

TEST(ResourceReader, TreeOrderPositionsAndSearch) {
    const std::string text = "# head comment\n"
                             "tcf { name = \"a\" }   # trailing comment\n"
                             "other = 1;\n"
                             "\ttcf {\n"
                             "\t\tname = \"h\xc3\xa9\" id = 2\n"
                             "\t\tid = 3\n"
                             "\t\tl = (\"x\",\n"
                             "\t\t     Y)\n"
                             "\t}\n";
    Read r = readText(text);
    ASSERT_TRUE(r.tree) << r.errors;
    EXPECT_EQ(r.errors, "");
    ResourceNode *first = r.tree.get();
    EXPECT_EQ(first->srcFileName(), QStringLiteral("t.tcf"));
    EXPECT_EQ(std::make_pair(first->line(), first->column()), std::make_pair(2, 1));

    ResourceNode *other = first->search("other");
    ASSERT_TRUE(other);
    EXPECT_EQ(std::make_pair(other->line(), other->column()), std::make_pair(3, 1));
    // A search begins with the node it is called on and continues through the later siblings. From
    // "other" it therefore passes over the first tcf, while the same search from the first node
    // returns that node itself.
    ResourceNode *second = other->search("tcf");
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(first->search("tcf"), first);
    EXPECT_EQ(first->search("missing"), nullptr);
    EXPECT_EQ(std::make_pair(second->line(), second->column()), std::make_pair(4, 2));
    EXPECT_EQ(second->next(), nullptr);

    ResourceNode *keys = second->toResGroup()->first();
    // A tab is one column; a two-byte character is one column.
    ResourceNode *id = keys->search("id");
    ASSERT_TRUE(id);
    // The two tabs take columns 1 and 2, the name 3 to 6 and the quoted string 10 to 13, so id
    // starts in column 15. Counting bytes would give 16.
    EXPECT_EQ(std::make_pair(id->line(), id->column()), std::make_pair(5, 15));
    EXPECT_EQ(id->toResInt()->value(), 2); // the first of two
    // The step to next() is needed, since a search from id itself would find the same node again.
    EXPECT_EQ(id->next()->search("id")->toResInt()->value(), 3);

    ResourceList *list = keys->search("l")->toResList();
    ASSERT_TRUE(list);
    ResourceNode *x = list->first();
    EXPECT_STREQ(x->name(), "");
    EXPECT_EQ(std::make_pair(x->line(), x->column()), std::make_pair(7, 8));
    // Y is placed by its own line: two tabs and five spaces put it in column 8.
    EXPECT_EQ(std::make_pair(x->next()->line(), x->next()->column()), std::make_pair(8, 8));
    EXPECT_FALSE(list->isListOf(ResourceNode::StringType));
    EXPECT_FALSE(list->isListOf(ResourceNode::IdentifierType));

    // A dotted name is a path through groups.
    EXPECT_EQ(first->search("tcf.name")->toResString()->value(), QStringLiteral("a"));
    // The entry holds an integer and not a group, so the path ends there and the result is null.
    EXPECT_EQ(first->search("other.x"), nullptr);
}

// Names and words end where the next token begins, with no blank between:
// each keeps exactly its own bytes, and so does a string next to them.
TEST(ResourceReader, TokensWithoutBlanksKeepTheirOwnText) {
    Read r = readText("a=b c=(x,y,\"s\")d{e=f;g=\"h\"}i=rgb(1,2,3)j=\"k\\\"l\"m=true");
    ASSERT_TRUE(r.tree) << r.errors;
    EXPECT_EQ(showChain(r.tree.get()),
              "a=id:b, c=(id:x, id:y, s\"s\"), d={e=id:f, g=s\"h\"}, i=rgb1/2/3, j=s\"k\"l\", "
              "m=true");
    ResourceNode *last = r.tree->search("m");
    ASSERT_TRUE(last);
    EXPECT_STREQ(last->name(), "m") << "the last token ends the text";
}

// A tree larger than the chunks of its memory, with a string longer than
// any chunk: every node reads back as it was written.
// The caller may change or free the text once it has the tree.
TEST(ResourceReader, TheTreeOutlivesTheTextItWasReadFrom) {
    std::string buffer = "a = \"plain\"\nb = word\nc { d = \"e\\tf\" }\n";
    QByteArray owned = QByteArray::fromStdString(buffer);
    QByteArray borrowed = QByteArray::fromRawData(buffer.data(), qsizetype(buffer.size()));
    for (QByteArray *text : {&owned, &borrowed}) {
        std::unique_ptr<ResourceNode> tree(
            ResourceNode::readText(*text, QStringLiteral("t.tcf"), false));
        ASSERT_TRUE(tree);
        if (text == &owned)
            owned.fill('x');
        else
            std::fill(buffer.begin(), buffer.end(), 'x');
        EXPECT_EQ(showChain(tree.get()), "a=s\"plain\", b=id:word, c={d=s\"e\tf\"}");
    }
}

TEST(ResourceReader, LargeTreesReadBackWhole) {
    std::string text = "tcf {\n";
    const int entries = 60000;
    for (int k = 0; k < entries; ++k)
        text += "  e" + std::to_string(k) + " { id = " + std::to_string(k) + " name = \"n" +
                std::to_string(k) + "\" }\n";
    const std::string longValue(3 << 20, 'v');
    text += "  long = \"" + longValue + "\"\n}\n";
    Read r = readText(text);
    ASSERT_TRUE(r.tree) << r.errors;
    int k = 0;
    ResourceNode *n = r.tree->toResGroup()->first();
    for (; n && k < entries; n = n->next(), ++k) {
        ASSERT_EQ(std::string(n->name()), "e" + std::to_string(k));
        ResourceNode *keys = n->toResGroup()->first();
        ASSERT_EQ(keys->search("id")->toResInt()->value(), k);
        ASSERT_EQ(keys->search("name")->toResString()->value(),
                  QString::fromStdString("n" + std::to_string(k)));
    }
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->name(), "long");
    EXPECT_EQ(n->toResString()->value().size(), qsizetype(longValue.size()));
    EXPECT_EQ(n->line(), entries + 2);
}

TEST(ResourceReader, IsListOf) {
    Read r = readText("a = (x, y) b = () c = (x, \"y\")");
    ASSERT_TRUE(r.tree);
    EXPECT_TRUE(r.tree->toResList()->isListOf(ResourceNode::IdentifierType));
    // An empty list has no element of another type and so passes, while in the third list the
    // single string is enough to fail.
    EXPECT_TRUE(r.tree->next()->toResList()->isListOf(ResourceNode::IdentifierType));
    EXPECT_FALSE(r.tree->next()->next()->toResList()->isListOf(ResourceNode::IdentifierType));
}

TEST(ResourceReader, SyntaxErrorsAreReportedOnceWithTheirPosition) {
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"", "t.tcf:1:1:file holds no entry\n"},
        {"  # only a comment\n\n", "t.tcf:1:1:file holds no entry\n"},
        {"a", "t.tcf:1:2:expected '=' or '{' after \"a\", found end of file\n"},
        {"tcf {\n\tstyle }", "t.tcf:2:8:expected '=' or '{' after \"style\", found \"}\"\n"},
        {"a = 1\n\tb c", "t.tcf:2:4:expected '=' or '{' after \"b\", found \"c\"\n"},
        {"a = ", "t.tcf:1:5:expected a value, found end of file\n"},
        {"a = }", "t.tcf:1:5:expected a value, found \"}\"\n"},
        {"a = ;", "t.tcf:1:5:expected a value, found \";\"\n"},
        {"= 1", "t.tcf:1:1:expected a name, found \"=\"\n"},
        {"}", "t.tcf:1:1:expected a name, found \"}\"\n"},
        {"\"s\" = 1", "t.tcf:1:1:expected a name, found a string\n"},
        {"1 = 1", "t.tcf:1:1:expected a name, found \"1\"\n"},
        {"g { a = 1", "t.tcf:1:10:expected a name or '}', found end of file\n"},
        {"g { a = 1 ) }", "t.tcf:1:11:expected a name or '}', found \")\"\n"},
        {"a = \"abc", "t.tcf:1:9:string not closed before the end of its line\n"},
        {"a = \"ab\ncd\"", "t.tcf:1:8:string not closed before the end of its line\n"},
        {"a = \"ab\\\ncd\"", "t.tcf:1:9:string not closed before the end of its line\n"},
        {"a = \"ab\\", "t.tcf:1:9:string not closed before the end of its line\n"},
        {"a = \"a\\qb\"", "t.tcf:1:7:unknown escape \"\\q\" in string\n"},
        {"a = \"\\'\"", "t.tcf:1:6:unknown escape \"\\'\" in string\n"},
        {"a = 2147483648", "t.tcf:1:5:integer 2147483648 out of 32-bit range\n"},
        {"a = -2147483649", "t.tcf:1:5:integer -2147483649 out of 32-bit range\n"},
        {"a = 0xFFFFFFFF", "t.tcf:1:5:integer 0xFFFFFFFF out of 32-bit range\n"},
        {"a = 99999999999999999999999",
         "t.tcf:1:5:integer 99999999999999999999999 out of 32-bit range\n"},
        {"a = 0x", "t.tcf:1:5:malformed integer \"0x\"\n"},
        {"a = 12ab", "t.tcf:1:5:malformed integer \"12ab\"\n"},
        {"a = 9x", "t.tcf:1:5:malformed integer \"9x\"\n"},
        {"a = 123456789_", "t.tcf:1:5:malformed integer \"123456789_\"\n"},
        {"a = 4294967296", "t.tcf:1:5:integer 4294967296 out of 32-bit range\n"},
        {"a = 3333333333", "t.tcf:1:5:integer 3333333333 out of 32-bit range\n"},
        {"a = # h\xc3\xa9", "t.tcf:1:9:expected a value, found end of file\n"},
        {"a = # h\xc3\xa9\n", "t.tcf:2:1:expected a value, found end of file\n"},
        {"a = 0x1G", "t.tcf:1:5:malformed integer \"0x1G\"\n"},
        {"a = -", "t.tcf:1:5:malformed integer \"-\"\n"},
        {"a = - 1", "t.tcf:1:5:malformed integer \"-\"\n"},
        {"a = rgb(1, 2, 256)", "t.tcf:1:15:rgb component 256 out of range 0 to 255\n"},
        {"a = rgb(-1, 2, 3)", "t.tcf:1:9:rgb component -1 out of range 0 to 255\n"},
        {"a = rgb(1, 2)", "t.tcf:1:13:expected ',' in rgb value, found \")\"\n"},
        {"a = rgb(1, 2, 3", "t.tcf:1:16:expected ')' after rgb value, found end of file\n"},
        {"a = rgb(1, 2, 3,)", "t.tcf:1:16:expected ')' after rgb value, found \",\"\n"},
        {"a = rgb(\"x\")", "t.tcf:1:9:expected an integer in rgb value, found a string\n"},
        {"a = rgb()", "t.tcf:1:9:expected an integer in rgb value, found \")\"\n"},
        {"a = (1 2)", "t.tcf:1:8:expected ',' or ')' in list, found \"2\"\n"},
        {"a = (,)", "t.tcf:1:6:expected a value, found \",\"\n"},
        {"a = (1,,)", "t.tcf:1:8:expected a value, found \",\"\n"},
        {"a = (1", "t.tcf:1:7:expected ',' or ')' in list, found end of file\n"},
        {"a = @", "t.tcf:1:5:unexpected character @\n"},
        {"a = 1 \x01", "t.tcf:1:7:unexpected character \\x01\n"},
        {"a = \xff", "t.tcf:1:5:unexpected character \\xff\n"},
        {"a = 1 b = 2 \"", "t.tcf:1:14:string not closed before the end of its line\n"},
    };
    for (const Case &c : cases) {
        Read r = readText(c.text);
        EXPECT_FALSE(r.tree) << c.text;
        EXPECT_EQ(r.errors, c.message) << c.text;
        EXPECT_EQ(r.errorCount, 1) << c.text;
    }
}

TEST(ResourceReader, LongNamesAreShortenedInMessages) {
    std::string name(100, 'n');
    // A hundred letters and a space put the 1 in column 102. The message cuts the name to 40
    // letters, but the column still counts all of them.
    Read r = readText(name + " 1");
    EXPECT_FALSE(r.tree);
    EXPECT_EQ(r.errors, "t.tcf:1:102:expected '=' or '{' after \"" + std::string(40, 'n') +
                            "\", found \"1\"\n");
}

TEST(ResourceReader, DeepNestingIsRefusedNotRecursed) {
    Read ok = readText("a = " + std::string(150, '(') + std::string(150, ')'));
    EXPECT_TRUE(ok.tree) << ok.errors;
    // Without a limit, a reader that calls itself for each level could use up the stack on this
    // text. The first parenthesis stands in column 5, so column 205 in the message is the 201st
    // one, and the 150 levels above stay below the limit.
    std::string deep = "a = " + std::string(100000, '(');
    Read r = readText(deep);
    EXPECT_FALSE(r.tree);
    EXPECT_EQ(r.errors, "t.tcf:1:205:groups and lists nested too deeply\n");
    std::string groups;
    for (int i = 0; i < 100000; ++i)
        groups += "g{";
    // Groups need the same limit as lists, and here too the many open levels must end in a single
    // message.
    r = readText(groups);
    EXPECT_FALSE(r.tree);
    EXPECT_EQ(r.errorCount, 1);
}

TEST(ResourceReader, QuietReadReportsNothing) {
    // The same text gives a message at 1:8 in a normal read. With quiet set the count must stay at
    // zero as well, so a missing tree is the only sign of failure.
    Read r = readText("a = (1 2)", true);
    EXPECT_FALSE(r.tree);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.errorCount, 0);
}

TEST(ResourceReader, ReadsFilesAndGivesNoTreeForUnreadableOnes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.tcf"));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The line ends in a carriage return and a line feed, so the reader has to accept the former
    // as blank space.
    f.write("tcf { name = \"x\" }\r\n");
    // Closing writes out what QFile still buffers, so the read below finds the whole text.
    f.close();

    errorCount = 0;
    StderrCapture capture;
    std::unique_ptr<ResourceNode> tree(ResourceNode::read(good, false));
    std::unique_ptr<ResourceNode> missing(
        ResourceNode::read(dir.filePath(QStringLiteral("missing.tcf")), false));
    std::unique_ptr<ResourceNode> directory(ResourceNode::read(dir.path(), false));
    // The reads were not quiet, yet a missing file and a directory give no message and no count. A
    // caller learns of them from the null tree alone.
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(errorCount, 0);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->srcFileName(), good);
    // Nested nodes carry the file name too, in the form in which it was passed to read.
    EXPECT_EQ(tree->search("tcf.name")->srcFileName(), good);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(directory);
}

// Every prefix of the example, and the example with bytes garbled, must give
// a tree or one message, never a crash; whatever tree comes out loads.
TEST(ResourceReader, TruncatedAndGarbledTextsNeverCrash) {
    QFile f(QStringLiteral(KELSPLIT_SOURCE_DIR "/examples/demo.tcf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray demo = f.readAll();
    // Guards against a nearly empty example, which would leave little to cut. It also keeps the
    // text from running empty in the second part, where at most 8 edits are made and the size is
    // used as a divisor.
    ASSERT_GT(demo.size(), 1000);
    int trees = 0;
    // Both ends are included, so the empty text and the complete example are tried as well.
    for (int n = 0; n <= demo.size(); ++n) {
        errorCount = 0;
        std::unique_ptr<ResourceNode> tree(
            ResourceNode::readText(demo.left(n), QStringLiteral("t.tcf"), true));
        if (tree) {
            ++trees;
            // Cut texts that still parse may lack entries, so messages from the loader are caught
            // and not checked. What counts is that it returns a configuration.
            StderrCapture capture;
            std::unique_ptr<TCFConfig> config = loadTCF(tree.get());
            ASSERT_TRUE(config);
        }
    }
    // Without this the loop would also pass if no prefix ever gave a tree, and the loader would go
    // untested.
    EXPECT_GT(trees, 0);
    // The fixed seed makes each run repeat the same edits, so a failing round can be reproduced.
    std::mt19937 random(12345);
    const char noise[] = "{}()=,;\"\\#\n\t x1-rgb\xc3\x00\xff";
    for (int round = 0; round < 2000; ++round) {
        QByteArray text = demo;
        int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits; ++e) {
            int at = int(random() % text.size());
            // The size less one leaves out the closing zero but keeps the zero byte inside the
            // text, along with the 0xff after it, which strlen would not reach.
            char c = noise[random() % (sizeof noise - 1)];
            switch (random() % 3) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(at, c);
                break;
            default:
                text.remove(at, 1);
                break;
            }
        }
        StderrCapture capture;
        errorCount = 0;
        // This read is not quiet, because the check below needs the count: a text without a tree
        // must have raised it exactly once.
        std::unique_ptr<ResourceNode> tree(
            ResourceNode::readText(text, QStringLiteral("t.tcf"), false));
        if (tree)
            ASSERT_TRUE(loadTCF(tree.get()));
        else
            EXPECT_EQ(errorCount, 1);
    }
    // Loading damaged trees may have raised the count, so it is cleared for later tests.
    errorCount = 0;
}
