// Checks of the configuration reader and loader against the rules they
// follow: which fault of an entry is reported first, where, and what it
// drops; which of several keys of one name counts; how numbers are printed.

#include "tcf_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// "name[styles|types|states|glyphs]" for every configuration kept.
std::string kept(const TCFConfig *config) {
    if (!config)
        return "<none>";
    std::string out;
    for (const auto &c : config->configurations()) {
        std::string entries;
        for (const auto &s : c->styles())
            entries +=
                (entries.empty() || entries.back() == '[' ? "" : ",") + std::to_string(s->number());
        entries += "|";
        for (const auto &t : c->instanceTypes())
            entries += (entries.back() == '|' ? "" : ",") + t->name().toStdString();
        entries += "|";
        for (const auto &t : c->threadStates())
            entries += (entries.back() == '|' ? "" : ",") + std::to_string(t->number());
        entries += "|";
        for (const auto &g : c->glyphModels())
            entries += (entries.back() == '|' ? "" : ",") + std::to_string(g->number());
        out += (out.empty() ? "" : " ") + c->name().toStdString() + "[" + entries + "]";
    }
    return out;
}

struct LoadCase {
    std::string text;
    std::string errors; // every reported line, as printed
    std::string kept;
    int count; // errors counted
};

void expectLoads(const std::vector<LoadCase> &cases) {
    for (const LoadCase &c : cases) {
        Loaded l = loadText(c.text);
        EXPECT_EQ(l.errors, c.errors) << c.text;
        EXPECT_EQ(kept(l.config.get()), c.kept) << c.text;
        EXPECT_EQ(l.errorCount, c.count) << c.text;
    }
}

std::string lines(const std::vector<std::string> &parts) {
    std::string out;
    for (const std::string &p : parts)
        out += p + "\n";
    return out;
}

// A text that gives no tree and exactly one message.
void expectRefused(const std::string &text, const char *message) {
    Loaded l = loadText(text);
    EXPECT_FALSE(l.tree) << message;
    EXPECT_EQ(l.errors, message);
    EXPECT_EQ(l.errorCount, 1) << message;
}

} // namespace

// A byte outside every token is refused as a stray character, the NUL byte
// as well: it must not be taken for punctuation nor reach the console raw.
TEST(AuditTcfReader, StrayBytesAreUnexpectedCharacters) {
    const struct {
        std::string text;
        const char *message;
    } cases[] = {
        {std::string("a = 1 ") + '\0', "t.tcf:1:7:unexpected character \\x00\n"},
        {std::string(1, '\0'), "t.tcf:1:1:unexpected character \\x00\n"},
        {std::string("tcf { name = \"a\" }\n") + '\0' + " x\n",
         "t.tcf:2:1:unexpected character \\x00\n"},
        {std::string("g {\n ") + '\0' + " }", "t.tcf:2:2:unexpected character \\x00\n"},
        {std::string("a = ") + '\0', "t.tcf:1:5:unexpected character \\x00\n"},
        {"a = 1.5", "t.tcf:1:6:unexpected character .\n"},
        {"a.b = 1", "t.tcf:1:2:unexpected character .\n"},
    };
    for (const auto &c : cases)
        expectRefused(c.text, c.message);
}

TEST(AuditTcfReader, GrammarEdges) {
    // Accepted: words that are values elsewhere are plain names; a separator
    // after a group; a comment right after a token; rgb without '(' is a word.
    Loaded ok = loadText("true = 1 rgb = 2; false { }; g = { x = y }\n"
                         "c = 3# no blank needed\n"
                         "d = rgb\n"
                         "e = (rgb, rgb (1, 2, 3), TRUE, true)\n");
    ASSERT_TRUE(ok.tree) << ok.errors;
    EXPECT_EQ(ok.errors, "");
    const struct {
        const char *name;
        int type;
    } nodes[] = {{"true", ResourceNode::IntType},    {"rgb", ResourceNode::IntType},
                 {"false", ResourceNode::GroupType}, {"g", ResourceNode::GroupType},
                 {"c", ResourceNode::IntType},       {"d", ResourceNode::IdentifierType},
                 {"e", ResourceNode::ListType}};
    ResourceNode *n = ok.tree.get();
    for (const auto &expected : nodes) {
        ASSERT_TRUE(n) << expected.name;
        EXPECT_STREQ(n->name(), expected.name);
        EXPECT_EQ(n->type(), expected.type) << expected.name;
        n = n->next();
    }
    EXPECT_EQ(n, nullptr);
    ResourceNode *e = ok.tree->search("e");
    const int elementTypes[] = {ResourceNode::IdentifierType, ResourceNode::RGBType,
                                ResourceNode::IdentifierType, ResourceNode::BooleanType};
    ResourceNode *element = e->toResList()->first();
    for (int type : elementTypes) {
        ASSERT_TRUE(element);
        EXPECT_EQ(element->type(), type);
        element = element->next();
    }
    EXPECT_EQ(ok.tree->search("d")->toResIdentifier()->value(), std::string("rgb"));

    // Refused: a second separator, a sign before 2^31, a list element with a name.
    const struct {
        const char *text;
        const char *message;
    } bad[] = {
        {"a = 1;;", "t.tcf:1:7:expected a name, found \";\"\n"},
        {"a = +2147483648", "t.tcf:1:5:integer +2147483648 out of 32-bit range\n"},
        {"a = -0x80000001", "t.tcf:1:5:integer -0x80000001 out of 32-bit range\n"},
        {"a = (b = 1)", "t.tcf:1:8:expected ',' or ')' in list, found \"=\"\n"},
        {"a = \"x\" \"y\"", "t.tcf:1:9:expected a name, found a string\n"},
    };
    for (const auto &c : bad)
        expectRefused(c.text, c.message);
}

