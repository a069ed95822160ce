/*
 * Loads short configuration texts and checks three results of a load: the messages as printed, the
 * number of errors counted, and the entries that were kept. Tests of faults put one text in each
 * table row and send the table through runCases, which boils the loaded configurations down to one
 * line with summary and join, so that one string comparison covers them. Tests of values read the
 * kept objects through borrowed pointers, which must not be used once the Loaded object behind
 * them is gone or assigned again. The last tests fill Configuration objects directly and load the
 * bundled example from disk.
 */
#include "tcf_testing.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The comma goes in front of a part only when something is already in the result, so an empty
// vector gives an empty string and a leading empty part leaves no comma: "" and "x" give "x",
// while "x" and "" give "x,".
std::string join(const std::vector<std::string> &parts) {
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : ",") + p;
    return out;
}

// What a configuration file loaded into, in one line: each configuration with
// the numbers (names) of its styles, instance types, thread states and glyphs.
std::string summary(const TCFConfig *config) {
    // A missing configuration object prints differently from one that holds nothing, which gives
    // an empty string. A row that expects "" therefore demands that the load produced an object,
    // even if every block in the text was dropped.
    if (!config)
        return "<none>";
    std::string out;
    for (const auto &c : config->configurations()) {
        std::vector<std::string> styles, types, states, glyphs;
        for (const auto &s : c->styles())
            styles.push_back(std::to_string(s->number()));
        // Instance types are identified by name, the other three kinds by number, so the letter
        // "t" in the summary is followed by names: a type called y shows as "ty".
        for (const auto &t : c->instanceTypes())
            types.push_back(t->name().toStdString());
        for (const auto &t : c->threadStates())
            states.push_back(std::to_string(t->number()));
        for (const auto &g : c->glyphModels())
            glyphs.push_back(std::to_string(g->number()));
        if (!out.empty())
            out += " ";
        // The four letters are printed even when their list is empty. A configuration a with style
        // 2 and nothing else gives "a[s2 t th g]", so an entry that was wrongly kept or dropped
        // changes the string.
        out += c->name().toStdString() + "[s" + join(styles) + " t" + join(types) + " th" +
               join(states) + " g" + join(glyphs) + "]";
    }
    return out;
}

// One row of a fault table. The number of errors is not stored here: runCases derives it from the
// line feeds in the expected text, so each expected message must end with its line feed.
struct Case {
    const char *text;
    const char *errors;  // as printed, every line
    const char *summary; // what was kept
};

// Each row is loaded afresh and shares no configuration with the row before. The checks are EXPECT
// and not ASSERT, so one failing row prints its text and the remaining rows still run.
void runCases(const Case *cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Case &c = cases[i];
        Loaded l = loadText(c.text);
        EXPECT_EQ(l.errors, c.errors) << c.text;
        EXPECT_EQ(summary(l.config.get()), c.summary) << c.text;
        // Counts the line feeds of the expected text, from which the expected number of errors
        // follows. Two ordinary messages give 2 - 0 = 2; one message that ends in "\n\n" gives 2 -
        // 1 = 1. The search for the double line feed only answers yes or no and takes off one at
        // most, so a row may hold no more than one message of that kind.
        int lines = 0;
        for (const char *p = c.errors; *p; ++p)
            lines += *p == '\n';
        // Every message is counted once; the one message ending in its own
        // line feed prints an empty line after it.
        EXPECT_EQ(l.errorCount,
                  lines - int(std::string(c.errors).find("\n\n") != std::string::npos))
            << c.text;
    }
}

} // namespace

