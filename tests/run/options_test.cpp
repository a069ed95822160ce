/*
 * Feeds option files and command lines to the tokenizer and the settings parser and compares the
 * outcome with literal expectations. Recorder sits in place of the real options class and keeps
 * raw tokens with their file and line; settings() runs the real class and folds its fields into
 * one string. Inputs that end the program run inside EXPECT_EXIT, in a child process whose status
 * and error text are matched. The fixture changes the working directory of the whole process, so
 * the relative names used by its tests depend on SetUp, and TearDown has to undo the change. The
 * conversion of the size limit is checked by itself at the end.
 */
#include "base/console.h"
#include "run/kelsplit.h"
#include "run/options.h"
#include "run/runsequence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh directory, so that option files have short,
// predictable names in the messages.
class OptionsDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelsplit-options-XXXXXX";
        // mkdtemp writes the final name over the X's, hence the writable array and the copy into
        // dir only afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        old = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        // Goes back before deleting: otherwise the process would stand in a removed directory, and
        // current_path() in the next SetUp would fail. The error_code overload keeps a failed
        // cleanup from throwing.
        fs::current_path(old);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Binary mode keeps CR and LF as given. The temporary stream closes at the end of the
    // statement, so the bytes are on file before a parser opens it.
    static void write(const std::string &name, const std::string &bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    fs::path dir, old;
};

// Records what the tokenizer hands on, with the place it names; reads
// nested files for "-fopt" like the program does.
class Recorder : public Options {
public:
    struct Token {
        std::string text;
        std::string file;
        int line;
        bool operator==(const Token &o) const {
            return text == o.text && file == o.file && line == o.line;
        }
    };
    Recorder() : Options("kelsplit") {}
    void usage() override {}
    void checkOptions() override { ++checks; }
    void parseOption(const char *token) override {
        // A small state machine: "-fopt" sets pending to 3, and the token after it is then taken
        // as a file name. The state is cleared before the nested call, because parseOptionFile
        // comes back here with the tokens of that file; with 3 still set, the first of them would
        // be opened as an option file too.
        if (pending == 3) {
            pending = 0;
            parseOptionFile(token);
            return;
        }
        if (std::strcmp(token, "-fopt") == 0) {
            pending = 3;
            return;
        }
        // optionFile is null for tokens of the command line, and a std::string cannot be built
        // from null; such tokens are recorded with an empty file name.
        tokens.push_back({token, optionFile ? optionFile : "", optionLine});
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const Token &k : tokens)
            t.push_back(k.text);
        return t;
    }
    std::vector<Token> tokens;
    int checks = 0;
};

// gtest finds this operator through the namespace of Token and uses it to print tokens readably
// when a comparison fails.
std::ostream &operator<<(std::ostream &os, const Recorder::Token &t) {
    return os << "{" << t.text << " @" << t.file << ":" << t.line << "}";
}

TEST_F(OptionsDir, OptionFileTokensFromOddBytes) {
    struct Case {
        std::string bytes;
        std::vector<std::string> tokens;
    } cases[] = {
        {"", {}},
        {"a b\tc\r\nd", {"a", "b", "c", "d"}},
        {"  \n\n\t a  \r\r", {"a"}},
        {"\"my file.tsf\"", {"my", "file.tsf"}}, // quotes do not group
        {"'a'b\"c\"", {"abc"}},                  // nor separate
        {"my\\ file.tsf", {"my file.tsf"}},
        {"a\\\\b \\\"q\\'", {"a\\b", "\"q'"}},
        {"a\\\nb", {"a\nb"}},
        {"\\ ", {" "}},
        {"abc\\", {"abc"}}, // a final backslash escapes nothing
        {"\\", {}},
        {std::string("\x01\x7f\x80\xff", 4), {std::string("\x01\x7f\x80\xff", 4)}},
    };
    for (const Case &c : cases) {
        write("t.opt", c.bytes);
        Recorder r;
        r.parseOptionFile("t.opt");
        EXPECT_EQ(r.texts(), c.tokens) << "bytes: " << c.bytes;
        // Once the outermost file is done, the parser must be back in its command line state.
        EXPECT_EQ(r.optionFile, nullptr);
        EXPECT_EQ(r.checks, 0) << "final checks run only at the end of the command line";
    }
}

TEST_F(OptionsDir, TokensNameTheirFileAndLineAcrossNesting) {
    write("outer.opt", "a\n-fopt inner.opt\n\nb c\\\nd\n");
    write("inner.opt", "x\ny");
    Recorder r;
    char prog[] = "kelsplit", fopt[] = "-fopt", name[] = "outer.opt", last[] = "z";
    char *argv[] = {prog, fopt, name, last};
    r.parseCommandLine(4, argv);
    const std::vector<Recorder::Token> expected = {
        {"a", "outer.opt", 1}, {"x", "inner.opt", 1},    {"y", "inner.opt", 2},
        {"b", "outer.opt", 4}, {"c\nd", "outer.opt", 5}, {"z", "", 0},
    };
    EXPECT_EQ(r.tokens, expected);
    EXPECT_EQ(r.checks, 1);
}