// The keys of a "tcf" block are checked in a fixed order whatever their
// order in the file; the first fault drops the block and is the only one
// reported, and the next block still loads.
TEST(AuditTcfLoader, ConfigurationKeysCheckedInOrder) {
    // Written in the reverse of the checking order, one key per line.
    const std::vector<std::string> keys = {" loop_naming = 4",  " display_world_actor = 3",
                                           " public_name = 1",  " comment = 2",
                                           " control_flow = 5", " id_length = \"x\""};
    const char *faults[] = {
        "t.tcf:7:2:tcf.id_length must be an integer\n",
        "t.tcf:6:2:tcf.control_flow must be FLAT or NESTED identifier.\n",
        "t.tcf:5:2:tcf.comment must be a string\n",
        "t.tcf:4:2:tcf.public_name must be a string\n",
        "t.tcf:3:2:tcf.display_world_actor must be a boolean\n",
        "t.tcf:2:2:tcf.loop_naming must be a list\n",
        "",
    };
    std::vector<LoadCase> cases;
    // Without a name nothing else is looked at.
    cases.push_back({"tcf {\n" + lines(keys) + " }\ntcf { name = \"z\" }",
                     "t.tcf:1:1:tcf.name must be a defined string\n", "z[|||]", 1});
    for (size_t good = 0; good <= keys.size(); ++good) {
        // The last `good` keys in checking order are made valid by dropping them.
        std::vector<std::string> present(keys.begin(), keys.end() - long(good));
        while (present.size() < keys.size())
            present.push_back(" other = 0"); // keeps the line numbers
        const std::string text =
            "tcf {\n" + lines(present) + " name = \"a\" }\ntcf { name = \"z\" }";
        const bool loads = good == keys.size();
        cases.push_back({text, faults[good], loads ? "a[|||] z[|||]" : "z[|||]", loads ? 0 : 1});
    }
    // Names and keys are case-sensitive; a "tcf" inside a group is not a block.
    cases.push_back({"TCF { name = \"x\" } outer { tcf { name = \"in\" } }\ntcf { Name = \"a\" }",
                     "t.tcf:2:1:tcf.name must be a defined string\n", "", 1});
    cases.push_back({"tcf { name = a }", "t.tcf:1:7:tcf.name must be a string\n", "", 1});
    expectLoads(cases);
}