// A fault in a key of the block itself drops the whole block, but loading goes on with the next
// one. The loop pattern is the exception: its fault is reported and the configuration stays.
TEST(TcfLoader, ConfigurationKeys) {
    // A key of the wrong type is reported where the key starts, not at its value, and a missing
    // name where the block starts. The opening text up to the blank after the name "a" is 17
    // characters long, hence the column 18 in so many rows. A fault inside the loop list points at
    // the list element, as in column 40 for LOOP.
    const Case cases[] = {
        {"other = 1", "", ""},
        {"tcf { name = \"a\" }\ntcf { name = \"b\" }", "", "a[s t th g] b[s t th g]"},
        {"tcf = 3\ntcf { name = \"b\" }", "t.tcf:1:1:tcf must be a group\n", "b[s t th g]"},
        {"tcf { }\ntcf { name = \"b\" }", "t.tcf:1:1:tcf.name must be a defined string\n",
         "b[s t th g]"},
        {"tcf { name = 5 }", "t.tcf:1:7:tcf.name must be a string\n", ""},
        {"tcf { name = \"a\" id_length = \"2\" }", "t.tcf:1:18:tcf.id_length must be an integer\n",
         ""},
        {"tcf { name = \"a\" id_length = -1 }", "t.tcf:1:18:tcf.id_length must be an integer\n",
         ""},
        {"tcf { name = \"a\" id_length = 0 }", "", "a[s t th g]"},
        // No more values than one ID line can hold: a huge count would make
        // every definition block gigabytes long.
        {"tcf { name = \"a\" id_length = 31998 }", "", "a[s t th g]"},
        {"tcf { name = \"a\" id_length = 31999 }", "t.tcf:1:18:tcf.id_length must be an integer\n",
         ""},
        {"tcf { name = \"a\" id_length = 0x7FFFFFFF }",
         "t.tcf:1:18:tcf.id_length must be an integer\n", ""},
        {"tcf { name = \"a\"\n  control_flow = Nested }",
         "t.tcf:2:3:tcf.control_flow must be FLAT or NESTED identifier.\n", ""},
        {"tcf { name = \"a\" control_flow = \"FLAT\" }",
         "t.tcf:1:18:tcf.control_flow must be FLAT or NESTED identifier.\n", ""},
        {"tcf { name = \"a\" comment = 1 }", "t.tcf:1:18:tcf.comment must be a string\n", ""},
        {"tcf { name = \"a\" public_name = x }", "t.tcf:1:18:tcf.public_name must be a string\n",
         ""},
        {"tcf { name = \"a\" display_world_actor = 1 }",
         "t.tcf:1:18:tcf.display_world_actor must be a boolean\n", ""},
        {"tcf { name = \"a\" loop_naming = \"L%1\" }",
         "t.tcf:1:18:tcf.loop_naming must be a list\n", ""},
        // A bad loop pattern is reported but keeps the configuration.
        {"tcf { name = \"a\" loop_naming = (\"L%1\", LOOP) }",
         "t.tcf:1:40:unknown identifier into tcf.loop_naming list\n", "a[s t th g]"},
        // A block stops at its first error; the entries of a dropped block are not loaded.
        {"tcf { name = \"a\" id_length = x control_flow = y style { name = \"s\" id = z } }",
         "t.tcf:1:18:tcf.id_length must be an integer\n", ""},
        // The first key of a name counts.
        {"tcf { name = \"a\" name = 3 id_length = 2 id_length = \"x\" }", "", "a[s t th g]"},
    };
    // The row count has to be worked out here, where cases is still an array; inside runCases it
    // is a plain pointer and its size would say nothing about the number of rows.
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// The first block gives nothing but its name, so it shows the default of each value; the second
// sets the same values to something else. A changed default must be changed here as well.
TEST(TcfLoader, ConfigurationValuesAndDefaults) {
    Loaded l = loadText("tcf { name = \"min\" }\n"
                        "tcf { name = \"max\" id_length = 3 control_flow = NESTED\n"
                        "      comment = \"\" public_name = \"Max\" display_world_actor = false }\n"
                        "tcf { name = \"flat\" control_flow = FLAT }\n"
                        "tcf { name = \"min\" id_length = 7 }\n");
    ASSERT_EQ(l.errors, "");
    // Four blocks give four configurations although two share the name "min", because a repeated
    // name is no fault. The check is an ASSERT since the lines below index into the list.
    ASSERT_EQ(l.config->configurations().size(), 4u);
    const Configuration *min = l.config->configurations()[0].get();
    EXPECT_EQ(min->idLength(), 1);
    EXPECT_FALSE(min->isNested());
    // A null string means that the key was not in the text. The block "max" gives an empty
    // comment, which is empty but not null, so code that uses these strings can tell the two cases
    // apart.
    EXPECT_TRUE(min->comment().isNull());
    EXPECT_TRUE(min->publicName().isNull());
    EXPECT_TRUE(min->displayWorldActor());
    // With no loop_naming key there is no pattern object at all, so users of the pointer must
    // expect null.
    EXPECT_EQ(min->loopNaming(), nullptr);
    for (int role = 0; role < DefaultStyleCount; ++role)
        EXPECT_EQ(min->defaultStyle(role), nullptr);

    const Configuration *max = l.config->findConfiguration(QStringLiteral("max"));
    // Compares addresses: the lookup has to return the very object in the list and not an equal
    // one.
    ASSERT_EQ(max, l.config->configurations()[1].get());
    EXPECT_EQ(max->idLength(), 3);
    EXPECT_TRUE(max->isNested());
    EXPECT_TRUE(max->comment().isEmpty());
    EXPECT_FALSE(max->comment().isNull());
    EXPECT_EQ(max->publicName(), QStringLiteral("Max"));
    EXPECT_FALSE(max->displayWorldActor());
    EXPECT_FALSE(l.config->configurations()[2]->isNested());

    // Same names: both kept, the first one found.
    EXPECT_EQ(l.config->findConfiguration(QStringLiteral("min")), min);
    // Names match in full and with regard to case, so neither "Min" nor the leading part "mi"
    // finds the configuration "min". A failed lookup gives null.
    EXPECT_EQ(l.config->findConfiguration(QStringLiteral("Min")), nullptr);
    EXPECT_EQ(l.config->findConfiguration(QStringLiteral("mi")), nullptr);
    // A null tree gives a null configuration, so the result of a failed read can be handed on
    // without a check in between.
    EXPECT_EQ(loadTCF(nullptr), nullptr);
}

// A fault anywhere in a style costs that style and nothing more: the configuration is kept in
// every row, and reading of the faulty style ends at the first message. A missing name or id is
// reported at the start of the style, a wrong value at the start of its key, also when the key
// sits in a subgroup such as text.
TEST(TcfLoader, StyleErrors) {
    const Case cases[] = {
        {"tcf { name = \"a\" style = 1 style { name = \"s\" id = 2 } }",
         "t.tcf:1:18:tcf.style must be a group\n", "a[s2 t th g]"},
        {"tcf { name = \"a\" style { id = 1 } }",
         "t.tcf:1:18:tcf.style.name must be a defined string\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = 1 id = 1 } }",
         "t.tcf:1:26:tcf.style.name must be a string\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" } }",
         "t.tcf:1:18:tcf.style.id must be a defined integer\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = \"1\" } }",
         "t.tcf:1:37:tcf.style.id must be an integer\n", "a[s t th g]"},
        {"tcf { name = \"a\"\n style { name = \"x\" id = 3 }\n style { name = \"y\" id = 3 } }",
         "t.tcf:3:21:tcf.style.id \"3\" already defined.\n", "a[s3 t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 text = \"x\" } }",
         "t.tcf:1:44:tcf.style.text must be a group\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 text { color = 1 } } }",
         "t.tcf:1:51:tcf.style.text.color must be a rgb value\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 text { font = F } } }",
         "t.tcf:1:51:tcf.style.text.font must be a string\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 text { size = \"9\" } } }",
         "t.tcf:1:51:tcf.style.text.size must be an integer\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 text { style = (BOLD, \"x\") } } }",
         "t.tcf:1:51:tcf.style.text.style must be an identifier list\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 text { style = 1 } } }",
         "t.tcf:1:51:tcf.style.text.style must be an identifier or an identifier list\n",
         "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 background = rgb(1,1,1) } }",
         "t.tcf:1:44:tcf.style.background must be a group\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 background { color = \"red\" } } }",
         "t.tcf:1:57:tcf.style.background.color must be a rgb value\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 line = () } }",
         "t.tcf:1:44:tcf.style.line must be a group\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 line { color = X } } }",
         "t.tcf:1:51:tcf.style.line.color must be a rgb value\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 line { style = (DOT_LINE) } } }",
         "t.tcf:1:51:tcf.style.line.style must be an identifier\n", "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 line { arrow = 2 } } }",
         "t.tcf:1:51:tcf.style.line.arrow must be an identifier\n", "a[s t th g]"},
        // Sub-groups are read in the order text, background, line: the first error counts.
        {"tcf { name = \"a\" style { name = \"s\" id = 1 line = 1 text = 2 } }",
         "t.tcf:1:53:tcf.style.text must be a group\n", "a[s t th g]"},
        // A dropped style leaves no trace: its number may be used again.
        {"tcf { name = \"a\" style { name = \"s\" id = 1 text = 1 } style { name = \"t\" id = 1 } "
         "}",
         "t.tcf:1:44:tcf.style.text must be a group\n", "a[s1 t th g]"},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// Covers what a style holds after a load without faults: the defaults when only name and id are
// given, each attribute set once, and identifiers that are not known, which are accepted without a
// message and leave the value 0.
TEST(TcfLoader, StyleAttributes) {
    Loaded l = loadText(
        "tcf { name = \"a\"\n"
        " style { name = \"only\" id = 1 }\n"
        " style { name = \"all\" id = 2\n"
        "   text { color = rgb(1, 2, 3) font = \"Mono\" size = 9 style = (BOLD, UNDERLINE) }\n"
        "   background { color = rgb(4, 5, 6) }\n"
        "   line { color = rgb(7, 8, 9) style = DASH_DOT_LINE arrow = HALF_ARROW } }\n"
        " style { name = \"i\" id = 3 text { style = ITALIC } line { style = WAVY arrow = open } "
        "}\n"
        " style { name = \"b\" id = 4 text { style = bold } line { arrow = OPEN_ARROW } }\n"
        " style { name = \"e\" id = -5 text { style = () font = \"\" } background { } }\n"
        "}");
    // This check also proves that WAVY, open and bold cause no message; with the values checked
    // below it shows that unknown identifiers are ignored silently.
    ASSERT_EQ(l.errors, "");
    const Configuration *c = l.first();
    ASSERT_TRUE(c);
    const Style *only = c->findStyle(1);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->name(), QStringLiteral("only"));
    // Defaults of a style that names no attribute: black text and lines on a white background, a
    // font size of 12 and no font name.
    EXPECT_EQ(only->textColor(), RGBValue(0, 0, 0));
    EXPECT_EQ(only->backgroundColor(), RGBValue(255, 255, 255));
    EXPECT_EQ(only->lineColor(), RGBValue(0, 0, 0));
    EXPECT_EQ(only->fontStyle(), 0);
    EXPECT_EQ(only->lineStyle(), 0);
    EXPECT_EQ(only->arrow(), 0);
    EXPECT_EQ(only->fontSize(), 12);
    EXPECT_TRUE(only->fontName().isNull());

    const Style *all = c->findStyle(2);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->textColor(), RGBValue(1, 2, 3));
    EXPECT_EQ(all->backgroundColor(), RGBValue(4, 5, 6));
    EXPECT_EQ(all->lineColor(), RGBValue(7, 8, 9));
    EXPECT_EQ(all->fontName(), QStringLiteral("Mono"));
    EXPECT_EQ(all->fontSize(), 9);
    // Font styles are bit flags that are combined over the list: BOLD is 1 and UNDERLINE is 4,
    // which gives 5.
    EXPECT_EQ(all->fontStyle(), 5);
    EXPECT_EQ(all->lineStyle(), 3);
    EXPECT_EQ(all->arrow(), 2);

    // A single identifier without parentheses works as well as a list, and ITALIC alone gives 2.
    EXPECT_EQ(c->findStyle(3)->fontStyle(), 2);
    EXPECT_EQ(c->findStyle(3)->lineStyle(), 0); // unknown identifier, no message
    EXPECT_EQ(c->findStyle(3)->arrow(), 0);     // identifiers are case-sensitive
    EXPECT_EQ(c->findStyle(4)->fontStyle(), 0);
    EXPECT_EQ(c->findStyle(4)->arrow(), 1);
    // Negative numbers are valid identifiers of a style. This one also shows that an empty list
    // sets no flag, and that an empty background group is accepted.
    const Style *e = c->findStyle(-5);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->fontStyle(), 0);
    EXPECT_TRUE(e->fontName().isEmpty());
    // The text gives the font as an empty string, which stays apart from the null name of a style
    // that does not mention a font.
    EXPECT_FALSE(e->fontName().isNull());
    EXPECT_EQ(c->findStyle(6), nullptr);
}