TEST_F(OptionsDir, TokenOf1023CharactersIsTheLongest) {
    // The second token is 1022 letters and an escaped blank. The backslash is not counted, which
    // makes 1023 characters.
    write("ok.opt", std::string(1023, 'a') + " " + std::string(1022, 'b') + "\\ ");
    Recorder r;
    r.parseOptionFile("ok.opt");
    ASSERT_EQ(r.tokens.size(), 2u);
    EXPECT_EQ(r.tokens[0].text.size(), 1023u);
    EXPECT_EQ(r.tokens[1].text, std::string(1022, 'b') + " ");

    for (const std::string &bytes :
         {std::string(1024, 'a'), std::string(1023, 'a') + "\\ ", std::string(1023, 'a') + "\\"}) {
        write("long.opt", "x\n" + bytes);
        if (bytes.back() == '\\') {
            // The trailing backslash adds nothing, so this one still fits.
            Recorder fits;
            fits.parseOptionFile("long.opt");
            EXPECT_EQ(fits.tokens.size(), 2u);
            continue;
        }
        EXPECT_EXIT(
            {
                Recorder tooLong;
                tooLong.parseOptionFile("long.opt");
            },
            ::testing::ExitedWithCode(1), "^kelsplit:long\\.opt:2::Error option too long\\.\n$");
    }
}

TEST_F(OptionsDir, NulByteIsRefusedWhereItStands) {
    // The lengths are given because a literal would otherwise end at its NUL. In the second input
    // the NUL follows a backslash: escaping does not let it through.
    for (const std::string &bytes :
         {std::string("a.tcf\nb\0c.tsf", 13), std::string("x\n\\\0", 4)}) {
        write("nul.opt", bytes);
        EXPECT_EXIT(
            {
                Recorder r;
                r.parseOptionFile("nul.opt");
            },
            ::testing::ExitedWithCode(1),
            "^kelsplit:nul\\.opt:2:Error: NUL byte in option file\\.\n$");
    }
}

TEST_F(OptionsDir, AtMost32OptionFilesAreOpenAtOnce) {
    // f1 names f2, ..., f31 names f32: 32 files open at once is allowed.
    for (int i = 1; i <= 33; ++i)
        write("f" + std::to_string(i) + ".opt",
              "t" + std::to_string(i) +
                  (i < 33 ? "\n-fopt f" + std::to_string(i + 1) + ".opt" : ""));
    // Replaces the f32.opt of the loop, which names f33.opt, so that the chain ends at 32 files
    // with one token each.
    write("f32.opt", "t32");
    Recorder r;
    r.parseOptionFile("f1.opt");
    EXPECT_EQ(r.tokens.size(), 32u);

    // The name of f33.opt is the last thing in f32.opt, yet f32.opt still counts as open, and the
    // error is placed there.
    write("f32.opt", "t32\n-fopt f33.opt");
    EXPECT_EXIT(
        {
            Recorder deep;
            deep.parseOptionFile("f1.opt");
        },
        ::testing::ExitedWithCode(1),
        "^kelsplit:f32\\.opt:2:Error: too many nested option files\\.\n$");
}

TEST_F(OptionsDir, MissingOptionFileIsReportedWhereItIsNamed) {
    write("outer.opt", "\n-fopt nope.opt");
    EXPECT_EXIT(
        {
            Recorder r;
            r.parseOptionFile("outer.opt");
        },
        ::testing::ExitedWithCode(1),
        "^kelsplit:outer\\.opt:2:Error:can't open option file \"nope\\.opt\"\n$");
}

