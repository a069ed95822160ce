#include "tcf_testing.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}
} // namespace

// The French catalogue is keyed by context, source text and comment: every
// message of the reader and the loader must be found in it exactly as it is
// looked up, so each one comes out differently from its English text.
TEST(TcfCatalogue, EveryMessageIsTranslated) {
    const char *inputs[] = {
        "",
        "a",
        "a = ",
        "= 1",
        "g { a = 1",
        "a = \"abc",
        "a = \"a\\qb\"",
        "a = 2147483648",
        "a = 0x",
        "a = rgb(1, 2, 256)",
        "a = rgb(1, 2)",
        "a = rgb(1, 2, 3",
        "a = rgb(\"x\")",
        "a = (1 2)",
        "a = @",
        "a = \"s\" = 1",
        "\"s\" = 1",
        "tcf { name = \"a\" control_flow = x }",
        "tcf { name = \"a\" style { name = \"s\" id = 1 } style { name = \"t\" id = 1 }\n"
        " default_style { world = 2 } instance_type { id = t style = 3 }\n"
        " instance_type { id = u naming = (\"%1\", X) } instance_type { id = v naming = (\"%1\", "
        "1) }\n"
        " thread_state { id = 1 } glyph { id = 1 }\n"
        " glyph { id = 2 name = \"g\" icon_tag = i type = (A) } }",
    };
    std::string nested = "a = " + std::string(300, '(');

    std::vector<std::string> english;
    for (const char *input : inputs)
        english.push_back(loadText(input).errors);
    english.push_back(loadText(nested).errors);

    int argc = 1;
    char name[] = "test_tcf";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral("kelsplit_fr"),
                                QStringLiteral(KELSPLIT_TEST_VORNEXDIR "/lib/locale")));
    QCoreApplication::installTranslator(&translator);

    std::vector<std::string> french;
    for (const char *input : inputs)
        french.push_back(loadText(input).errors);
    french.push_back(loadText(nested).errors);

    for (size_t i = 0; i < english.size(); ++i) {
        std::vector<std::string> en = lines(english[i]), fr = lines(french[i]);
        ASSERT_EQ(en.size(), fr.size()) << english[i];
        ASSERT_FALSE(en.empty()) << i;
        for (size_t k = 0; k < en.size(); ++k) {
            EXPECT_NE(en[k], fr[k]);
        }
    }
    // The configuration with one fault per loader message gave them all.
    EXPECT_EQ(lines(english[std::size(inputs) - 1]).size(), 8u) << english[std::size(inputs) - 1];

    // The kinds inside "must be" messages are translated as well.
    EXPECT_EQ(loadText("tcf { name = 1 }").errors, "t.tcf:1:7:tcf.name doit être une chaîne\n");
    Configuration c(QStringLiteral("c"));
    EXPECT_EQ(c.loopDisplayName(1, QStringLiteral("2.1"), 3), QStringLiteral("Boucle2.1:3"));
    QCoreApplication::removeTranslator(&translator);
}