// Each identifier goes through all three functions, so one that belongs to another table must come
// out as 0. Unknown text gives 0 too, the same value as NORMAL, SOLID_LINE and PLAIN_ARROW, so the
// result alone does not tell whether the identifier was known.
TEST(StyleTables, IdentifierValues) {
    struct Case {
        const char *identifier;
        // The expected result of each of the three functions. Font values are 1, 2 and 4 because
        // they can be combined; line and arrow values simply count up, since a style has one of
        // each.
        int font, line, arrow;
    } cases[] = {
        {"NORMAL", 0, 0, 0},
        {"BOLD", 1, 0, 0},
        {"ITALIC", 2, 0, 0},
        {"UNDERLINE", 4, 0, 0},
        {"SOLID_LINE", 0, 0, 0},
        {"DOT_LINE", 0, 1, 0},
        {"DASH_LINE", 0, 2, 0},
        {"DASH_DOT_LINE", 0, 3, 0},
        {"DASH_DOT_DOT_LINE", 0, 4, 0},
        {"PLAIN_ARROW", 0, 0, 0},
        {"OPEN_ARROW", 0, 0, 1},
        {"HALF_ARROW", 0, 0, 2},
        {"Bold", 0, 0, 0},
        {"", 0, 0, 0},
        {"BOLD_", 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fontStyleOf(c.identifier), c.font) << c.identifier;
        EXPECT_EQ(lineStyleOf(c.identifier), c.line) << c.identifier;
        EXPECT_EQ(arrowOf(c.identifier), c.arrow) << c.identifier;
    }
    // A null pointer is accepted and treated like an unknown identifier.
    EXPECT_EQ(fontStyleOf(nullptr), 0);

    Style s(QStringLiteral("s"), 1);
    s.setFontStyle(Style::ITALIC);
    s.addFontStyle(Style::BOLD);
    // Adding a flag that is already set must change nothing. ITALIC 2 combined with BOLD 1 twice
    // stays 3, where a plain sum would give 4.
    s.addFontStyle(Style::BOLD);
    EXPECT_EQ(s.fontStyle(), 3);
    // Setting replaces all flags, while adding keeps them: the result is 4 and not 3 combined with
    // 4, which would be 7.
    s.setFontStyle(Style::UNDERLINE);
    EXPECT_EQ(s.fontStyle(), 4);
}