// Inside a style: name, id, duplicate id, then the text, background and line
// groups, and inside those their keys in table order.
TEST(AuditTcfLoader, StyleKeysCheckedInOrder) {
    const std::string head = "tcf { name = \"a\"\n style { name = \"first\" id = 1 }\n style {\n";
    const struct {
        const char *body;
        const char *errors;
        const char *kept;
    } cases[] = {
        {"  line = 1\n  background = 2\n  text = 3\n  id = \"x\"\n  name = 4 } }",
         "t.tcf:8:3:tcf.style.name must be a string\n", "a[1|||]"},
        {"  line = 1\n  background = 2\n  text = 3\n  id = \"x\"\n  name = \"s\" } }",
         "t.tcf:7:3:tcf.style.id must be an integer\n", "a[1|||]"},
        {"  line = 1\n  background = 2\n  text = 3\n  id = 1\n  name = \"s\" } }",
         "t.tcf:7:3:tcf.style.id \"1\" already defined.\n", "a[1|||]"},
        {"  line = 1\n  background = 2\n  text = 3\n  id = 2\n  name = \"s\" } }",
         "t.tcf:6:3:tcf.style.text must be a group\n", "a[1|||]"},
        {"  line = 1\n  background = 2\n  text { }\n  id = 2\n  name = \"s\" } }",
         "t.tcf:5:3:tcf.style.background must be a group\n", "a[1|||]"},
        {"  line = 1\n  background { }\n  text { }\n  id = 2\n  name = \"s\" } }",
         "t.tcf:4:3:tcf.style.line must be a group\n", "a[1|||]"},
        {"  line { }\n  background { }\n  text { }\n  id = 2\n  name = \"s\" } }", "", "a[1,2|||]"},
        // Inside "text": color, font, size, style.
        {"  text { style = 1\n size = \"x\"\n font = 2\n color = 3 } id = 2 name = \"s\" } }",
         "t.tcf:7:2:tcf.style.text.color must be a rgb value\n", "a[1|||]"},
        {"  text { style = 1\n size = \"x\"\n font = 2 } id = 2 name = \"s\" } }",
         "t.tcf:6:2:tcf.style.text.font must be a string\n", "a[1|||]"},
        {"  text { style = 1\n size = \"x\" } id = 2 name = \"s\" } }",
         "t.tcf:5:2:tcf.style.text.size must be an integer\n", "a[1|||]"},
        // Inside "line": color, style, arrow.
        {"  line { arrow = 1\n style = 2\n color = 3 } id = 2 name = \"s\" } }",
         "t.tcf:6:2:tcf.style.line.color must be a rgb value\n", "a[1|||]"},
        {"  line { arrow = 1\n style = 2 } id = 2 name = \"s\" } }",
         "t.tcf:5:2:tcf.style.line.style must be an identifier\n", "a[1|||]"},
        // Numbers are printed in decimal whatever their spelling.
        {"  name = \"s\" id = 0x1 } }", "t.tcf:4:14:tcf.style.id \"1\" already defined.\n",
         "a[1|||]"},
    };
    std::vector<LoadCase> table;
    for (const auto &c : cases)
        table.push_back({head + c.body, c.errors, c.kept, *c.errors ? 1 : 0});
    expectLoads(table);

    // The first key of a name counts inside a style and its groups.
    Loaded l = loadText(
        "tcf { name = \"a\" style { name = \"s\" name = 1 id = -0x2 id = \"y\"\n"
        " text { size = 8 size = \"x\" } text = 3 line { arrow = OPEN_ARROW arrow = 4 } } }");
    ASSERT_EQ(l.errors, "");
    const Style *s = l.first()->findStyle(-2);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name(), QStringLiteral("s"));
    EXPECT_EQ(s->fontSize(), 8);
    EXPECT_EQ(s->arrow(), Style::OPEN_ARROW);
}

// Only a style that is kept fills the default slots: a first style dropped
// for a fault leaves them to the next one.
TEST(AuditTcfLoader, FirstKeptStyleFillsTheDefaultSlots) {
    Loaded l = loadText("tcf { name = \"a\"\n"
                        " style { name = \"bad\" id = 1 line { style = 1 } }\n"
                        " style { name = \"s\" id = 2 }\n"
                        " style { name = \"t\" id = 3 } }");
    EXPECT_EQ(l.errors, "t.tcf:2:37:tcf.style.line.style must be an identifier\n");
    ASSERT_TRUE(l.first());
    for (int role = 0; role < DefaultStyleCount; ++role) {
        ASSERT_TRUE(l.first()->defaultStyle(role)) << role;
        EXPECT_EQ(l.first()->defaultStyle(role)->number(), 2) << role;
    }
}

// Of several "default_style" groups, roles and role groups, the first counts,
// even when it is faulty; roles are read in the order instance, message,
// synchronisation, action, world, time, loop.
TEST(AuditTcfLoader, DefaultStylesFirstOccurrenceCounts) {
    Loaded l = loadText("tcf { name = \"a\"\n"
                        " style { name = \"s\" id = 1 }\n"
                        " style { name = \"t\" id = 2 }\n"
                        " default_style { world = 9 world = 2\n"
                        "  instance { title = 2 } instance { title = 1 activated = 2 }\n"
                        "  loop = 1 loop { start = 2 }\n"
                        "  time = 0x1F synchronisation = 2 synchronisation = 1 } }");
    EXPECT_EQ(l.errors, "t.tcf:4:18:undefined style 9 for tcf.default_style.world\n"
                        "t.tcf:7:3:undefined style 31 for tcf.default_style.time\n"
                        "t.tcf:6:3:tcf.default_style.loop must be a group\n");
    EXPECT_EQ(l.errorCount, 3);
    ASSERT_TRUE(l.first());
    int expected[DefaultStyleCount];
    std::fill(std::begin(expected), std::end(expected), 1);
    expected[InstanceTitleStyle] = 2;
    expected[SynchronisationStyle] = 2;
    for (int role = 0; role < DefaultStyleCount; ++role)
        EXPECT_EQ(l.first()->defaultStyle(role)->number(), expected[role]) << "slot " << role;

    l = loadText("tcf { name = \"a\" style { name = \"s\" id = 1 } style { name = \"t\" id = 2 }\n"
                 " default_style = 2\n"
                 " default_style { world = 2 } }");
    EXPECT_EQ(l.errors, "t.tcf:2:2:tcf.default_style must be a group\n");
    for (int role = 0; role < DefaultStyleCount; ++role)
        EXPECT_EQ(l.first()->defaultStyle(role)->number(), 1) << role;
}

