#include "tcf_testing.h"

#include <gtest/gtest.h>

namespace {
// The naming list `list` of an instance type, then of the loops.
Loaded withNaming(const std::string &list) {
    // The first copy of the list starts in column 32 and 33 characters stand between the copies,
    // which explains the columns in the expected messages. For a list of 19 characters the second
    // message lies 19 + 33 = 52 columns after the first, at 91 instead of 39.
    return loadText("tcf { name = \"a\" loop_naming = " + list +
                    " instance_type { id = t naming = " + list + " } }");
}
} // namespace

TEST(Naming, FixedPatternsWithoutList) {
    Loaded l = loadText("tcf { name = \"a\" instance_type { id = t } }");
    ASSERT_EQ(l.errors, "");
    const Configuration *c = l.first();
    EXPECT_EQ(c->findInstanceType(QStringLiteral("t"))->displayName(3, QStringLiteral("Sensor")),
              QStringLiteral("obj3:Sensor"));
    // The loop number 7 does not appear in the fixed name, which is made from the id and the
    // iteration.
    EXPECT_EQ(c->loopDisplayName(7, QStringLiteral("1.4"), 2), QStringLiteral("Loop1.4:2"));
    // A class name holding a placeholder is inserted, not filled.
    EXPECT_EQ(c->findInstanceType(QStringLiteral("t"))->displayName(-1, QStringLiteral("%1")),
              QStringLiteral("obj-1:%1"));
}

TEST(Naming, Patterns) {
    struct Case {
        const char *list;
        const char *instance; // occurrence 3 of class Sensor
        const char *loop;     // loop number 5, id 1.4, iteration 2
    } cases[] = {
        {"(\"%2-%1\", STATIC_NAME, D_OCCURENCE)", "3-Sensor", "%2-%1"},
        {"(\"[%1]\")", "[%1]", "[%1]"},
        {"(\"%1 of %2\", \"unit\", STATIC_NAME)", "unit of Sensor", "unit of %2"},
        {"(\"%1/%2/%3\", LOOP_ID, LOOP_REPEAT, LOOP_NUMBER)", "%1/%2/%3", "1.4/2/5"},
        // Skipped kinds leave their placeholder for the next element.
        {"(\"%1.%2\", LOOP_ID, D_OCCURENCE, STATIC_NAME, LOOP_NUMBER)", "3.Sensor", "1.4.5"},
        // More elements than placeholders change nothing more.
        {"(\"x%1\", D_OCCURENCE, D_OCCURENCE, LOOP_REPEAT, LOOP_REPEAT)", "x3", "x2"},
        // A text element is inserted as it is: its placeholders are never filled.
        {"(\"<%1>\", \"%2%1\", D_OCCURENCE, STATIC_NAME)", "<%2%1>", "<%2%1>"},
        {"(\"%1 %2 %3\", \"%3\", STATIC_NAME, D_OCCURENCE)", "%3 Sensor 3", "%3 %2 %3"},
        {"(\"\", D_OCCURENCE)", "", ""},
        // Not starting with a string, or empty: an empty pattern, no message.
        {"(STATIC_NAME, \"%1\")", "", ""},
        {"()", "", ""},
    };
    for (const Case &c : cases) {
        Loaded l = withNaming(c.list);
        ASSERT_EQ(l.errors, "") << c.list;
        const Configuration *conf = l.first();
        ASSERT_TRUE(conf->loopNaming()) << c.list;
        EXPECT_EQ(
            conf->findInstanceType(QStringLiteral("t"))->displayName(3, QStringLiteral("Sensor")),
            QString::fromUtf8(c.instance))
            << c.list;
        EXPECT_EQ(conf->loopDisplayName(5, QStringLiteral("1.4"), 2), QString::fromUtf8(c.loop))
            << c.list;
    }
}

TEST(Naming, ParsedElements) {
    Loaded l = withNaming(
        "(\"f %1\", \"t\", D_OCCURENCE, STATIC_NAME, LOOP_ID, LOOP_REPEAT, LOOP_NUMBER)");
    ASSERT_EQ(l.errors, "");
    const NamingPattern *p = l.first()->loopNaming();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text, QStringLiteral("f %1"));
    ASSERT_EQ(p->elements.size(), 7u);
    // The format is also the first element.
    EXPECT_EQ(p->elements[0].kind, 0);
    EXPECT_EQ(p->elements[0].text, QStringLiteral("f %1"));
    EXPECT_EQ(p->elements[1].kind, 0);
    EXPECT_EQ(p->elements[1].text, QStringLiteral("t"));
    // The five keywords have the kinds 1 to 5 in the order listed, starting at index 2 after the
    // two strings.
    for (int i = 2; i < 7; ++i)
        EXPECT_EQ(p->elements[size_t(i)].kind, i - 1);

    Loaded empty = withNaming("(D_OCCURENCE)");
    ASSERT_TRUE(empty.first()->loopNaming());
    EXPECT_TRUE(empty.first()->loopNaming()->text.isNull());
    EXPECT_TRUE(empty.first()->loopNaming()->elements.empty());
}

TEST(Naming, BadListsFallBackToFixedPatterns) {
    struct Case {
        const char *list;
        const char *errors;
    } cases[] = {
        {"(\"%1\", d_occurence)",
         "t.tcf:1:39:unknown identifier into tcf.loop_naming list\n"
         "t.tcf:1:91:unknown identifier into tcf.instance_type.naming list\n"},
        {"(\"%1\", D_OCCURENCE, 12)",
         "t.tcf:1:52:unhandled resource type (3) into tcf.loop_naming list\n"
         "t.tcf:1:108:unhandled resource type (3) into tcf.instance_type.naming list\n"},
        {"(\"%1\", \"x\", rgb(1,2,3))",
         "t.tcf:1:44:unhandled resource type (5) into tcf.loop_naming list\n"
         "t.tcf:1:100:unhandled resource type (5) into tcf.instance_type.naming list\n"},
    };
    for (const Case &c : cases) {
        Loaded l = withNaming(c.list);
        EXPECT_EQ(l.errors, c.errors) << c.list;
        // One message for each copy of the list: the rest of a bad list adds none, and the
        // configuration and its instance type still load.
        EXPECT_EQ(l.errorCount, 2);
        const Configuration *conf = l.first();
        ASSERT_TRUE(conf) << c.list;
        EXPECT_EQ(conf->loopNaming(), nullptr);
        const InstanceType *t = conf->findInstanceType(QStringLiteral("t"));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->naming(), nullptr);
        EXPECT_EQ(t->displayName(3, QStringLiteral("Sensor")), QStringLiteral("obj3:Sensor"));
        EXPECT_EQ(conf->loopDisplayName(1, QStringLiteral("2.1"), 4), QStringLiteral("Loop2.1:4"));
    }
    // parseNaming on its own: the list name is what the message names.
    Loaded raw = loadText("l = (\"a\", X)");
    // The count is global, so it is cleared to see this call's message alone, and cleared again
    // below for the tests that follow.
    errorCount = 0;
    StderrCapture capture;
    EXPECT_EQ(parseNaming(raw.tree->toResList(), QStringLiteral("my.list")), nullptr);
    EXPECT_EQ(capture.take(), "t.tcf:1:11:unknown identifier into my.list list\n");
    EXPECT_EQ(errorCount, 1);
    errorCount = 0;
}