// The text gives all roles a value and uses 2 and 3 in turn, so a value that lands in a
// neighbouring slot shows up. The second default_style group asks for world = 3 and must have no
// effect, because the first group counts.
TEST(TcfLoader, DefaultStyleSlots) {
    Loaded l =
        loadText("tcf { name = \"a\"\n"
                 " style { name = \"one\" id = 1 }\n"
                 " style { name = \"two\" id = 2 }\n"
                 " style { name = \"three\" id = 3 }\n"
                 " default_style {\n"
                 "   instance { title = 2 activated = 3 desactivated = 2 delete = 3 note = 2 }\n"
                 "   message { body = 3 return = 2 note = 3 }\n"
                 "   synchronisation = 2 action = 3 world = 2 time = 3\n"
                 "   loop { start = 2 end = 3 } }\n"
                 " default_style { world = 3 } }\n"
                 "tcf { name = \"b\" style { name = \"x\" id = 7 } style { name = \"y\" id = 8 }\n"
                 " default_style { message { return = 8 } } }\n");
    ASSERT_EQ(l.errors, "");
    const Configuration *a = l.first();
    // Indexed by role number, so the values stand in the order of the role constants and not in
    // that of the text. Read in text order the roles would run 2, 3, 2, 3 to the end; the pair 2,
    // 2 at the front and 3, 3 at the end show that the orders differ. A role added to the
    // constants needs its value at the same place here, since missing values at the end become 0.
    const int expected[DefaultStyleCount] = {2, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 3};
    for (int role = 0; role < DefaultStyleCount; ++role) {
        // Stops the test before the next line uses a null slot.
        ASSERT_TRUE(a->defaultStyle(role)) << role;
        EXPECT_EQ(a->defaultStyle(role)->number(), expected[role]) << "slot " << role;
    }
    // The first style fills every slot; a later one changes none.
    const Configuration *b = l.config->configurations()[1].get();
    // Style 7 comes first and fills all slots, style 8 then takes only the one slot that the text
    // assigns to it.
    for (int role = 0; role < DefaultStyleCount; ++role)
        EXPECT_EQ(b->defaultStyle(role)->number(), role == MessageReturnStyle ? 8 : 7) << role;
    // Roles just outside the range, on either side, give null and do not reach into neighbouring
    // memory.
    EXPECT_EQ(b->defaultStyle(-1), nullptr);
    EXPECT_EQ(b->defaultStyle(DefaultStyleCount), nullptr);
}