// Instance types, thread states and glyphs: one fault per entry, the first in
// checking order, the entry dropped, the configuration kept.
TEST(AuditTcfLoader, EntryKeysCheckedInOrder) {
    const std::string head = "tcf { name = \"a\"\n";
    std::vector<LoadCase> cases = {
        // icon_tag is checked before control_flow, style before naming.
        {head + " instance_type { id = x control_flow = y icon_tag = 1 } }",
         "t.tcf:2:42:tcf.instance_type.icon_tag must be a string\n", "a[|||]", 1},
        {head + " instance_type { id = x naming = 1 style = 5 } }",
         "t.tcf:2:36:undefined style 5 for tcf.instance_type.style.\n\n", "a[|||]", 1},
        {head + " instance_type { id = x naming = 1 style = -0x10 } }",
         "t.tcf:2:36:undefined style -16 for tcf.instance_type.style.\n\n", "a[|||]", 1},
        // The duplicate is found before any other key is read.
        {head + " instance_type { id = x }\n instance_type { icon_tag = 1 id = x } }",
         "t.tcf:3:31:tcf.instance_type \"x\" already defined.\n", "a[|x||]", 1},
        {head + " instance_type { id = true } }",
         "t.tcf:2:18:tcf.instance_type.id must be an identifier\n", "a[|||]", 1},
        {head + " thread_state { id = 1 name = \"a\" }\n thread_state { id = 1 } }",
         "t.tcf:3:17:tcf.thread_state \"1\" already defined.\n", "a[||1|]", 1},
        {head + " thread_state { is_active_state = 1 id = 2 } }",
         "t.tcf:2:2:tcf.thread_state.name must defined.\n", "a[|||]", 1},
        {head + " glyph { type = \"x\" icon_tag = 2 id = 0x10 name = \"g\" } }",
         "t.tcf:2:21:tcf.glyph.icon_tag must be a string\n", "a[|||]", 1},
        {head + " glyph { id = 0x10 name = \"g\" }\n glyph { name = 1 id = 16 }\n"
                " glyph { id = -1 name = \"h\" } glyph { id = -1 name = \"i\" } }",
         "t.tcf:3:19:tcf.glyph \"16\" already defined.\n"
         "t.tcf:4:39:tcf.glyph \"-1\" already defined.\n",
         "a[|||16,-1]", 2},
        // The first key of a name counts.
        {head + " glyph { id = 3 id = x name = \"g\" name = 1 type = UNEXPECTED_CALL type = 1 }\n"
                " thread_state { id = 4 name = \"s\" is_active_state = true is_active_state = 0 }\n"
                " instance_type { id = t id = 1 style = 1 style = \"s\" } style { name = \"s\" id "
                "= 1 } }",
         "", "a[1|t|4|3]", 0},
    };
    expectLoads(cases);
}

// A naming list that does not start with a string is an empty pattern,
// whatever follows; a faulty list stops at its first fault.
TEST(AuditTcfNaming, FirstElementDecidesAndFirstFaultStops) {
    const struct {
        const char *list;
        const char *errors;
        bool pattern;
    } cases[] = {
        {"(D_OCCURENCE, 12)", "", true},
        {"(1, \"x\", D_OCCURENCE)", "", true},
        {"((\"%1\"), D_OCCURENCE)", "", true},
        {"(\"%1\", X, 5)", "t.tcf:1:57:unknown identifier into tcf.instance_type.naming list\n",
         false},
        {"(\"%1\", 5, X)",
         "t.tcf:1:57:unhandled resource type (3) into tcf.instance_type.naming list\n", false},
    };
    for (const auto &c : cases) {
        Loaded l = loadText(std::string("tcf { name = \"a\" instance_type { id = t naming = ") +
                            c.list + " } }");
        EXPECT_EQ(l.errors, c.errors) << c.list;
        ASSERT_TRUE(l.first()) << c.list;
        const InstanceType *t = l.first()->findInstanceType(QStringLiteral("t"));
        ASSERT_TRUE(t) << c.list;
        EXPECT_EQ(t->naming() != nullptr, c.pattern) << c.list;
        EXPECT_EQ(t->displayName(3, QStringLiteral("Sensor")),
                  c.pattern ? QString() : QStringLiteral("obj3:Sensor"))
            << c.list;
    }
}
