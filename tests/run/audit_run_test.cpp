#include "base/console.h"
#include "run/kelsplit.h"
#include "base/runlog.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AuditRunDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelsplit-audit-run-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// The log is opened and closed around every line: a log moved away between
// two parts gets only the lines written before, and a new file takes the rest.
TEST_F(AuditRunDir, RunLogIsOpenedAgainForEveryLine) {
    const std::string log = (dir / "run.log").string();
    const std::string moved = (dir / "old.log").string();
    appendRunLog(log.c_str(), "TDF", "out/kel0001.tdf");
    fs::rename(log, moved);
    appendRunLog(log.c_str(), "TDF", "out/kel0002.tdf");
    appendRunLog(log.c_str(), "TDF", "a b.tdf");
    EXPECT_EQ(readFile(moved), "TDF out/kel0001.tdf\n");
    EXPECT_EQ(readFile(log), "TDF out/kel0002.tdf\nTDF a b.tdf\n");

    appendRunLog(nullptr, "TDF", "x.tdf");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// Something that opens but cannot be measured: the seek fails with the C
// library's own text for the error.
TEST(AuditRunSizeProbe, UnseekableInputReportsTheSeekFailure) {
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe(fds) != 0)
                std::_Exit(9);
            const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
            fileSize(path.c_str());
        },
        ::testing::ExitedWithCode(1),
        "^Error: unable to seek at the end of file \\(Illegal seek\\)\n$");
}