// Unlike the keys of a style, a bad role does not end the reading of its group: each one gets its
// own message and the configuration is kept.
TEST(TcfLoader, DefaultStyleErrors) {
    // Messages follow the fixed order in which roles are read, not their position in the text.
    // That is why the fault of loop at column 43 comes after the one of time at column 66, and
    // synchronisation at column 44 before world at column 34.
    const Case cases[] = {
        {"tcf { name = \"a\" default_style = 1 }", "t.tcf:1:18:tcf.default_style must be a group\n",
         "a[s t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 }\n"
         " default_style { instance = 1 message = 2 loop = (1) world = \"w\" time = 9 } }",
         "t.tcf:2:18:tcf.default_style.instance must be a group\n"
         "t.tcf:2:31:tcf.default_style.message must be a group\n"
         "t.tcf:2:54:tcf.default_style.world must be an integer\n"
         "t.tcf:2:66:undefined style 9 for tcf.default_style.time\n"
         "t.tcf:2:43:tcf.default_style.loop must be a group\n",
         "a[s1 t th g]"},
        {"tcf { name = \"a\" style { name = \"s\" id = 1 }\n"
         " default_style { instance { title = 9 note = x } message { body = \"1\" } loop { end = 4 "
         "} } }",
         "t.tcf:2:29:undefined style 9 for tcf.default_style.instance.title\n"
         "t.tcf:2:39:tcf.default_style.instance.note must be an integer\n"
         "t.tcf:2:60:tcf.default_style.message.body must be an integer\n"
         "t.tcf:2:80:undefined style 4 for tcf.default_style.loop.end\n",
         "a[s1 t th g]"},
        // Without any style every role is undefined.
        {"tcf { name = \"a\" default_style { world = 0 synchronisation = 1 } }",
         "t.tcf:1:44:undefined style 1 for tcf.default_style.synchronisation\n"
         "t.tcf:1:34:undefined style 0 for tcf.default_style.world\n",
         "a[s t th g]"},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);

    // A bad role leaves its slot as it was.
    Loaded l =
        loadText("tcf { name = \"a\" style { name = \"s\" id = 1 } style { name = \"t\" id = 2 }\n"
                 " default_style { instance { title = 9 activated = 2 } } }");
    EXPECT_EQ(l.errorCount, 1);
    // Style 9 does not exist, so the title slot keeps style 1, which it got when the first style
    // was added; the next role of the same group is still applied.
    EXPECT_EQ(l.first()->defaultStyle(InstanceTitleStyle)->number(), 1);
    EXPECT_EQ(l.first()->defaultStyle(InstanceActivatedStyle)->number(), 2);
    // Assigning to l replaces the earlier configuration, so pointers taken from it must not be
    // used after this line. The new text has no style, so there is nothing to fill the slots and
    // the failed role leaves null.
    l = loadText("tcf { name = \"a\" default_style { world = 1 } }");
    EXPECT_EQ(l.first()->defaultStyle(WorldStyle), nullptr);
}