// What the command line leaves in the settings, in one line.
std::string settings(const std::vector<std::string> &args) {
    std::vector<std::string> storage = {"kelsplit"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // Pointers are taken by reference and only after storage has stopped growing; a later
    // insertion could move the strings and leave argv dangling.
    for (std::string &s : storage)
        argv.push_back(s.data());
    // removeLast is a global and not a field of the options, so one case with "-remove_last" would
    // leak into the next. It is reset again after its value has gone into the string.
    removeLast = 0;
    KELSplitOptions o;
    o.parseCommandLine((int)argv.size(), argv.data());
    std::string tsf;
    for (const char *name : o.tsfFiles)
        tsf += std::string(tsf.empty() ? "" : ",") + name;
    std::string s = std::string("tcf=") + o.tcfFile + " tsf=" + tsf + " tdf=" + o.tdfFile +
                    " p=" + o.prefix + " s=" + std::to_string(o.sizeLimit) +
                    " log=" + (o.studioLog ? o.studioLog : "-") +
                    " v=" + std::to_string(o.verbose) + std::to_string(o.verboseWritten) +
                    " nt=" + std::to_string(o.noTime) + " rl=" + std::to_string(removeLast);
    removeLast = 0;
    return s;
}

TEST(KELSplitOptions, CommandLineSettings) {
    struct Case {
        std::vector<std::string> args;
        const char *expected;
    } cases[] = {
        {{"a.tcf", "b.tsf", "t.tdf"},
         "tcf=a.tcf tsf=b.tsf tdf=t.tdf p=kel s=1000 log=- v=00 nt=0 rl=0"},
        {{"t.tdf", "c.TSF", "A.TCF", "b.Tsf", "a.tsf"},
         "tcf=A.TCF tsf=c.TSF,b.Tsf,a.tsf tdf=t.tdf p=kel s=1000 log=- v=00 nt=0 rl=0"},
        {{"-p", "x", "-p", "out/y", "a.tcf", "b.tsf", "Trace.TDF", "-studio_log", "l"},
         "tcf=a.tcf tsf=b.tsf tdf=Trace.TDF p=out/y s=1000 log=l v=00 nt=0 rl=0"},
        {{"-v", "-vw", "-nt", "-remove_last", "a.tcf", "b.tsf", "a.tdf"},
         "tcf=a.tcf tsf=b.tsf tdf=a.tdf p=kel s=1000 log=- v=11 nt=1 rl=1"},
        // The argument of "-s" is taken whatever it looks like, read like atol.
        {{"-s", "12k", "a.tcf", "b.tsf", "t.tdf"},
         "tcf=a.tcf tsf=b.tsf tdf=t.tdf p=kel s=12 log=- v=00 nt=0 rl=0"},
        {{"-s", "abc", "a.tcf", "b.tsf", "t.tdf"},
         "tcf=a.tcf tsf=b.tsf tdf=t.tdf p=kel s=0 log=- v=00 nt=0 rl=0"},
        {{"-s", "-v", "a.tcf", "b.tsf", "t.tdf"},
         "tcf=a.tcf tsf=b.tsf tdf=t.tdf p=kel s=0 log=- v=00 nt=0 rl=0"},
        {{"-s", " -25x", "a.tcf", "b.tsf", "t.tdf"},
         "tcf=a.tcf tsf=b.tsf tdf=t.tdf p=kel s=-25 log=- v=00 nt=0 rl=0"},
        {{"-s", "4194304", "a.tcf", "b.tsf", "t.tdf"},
         "tcf=a.tcf tsf=b.tsf tdf=t.tdf p=kel s=4194304 log=- v=00 nt=0 rl=0"},
        {{"-s", "99999999999999999999", "a.tcf", "b.tsf", "t.tdf"},
         "tcf=a.tcf tsf=b.tsf tdf=t.tdf p=kel s=-1 log=- v=00 nt=0 rl=0"},
        {{"-p", "-h", "a.tcf", "b.tsf", "t.tdf"},
         "tcf=a.tcf tsf=b.tsf tdf=t.tdf p=-h s=1000 log=- v=00 nt=0 rl=0"},
    };
    // These lists must parse without error: they run in the test process itself, which a fatal end
    // would take down. The limit of twenty nines saturates at the largest 64-bit long, whose low
    // 32 bits are all ones, hence s=-1.
    for (const Case &c : cases)
        EXPECT_EQ(settings(c.args), c.expected);
}

TEST(KELSplitOptions, UnknownPendingStateIsAnInternalError) {
    // pending is looked at before the token, so even a good file name ends in the internal error.
    EXPECT_EXIT(
        {
            KELSplitOptions o;
            o.pending = 99;
            o.parseOption("x.tcf");
        },
        ::testing::ExitedWithCode(1),
        "^kelsplit:Internal Error: unhandled 'opt_is_' case \\(99\\)\n$");
}

// The fuzz targets drive the parser with an exit handler that does not end
// the process; the handler sees the status of every fatal end.
[[noreturn]] void recordingExit(int status) {
    // Status 1 becomes 42, which a plain exit(1) could not produce; this shows that the handler
    // ran.
    std::_Exit(status == 1 ? 42 : 43);
}

TEST(KELSplitOptions, FatalEndsGoThroughTheExitHandler) {
    EXPECT_EXIT(
        {
            setExitHandler(recordingExit);
            settings({"-x"});
        },
        ::testing::ExitedWithCode(42), "^kelsplit:unknown file type \"-x\"\n$");
}

} // namespace

// 4194304 KB is 2^32 bytes and would wrap to 0 in 32 bits; one less gives 2^32 - 1024. For -1 the
// value is first read as unsigned 32-bit and then widened, not sign-extended.
TEST(RunSequence, KilobytesBecomeA64BitByteLimit) {
    EXPECT_EQ(limitFromKilobytes(0), 0u);
    EXPECT_EQ(limitFromKilobytes(1), 1024u);
    EXPECT_EQ(limitFromKilobytes(4194303), 4294966272u);
    EXPECT_EQ(limitFromKilobytes(4194304), 4294967296u);
    // A negative limit reads as a very large one, as in the size test.
    EXPECT_EQ(limitFromKilobytes(-1), uint64_t(0xffffffffu) << 10);
}