// The settings a command line leaves.
std::string parse(const std::vector<std::string> &args) {
    std::vector<std::string> storage = {"kelsplit"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    KELSplitOptions o;
    o.parseCommandLine((int)argv.size(), argv.data());
    std::string tsf;
    for (const char *name : o.tsfFiles)
        tsf += std::string(tsf.empty() ? "" : ",") + name;
    return std::string(o.tcfFile) + " " + tsf + " " + o.tdfFile + " p=" + o.prefix +
           " s=" + std::to_string(o.sizeLimit) + " log=" + (o.studioLog ? o.studioLog : "-") +
           " v=" + std::to_string(o.verbose) + std::to_string(o.verboseWritten) +
           std::to_string(o.noTime);
}

TEST(AuditRunOptions, ArgumentsAreTakenWhateverTheyLookLike) {
    struct Case {
        std::vector<std::string> args;
        const char *expected;
    } cases[] = {
        // atol: blanks and one sign in front, digits up to the first other byte
        {{"-s", "+7", "a.tcf", "d.tsf", "t.tdf"}, "a.tcf d.tsf t.tdf p=kel s=7 log=- v=000"},
        {{"-s", "\t 12 3", "a.tcf", "d.tsf", "t.tdf"}, "a.tcf d.tsf t.tdf p=kel s=12 log=- v=000"},
        {{"-s", "0x10", "a.tcf", "d.tsf", "t.tdf"}, "a.tcf d.tsf t.tdf p=kel s=0 log=- v=000"},
        {{"-s", "--5", "a.tcf", "d.tsf", "t.tdf"}, "a.tcf d.tsf t.tdf p=kel s=0 log=- v=000"},
        {{"-s", "1e3", "a.tcf", "d.tsf", "t.tdf"}, "a.tcf d.tsf t.tdf p=kel s=1 log=- v=000"},
        {{"-s", "-2147483648", "a.tcf", "d.tsf", "t.tdf"},
         "a.tcf d.tsf t.tdf p=kel s=-2147483648 log=- v=000"},
        // the last "-s" wins; an option word after "-s", "-p" or "-studio_log" is its argument
        {{"-s", "5", "-s", "9", "a.tcf", "d.tsf", "t.tdf"},
         "a.tcf d.tsf t.tdf p=kel s=9 log=- v=000"},
        {{"-s", "-h", "a.tcf", "d.tsf", "t.tdf"}, "a.tcf d.tsf t.tdf p=kel s=0 log=- v=000"},
        {{"-p", "-version", "-studio_log", "-fopt", "a.tcf", "d.tsf", "t.tdf"},
         "a.tcf d.tsf t.tdf p=-version s=1000 log=-fopt v=000"},
        {{"-studio_log", "a.log", "-studio_log", "b.tdf", "a.tcf", "d.tsf", "t.tdf"},
         "a.tcf d.tsf t.tdf p=kel s=1000 log=b.tdf v=000"},
        {{"-p", "x.tcf", "-vw", "a.tcf", "d.tsf", "-nt", "t.tdf"},
         "a.tcf d.tsf t.tdf p=x.tcf s=1000 log=- v=011"},
        // five bytes are enough, whatever comes before the extension
        {{"..tcf", "-.tsf", "\x01.TSF", ". tdf.tDf"},
         "..tcf -.tsf,\x01.TSF . tdf.tDf p=kel s=1000 log=- v=000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.args), c.expected);
}

TEST(AuditRunOptions, FirstFailureEndsTheRunWithItsMessage) {
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        // the final checks, in their order
        {{"-studio_log"}, "Error: missing argument for last option"},
        {{"a.tcf", "d.tsf", "t.tdf", "-fopt"}, "Error: missing argument for last option"},
        {{"-v", "-vw", "-nt", "-remove_last"}, "Error: TCF file must be defined\\."},
        {{"t.tdf", "a.tcf"}, "Error: TSF file must be defined\\."},
        {{"d.tsf", "a.tcf"}, "Error: TDF file must be defined\\."},
        // errors of a token come at once, before anything after it is looked at
        {{"a.tcf", "b.tcf", "-h"}, "Error: TCF file already defined\\."},
        {{"a.tdf", "a.tdf"}, "Error: TDF file already defined\\."},
        {{"a.tsfx", "-h"}, "unknown file type \"a\\.tsfx\""},
        {{"tsf"}, "unknown file type \"tsf\""},
        {{"-V"}, "unknown file type \"-V\""},
        {{"-help"}, "unknown file type \"-help\""},
    };
    for (const Case &c : cases)
        EXPECT_EXIT(parse(c.args), ::testing::ExitedWithCode(1),
                    std::string("^kelsplit:") + c.message + "\n$")
            << c.message;
}

// A catalogue tree whose lib/locale is not a directory, and a variable
// that ends with a separator: the path is the plain concatenation.
TEST_F(AuditRunDir, CatalogueDirectoryMustBeADirectory) {
    fs::create_directories(dir / "lib");
    std::ofstream(dir / "lib" / "locale") << "x";
    const std::string root = dir.string() + "/";
    EXPECT_EXIT(
        {
            setenv("VORNEXDIR", root.c_str(), 1);
            catalogueDirectory();
        },
        ::testing::ExitedWithCode(1),
        "^Fatal Error: directory doesn't exist '" + dir.string() + "//lib/locale'\n$");

    fs::remove(dir / "lib" / "locale");
    fs::create_directories(dir / "lib" / "locale");
    const char *old = std::getenv("VORNEXDIR");
    const std::string saved = old ? old : "";
    setenv("VORNEXDIR", dir.string().c_str(), 1);
    const std::string found = catalogueDirectory().toStdString();
    if (old)
        setenv("VORNEXDIR", saved.c_str(), 1);
    else
        unsetenv("VORNEXDIR");
    EXPECT_EQ(found, (dir / "lib" / "locale").string());
}

// In a child: the locale `lang`, an application (which sets the locale up),
// then one message with `name` filled in, written to `out`.
[[noreturn]] void writeInLocale(const fs::path &locales, const char *lang, const char *name,
                                const std::string &out) {
    setenv("LOCPATH", locales.c_str(), 1);
    setenv("LANG", lang, 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    int argc = 1;
    char program[] = "kelsplit";
    char *argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    FILE *file = std::fopen(out.c_str(), "w");
    writeLocal8Bit(file, fillArgs(QString::fromUtf8("pr\u00e9fixe \u20ac \"%1\"\n"), name));
    std::fclose(file);
    std::_Exit(0);
}

// Messages and the names filled into them are written in the code page of
// the user's locale; the C locale keeps UTF-8 names as they are.
TEST_F(AuditRunDir, ConsoleWritesTheCodePageOfTheLocale) {
    const fs::path locales = dir / "locales";
    fs::create_directories(locales);
    const std::string make = "localedef -i fr_FR -f ISO-8859-1 '" +
                             (locales / "fr_FR.ISO-8859-1").string() + "' >/dev/null 2>&1";
    const int made = std::system(make.c_str());
    if (!fs::exists(locales / "fr_FR.ISO-8859-1" / "LC_CTYPE"))
        GTEST_SKIP() << "no ISO-8859-1 locale can be built here (localedef: " << made << ")";

    struct Case {
        const char *lang;
        const char *name;
        const char *expected;
    } cases[] = {
        {"fr_FR.ISO-8859-1", "caf\xe9.tdf",
         "pr\xe9"
         "fixe ? \"caf\xe9.tdf\"\n"},
        {"C", "caf\xc3\xa9.tdf",
         "pr\xc3\xa9"
         "fixe \xe2\x82\xac \"caf\xc3\xa9.tdf\"\n"},
    };
    for (const Case &c : cases) {
        const std::string out = (dir / "out").string();
        EXPECT_EXIT(writeInLocale(locales, c.lang, c.name, out), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(readFile(out), c.expected) << c.lang;
    }
}

} // namespace