// Most faults drop the instance type, but a bad element in a naming list does not: the type stays,
// just without a pattern.
TEST(TcfLoader, InstanceTypeErrors) {
    // A style or naming value of the wrong type is reported at the start of the instance_type
    // group, column 18, while an undefined style number is reported at its key, column 69. The
    // number in the unhandled type messages is that of the list element: 1 for a group, 2 for a
    // list, 3 for an integer and 4 for a boolean.
    const Case cases[] = {
        {"tcf { name = \"a\" instance_type = x instance_type { id = y } }",
         "t.tcf:1:18:tcf.instance_type must be a group\n", "a[s ty th g]"},
        {"tcf { name = \"a\" instance_type { icon_tag = \"i\" } }",
         "t.tcf:1:18:tcf.instance_type.id must be a defined identifier\n", "a[s t th g]"},
        {"tcf { name = \"a\" instance_type { id = \"x\" } }",
         "t.tcf:1:34:tcf.instance_type.id must be an identifier\n", "a[s t th g]"},
        {"tcf { name = \"a\" instance_type { id = x }\n instance_type { id = X }\n"
         " instance_type { id = x icon_tag = 1 } }",
         "t.tcf:3:18:tcf.instance_type \"x\" already defined.\n", "a[s tx,X th g]"},
        {"tcf { name = \"a\" instance_type { id = x icon_tag = i } }",
         "t.tcf:1:41:tcf.instance_type.icon_tag must be a string\n", "a[s t th g]"},
        {"tcf { name = \"a\" instance_type { id = x control_flow = nested } }",
         "t.tcf:1:41:tcf.instance_type.control_flow must be a defined identifier\n", "a[s t th g]"},
        {"tcf { name = \"a\" instance_type { id = x style = \"1\" } }",
         "t.tcf:1:18:tcf.instance_type.style must be an integer\n", "a[s t th g]"},
        // This message carries its own line feed, so an empty line follows.
        {"tcf { name = \"a\" style { name = \"s\" id = 1 } instance_type { id = x style = 2 } }",
         "t.tcf:1:69:undefined style 2 for tcf.instance_type.style.\n\n", "a[s1 t th g]"},
        {"tcf { name = \"a\" instance_type { id = x naming = \"n\" } }",
         "t.tcf:1:18:tcf.instance_type.naming must be a list\n", "a[s t th g]"},
        // An error in the naming list keeps the type, without pattern.
        {"tcf { name = \"a\" instance_type { id = x naming = (\"%1\", OCCURENCE) } }",
         "t.tcf:1:57:unknown identifier into tcf.instance_type.naming list\n", "a[s tx th g]"},
        {"tcf { name = \"a\" instance_type { id = x naming = (\"%1\", STATIC_NAME, 5) } }",
         "t.tcf:1:70:unhandled resource type (3) into tcf.instance_type.naming list\n",
         "a[s tx th g]"},
        {"tcf { name = \"a\" instance_type { id = x naming = (\"%1\", { }, rgb(0,0,0)) } }",
         "t.tcf:1:57:unhandled resource type (1) into tcf.instance_type.naming list\n",
         "a[s tx th g]"},
        {"tcf { name = \"a\" instance_type { id = x naming = (\"%1\", (D_OCCURENCE)) } }",
         "t.tcf:1:57:unhandled resource type (2) into tcf.instance_type.naming list\n",
         "a[s tx th g]"},
        {"tcf { name = \"a\" instance_type { id = x naming = (\"%1\", true) } }",
         "t.tcf:1:57:unhandled resource type (4) into tcf.instance_type.naming list\n",
         "a[s tx th g]"},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// Uses the same type names in a nested and in a flat configuration, so that an inherited control
// flow can be told from one the type sets itself.
TEST(TcfLoader, InstanceTypeValues) {
    Loaded l = loadText(
        "tcf { name = \"n\" control_flow = NESTED style { name = \"s\" id = 4 }\n"
        " instance_type { id = plain }\n"
        " instance_type { id = flat control_flow = FLAT icon_tag = \"f.png\" style = 4 }\n"
        " instance_type { id = deep control_flow = NESTED naming = (\"%1\", STATIC_NAME) } }\n"
        "tcf { name = \"f\" instance_type { id = plain } instance_type { id = deep control_flow = "
        "NESTED } }\n");
    ASSERT_EQ(l.errors, "");
    const Configuration *n = l.first();
    const InstanceType *plain = n->findInstanceType(QStringLiteral("plain"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->configuration(), n);
    EXPECT_TRUE(plain->isNested()); // inherited from the configuration
    // Remembers whether the type had a control_flow key at all, which isNested cannot show,
    // because an inherited value looks the same as a given one.
    EXPECT_FALSE(plain->controlFlowGiven());
    EXPECT_TRUE(plain->iconTag().isNull());
    EXPECT_EQ(plain->style(), nullptr);
    EXPECT_EQ(plain->naming(), nullptr);
    const InstanceType *flat = n->findInstanceType(QStringLiteral("flat"));
    // The type says FLAT inside a NESTED configuration, and its own key wins.
    EXPECT_FALSE(flat->isNested());
    EXPECT_EQ(flat->iconTag(), QStringLiteral("f.png"));
    // The type refers to the style object of its configuration, so both lookups must give the same
    // address.
    EXPECT_EQ(flat->style(), n->findStyle(4));
    ASSERT_TRUE(n->findInstanceType(QStringLiteral("deep"))->naming());
    EXPECT_EQ(n->findInstanceType(QStringLiteral("Deep")), nullptr);

    const Configuration *f = l.config->configurations()[1].get();
    // The second configuration has no control_flow key and is flat by default. A type without the
    // key follows it, while "deep" says NESTED and stays nested.
    EXPECT_FALSE(f->findInstanceType(QStringLiteral("plain"))->isNested());
    EXPECT_TRUE(f->findInstanceType(QStringLiteral("deep"))->isNested());
}

// A missing id gets the same message as one of the wrong type, but is reported at the start of the
// group and not at the key. A fault in a thread state does not stop the glyphs from being read, so
// one text can give a message for each.
TEST(TcfLoader, ThreadStatesAndGlyphs) {
    // Numbers must be unique within one kind only: the row with duplicates keeps both thread state
    // 1 and glyph 1.
    const Case cases[] = {
        {"tcf { name = \"a\" thread_state = 1 glyph = 2 }",
         "t.tcf:1:18:tcf.thread_state must be a group\nt.tcf:1:35:tcf.glyph must be a group\n",
         "a[s t th g]"},
        {"tcf { name = \"a\" thread_state { name = \"r\" } glyph { name = \"g\" } }",
         "t.tcf:1:18:tcf.thread_state.id must be an integer\n"
         "t.tcf:1:46:tcf.glyph.id must be an integer\n",
         "a[s t th g]"},
        {"tcf { name = \"a\" thread_state { id = \"1\" name = \"r\" } glyph { id = x name = \"g\" "
         "} }",
         "t.tcf:1:33:tcf.thread_state.id must be an integer\n"
         "t.tcf:1:63:tcf.glyph.id must be an integer\n",
         "a[s t th g]"},
        {"tcf { name = \"a\"\n thread_state { id = 1 name = \"r\" }\n thread_state { id = 1 name = "
         "\"s\" }\n"
         " glyph { id = 1 name = \"g\" }\n glyph { id = 1 name = \"h\" } }",
         "t.tcf:3:17:tcf.thread_state \"1\" already defined.\n"
         "t.tcf:5:10:tcf.glyph \"1\" already defined.\n",
         "a[s t th1 g1]"},
        {"tcf { name = \"a\" thread_state { id = 1 } glyph { id = 2 } }",
         "t.tcf:1:18:tcf.thread_state.name must defined.\nt.tcf:1:42:tcf.glyph.name must "
         "defined.\n",
         "a[s t th g]"},
        {"tcf { name = \"a\" thread_state { id = 1 name = r } glyph { id = 2 name = 3 } }",
         "t.tcf:1:40:tcf.thread_state.name must be a string\n"
         "t.tcf:1:66:tcf.glyph.name must be a string\n",
         "a[s t th g]"},
        {"tcf { name = \"a\" thread_state { id = 1 name = \"r\" is_active_state = TRUE } }",
         "t.tcf:1:51:tcf.thread_state.is_active_state must be a boolean\n", "a[s t th g]"},
        {"tcf { name = \"a\" glyph { id = 2 name = \"g\" icon_tag = i } }",
         "t.tcf:1:44:tcf.glyph.icon_tag must be a string\n", "a[s t th g]"},
        {"tcf { name = \"a\" glyph { id = 2 name = \"g\" type = \"CALL_FAILED\" } }",
         "t.tcf:1:44:tcf.glyph.type must be an identifier\n", "a[s t th g]"},
        // Entries are loaded in the order instance types, thread states, glyphs.
        {"tcf { name = \"a\" glyph = 1 thread_state = 2 instance_type = 3 style = 4 }",
         "t.tcf:1:63:tcf.style must be a group\n"
         "t.tcf:1:45:tcf.instance_type must be a group\n"
         "t.tcf:1:28:tcf.thread_state must be a group\n"
         "t.tcf:1:18:tcf.glyph must be a group\n",
         "a[s t th g]"},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);

    Loaded l = loadText("tcf { name = \"a\"\n"
                        " thread_state { id = 2 name = \"run\" is_active_state = true }\n"
                        " thread_state { id = -1 name = \"\" }\n"
                        " glyph { id = 0 name = \"g0\" }\n"
                        " glyph { id = 1 name = \"g1\" type = UNEXPECTED_CALL icon_tag = \"i\" }\n"
                        " glyph { id = 2 name = \"g2\" type = VERIFICATION_POINT_FAILED }\n"
                        " glyph { id = 3 name = \"g3\" type = UNEXPECTED_DATA }\n"
                        " glyph { id = 4 name = \"g4\" type = unexpected_data } }");
    // An empty name is accepted for a thread state, although a missing one is a fault, and the
    // unknown glyph type in lower case gives no message either.
    ASSERT_EQ(l.errors, "");
    const Configuration *c = l.first();
    EXPECT_EQ(c->findThreadState(2)->name(), QStringLiteral("run"));
    EXPECT_TRUE(c->findThreadState(2)->isActiveState());
    // A thread state without the is_active_state key is not active.
    EXPECT_FALSE(c->findThreadState(-1)->isActiveState());
    EXPECT_EQ(c->findThreadState(-1)->configuration(), c);
    EXPECT_EQ(c->findThreadState(0), nullptr);
    // The expected type for glyphs 0 to 4. Glyph 0 has no type key and glyph 4 an unknown
    // identifier; both get 0, so the value does not tell these cases apart.
    const int types[] = {0, 1, 2, 3, 0};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(c->findGlyphModel(i));
        EXPECT_EQ(c->findGlyphModel(i)->type(), types[i]) << i;
        EXPECT_EQ(c->findGlyphModel(i)->name(), QStringLiteral("g%1").arg(i));
    }
    EXPECT_TRUE(c->findGlyphModel(0)->iconTag().isNull());
    EXPECT_EQ(c->findGlyphModel(1)->iconTag(), QStringLiteral("i"));
    EXPECT_EQ(c->findGlyphModel(5), nullptr);
}

// The add functions report by their result whether the entry was taken. Callers that hand over a
// null pointer or a number already in use get false, and the entry added first stays in place.
TEST(TcfLoader, AddRefusesDuplicatesAndNull) {
    Configuration c(QStringLiteral("c"));
    EXPECT_FALSE(c.addStyle(nullptr));
    EXPECT_TRUE(c.addStyle(std::make_unique<Style>(QStringLiteral("a"), 1)));
    // The number alone decides: the second style has another name but the same number and is
    // refused.
    EXPECT_FALSE(c.addStyle(std::make_unique<Style>(QStringLiteral("b"), 1)));
    EXPECT_EQ(c.findStyle(1)->name(), QStringLiteral("a"));
    EXPECT_TRUE(c.addInstanceType(std::make_unique<InstanceType>(&c, QStringLiteral("t"))));
    EXPECT_FALSE(c.addInstanceType(std::make_unique<InstanceType>(&c, QStringLiteral("t"))));
    EXPECT_FALSE(c.addInstanceType(nullptr));
    EXPECT_TRUE(c.addThreadState(std::make_unique<ThreadState>(&c, 1)));
    EXPECT_FALSE(c.addThreadState(std::make_unique<ThreadState>(&c, 1)));
    EXPECT_TRUE(c.addGlyphModel(std::make_unique<GlyphModel>(&c, 1)));
    EXPECT_FALSE(c.addGlyphModel(std::make_unique<GlyphModel>(&c, 1)));
    EXPECT_FALSE(c.addGlyphModel(nullptr));
    // One entry of each kind was accepted, so 1 + 1 + 1 + 1 = 4. A refused entry that still got
    // into its list would raise the sum.
    EXPECT_EQ(c.styles().size() + c.instanceTypes().size() + c.threadStates().size() +
                  c.glyphModels().size(),
              4u);
}

// The lookups answer from indexes beside the lists; they must give what a
// walk of each list gives, first match in order, after many adds of which
// some are refused as duplicates (names include the empty and the null one);
// also with room reserved beforehand, less or more than what comes.
TEST(TcfLoader, LookupsAgreeWithWalksOfTheLists) {
    // Three rounds with the same data: no room reserved, far too little, and more than the 600
    // entries offered. Reserving may affect speed but must not affect any result.
    for (size_t reserved : {size_t(0), size_t(3), size_t(5000)}) {
        SCOPED_TRACE(reserved);
        // The fixed seed makes each round draw the same sequence. The C++ standard defines the
        // output of this generator, and the values are reduced with a plain remainder, so they do
        // not depend on the library in use either.
        std::mt19937 rng(11);
        // Gives numbers from -40 to 259. That is 300 possible values for 600 draws per list, which
        // makes duplicates certain.
        auto number = [&]() { return int32_t(rng() % 300) - 40; };
        // Names of Latin-1 beyond ASCII too (k from 100 on), and one that is not
        // Latin-1 (k = 110).
        auto nameOf = [](uint32_t k) {
            // The null and the empty string compare equal in Qt, so 0 and 1 stand for the same
            // name and the second of them to arrive is refused as an instance type.
            return k == 0     ? QString()
                   : k == 1   ? QStringLiteral("")
                   : k == 110 ? QString::fromUtf8("t\u20ac")
                   : k >= 100 ? QString::fromLatin1("caf\xe9%1").arg(k)
                              : QStringLiteral("t%1").arg(k);
        };
        // Draws from 0 to 119 only, while the check below asks up to 124, so the last five names
        // are never added and must not be found.
        auto name = [&]() { return nameOf(rng() % 120); };
        Configuration c(QStringLiteral("c"));
        if (reserved)
            c.reserve(reserved, reserved, reserved, reserved);
        TCFConfig config;
        for (int k = 0; k < 600; ++k) {
            // Reserves again when the lists are half filled, twice with a size smaller than what
            // is already held. Entries and indexes must survive this unchanged.
            if (k == 300 && reserved)
                c.reserve(reserved, 1, 0, reserved);
            // The results of the add calls are ignored here because refusals are part of the mix;
            // the checks after the loop make sure that some took place.
            c.addStyle(std::make_unique<Style>(QStringLiteral("s%1").arg(k), number()));
            c.addInstanceType(std::make_unique<InstanceType>(&c, name()));
            c.addThreadState(std::make_unique<ThreadState>(&c, number()));
            c.addGlyphModel(std::make_unique<GlyphModel>(&c, number()));
            config.append(std::make_unique<Configuration>(name()));
        }
        ASSERT_LT(c.styles().size(), 600u) << "duplicates were offered and refused";
        // Only 120 different names are drawn for 600 configurations, so many names occur several
        // times and findConfiguration has to pick the first of them.
        ASSERT_EQ(config.configurations().size(), 600u)
            << "configurations of one name are all kept";
        // The plain walk that the indexed lookups are measured against: the first element that
        // matches, in list order.
        auto firstOf = [](const auto &list, auto match) {
            for (const auto &e : list)
                if (match(*e))
                    return e.get();
            // Null written with the element's own pointer type, because both returns of the lambda
            // must have the same type. The expression inside decltype is never run, so an empty
            // list does no harm here.
            return decltype(list.front().get())(nullptr);
        };
        // Goes five numbers beyond the drawn range on both sides, from -45 to 264, so that lookups
        // without a match are covered too.
        for (int32_t n = -45; n < 265; ++n) {
            // Compares addresses, so finding a different style with the same number would fail.
            EXPECT_EQ(c.findStyle(n),
                      firstOf(c.styles(), [n](const Style &s) { return s.number() == n; }))
                << n;
            EXPECT_EQ(
                c.findThreadState(n),
                firstOf(c.threadStates(), [n](const ThreadState &t) { return t.number() == n; }))
                << n;
            EXPECT_EQ(
                c.findGlyphModel(n),
                firstOf(c.glyphModels(), [n](const GlyphModel &g) { return g.number() == n; }))
                << n;
        }
        for (uint32_t k = 0; k < 125; ++k) {
            const QString key = nameOf(k);
            InstanceType *type =
                firstOf(c.instanceTypes(), [&](const InstanceType &t) { return t.name() == key; });
            Configuration *configuration = firstOf(
                config.configurations(), [&](const Configuration &f) { return f.name() == key; });
            EXPECT_EQ(c.findInstanceType(key), type) << k;
            EXPECT_EQ(config.findConfiguration(key), configuration) << k;
            // Found alike by the Latin-1 bytes of a record line.
            const QByteArray bytes = key.toLatin1();
            // Name 110 contains the euro sign, which Latin-1 does not have. Its converted bytes no
            // longer stand for the same name, so it is left out of this comparison.
            if (k != 110) {
                // The view does not copy the text, so the byte array has to be a named variable
                // that lives through both lookups.
                EXPECT_EQ(c.findInstanceType(QLatin1StringView(bytes)), type) << k;
                EXPECT_EQ(config.findConfiguration(QLatin1StringView(bytes)), configuration) << k;
            }
        }
        // These three bytes are the euro sign in UTF-8, but read as Latin-1 they are three
        // separate characters, and no name added above consists of them.
        EXPECT_EQ(c.findInstanceType(QLatin1StringView("t\xe2\x82\xac")), nullptr)
            << "the UTF-8 bytes of a name are not its Latin-1";
    }
}

// The bundled example uses every key; it loads without a message into
// exactly what it says.
TEST(TcfLoader, DemoConfiguration) {
    // This test calls the reader directly, and the counter is shared between tests, so it has to
    // start from zero for the check below to speak of this load alone.
    errorCount = 0;
    // Has to exist before the file is read, so that messages of both the reader and the loader are
    // caught.
    StderrCapture capture;
    // The reader returns a bare pointer, and the smart pointer takes over deleting the tree.
    std::unique_ptr<ResourceNode> tree(
        ResourceNode::read(QStringLiteral(KELSPLIT_SOURCE_DIR "/examples/demo.tcf"), false));
    ASSERT_TRUE(tree);
    std::unique_ptr<TCFConfig> config = loadTCF(tree.get());
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(errorCount, 0);
    EXPECT_EQ(summary(config.get()), "demo[s1,2,3,4,5 ttask,server,sensor th1,2,3 g1,2,3,4]");
    const Configuration *c = config->findConfiguration(QStringLiteral("demo"));
    EXPECT_EQ(c->idLength(), 2);
    EXPECT_TRUE(c->isNested());
    EXPECT_EQ(c->publicName(), QStringLiteral("Demo"));
    EXPECT_FALSE(c->comment().isEmpty());
    // The three arguments all differ, so swapped places in the pattern would show: 4 is the loop,
    // 1.2 the occurrence text and 3 the count after the hash sign.
    EXPECT_EQ(c->loopDisplayName(4, QStringLiteral("1.2"), 3),
              QStringLiteral("Loop 1.2 (#3 of loop 4)"));
    const InstanceType *task = c->findInstanceType(QStringLiteral("task"));
    // The number comes first in the call but last in the text, because the naming list of the type
    // decides where each value goes.
    EXPECT_EQ(task->displayName(2, QStringLiteral("Worker")), QStringLiteral("Worker#2"));
    // Number 0 is an ordinary instance number and is printed like any other.
    EXPECT_EQ(c->findInstanceType(QStringLiteral("server"))->displayName(0, QStringLiteral("Db")),
              QStringLiteral("Db (instance 0)"));
    // The configuration is nested, so this type must set its own control flow to be flat.
    EXPECT_FALSE(c->findInstanceType(QStringLiteral("server"))->isNested());
    EXPECT_TRUE(c->findInstanceType(QStringLiteral("sensor"))->isNested());
    EXPECT_EQ(c->defaultStyle(LoopEndStyle)->number(), 5);
    EXPECT_EQ(c->findStyle(3)->arrow(), Style::HALF_ARROW);
}
