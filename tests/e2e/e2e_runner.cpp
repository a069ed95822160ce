// Data-driven end-to-end runner: every folder under the cases directory is one
// test that runs the built kelsplit in a fresh working directory and compares
// its exit status, standard output, standard error and the files it leaves
// behind with the golden files of the folder's expected/ directory.
// The folder format is described in README.md next to this file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Drives one program run per parameter value and turns the outcome into GoogleTest assertions. The
// test copies a case folder to a temporary directory, takes a snapshot of it, builds arguments and
// environment, and hands both to a fork/exec helper that collects the two output streams through
// pipes. A second snapshot after the run is set against the first to find created, changed and
// removed files. Depending on an environment variable, the results then either replace the golden
// files or are compared with them. The first snapshot has to come after the copy and before the
// run, or inputs would count as produced files.
extern char **environ;

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset. The result points into the environment or at
// the fallback, so callers copy it at once.
const char *envOr(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : fallback;
}

fs::path casesDir() {
    return envOr("KELSPLIT_E2E_CASES", KELSPLIT_E2E_CASES);
}
// Whether the cases run against kelsplit-reference, the program with the
// reference engine doing the split, which must give the same goldens.
bool referenceMode() {
    return std::string(envOr("KELSPLIT_E2E_REFERENCE", "")) == "1";
}
std::string productBinary() {
    return envOr("KELSPLIT_E2E_BINARY", KELSPLIT_E2E_BINARY);
}
std::string binaryPath() {
    if (referenceMode())
        return envOr("KELSPLIT_E2E_REFERENCE_BINARY", KELSPLIT_E2E_REFERENCE_BINARY);
    return productBinary();
}
std::string vornexDir() {
    return envOr("KELSPLIT_E2E_VORNEXDIR", KELSPLIT_E2E_VORNEXDIR);
}
// A product tree whose French catalogue leaves messages out on purpose.
std::string partialVornexDir() {
    return envOr("KELSPLIT_E2E_PARTIAL_VORNEXDIR", KELSPLIT_E2E_PARTIAL_VORNEXDIR);
}
bool updateMode() {
    return std::string(envOr("KELSPLIT_E2E_UPDATE", "")) == "1";
}
bool keepWorkDirs() {
    return std::string(envOr("KELSPLIT_E2E_KEEP", "")) == "1";
}
int timeoutSeconds() {
    return std::atoi(envOr("KELSPLIT_E2E_TIMEOUT", "120"));
}

// False means the file could not be opened, and `out` is then left as it was. An empty file gives
// true and an empty string.
bool readFile(const fs::path &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Makes a missing file equal to an empty one, so a case may leave out args, env, stdout or stderr.
std::string readFileOrEmpty(const fs::path &path) {
    std::string s;
    readFile(path, s);
    return s;
}

void writeFile(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

void replaceAll(std::string &s, const std::string &from, const std::string &to) {
    // An empty pattern matches at every position, so the loop below would not end.
    if (from.empty())
        return;
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not expanded again: "a" to "aa" turns "ba" into "baa" and stops.
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

// Lines of a file; a final line feed ends the last line rather than starting an empty one.
std::vector<std::string> lines(const std::string &bytes) {
    std::vector<std::string> result;
    if (bytes.empty())
        return result;
    size_t start = 0;
    // "a\n\nb" gives "a", "" and "b". For "a\n" the second round starts at 2, the size, finds
    // nothing and adds no line.
    while (start <= bytes.size()) {
        const size_t nl = bytes.find('\n', start);
        if (nl == std::string::npos) {
            if (start < bytes.size())
                result.push_back(bytes.substr(start));
            break;
        }
        result.push_back(bytes.substr(start, nl - start));
        start = nl + 1;
    }
    return result;
}

// Bytes shown readably: control and high bytes as escapes; with `breakLines`
// every escaped line feed also ends the shown line.
std::string escaped(const std::string &bytes, size_t limit = 4000, bool breakLines = true) {
    // The limit counts input bytes, not shown characters, so the text can come out several times
    // longer than the limit.
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const unsigned char c = (unsigned char)bytes[i];
        if (c == '\n') {
            out += breakLines ? "\\n\n" : "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 32 || c >= 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    if (bytes.size() > limit)
        out += "...(" + std::to_string(bytes.size()) + " bytes in all)";
    return out;
}

// The line that holds `pos`, with its line feed if it has one. `pos` may equal the size, where one
// string ended before the other.
std::string lineAt(const std::string &bytes, size_t pos) {
    // Searching from pos - 1 keeps a line feed at `pos` with the line it ends: in "ab\ncd",
    // position 2 gives "ab\n" and position 4 gives "cd". At 0 the subtraction would wrap around.
    const size_t begin = pos == 0 ? 0 : bytes.rfind('\n', pos - 1);
    const size_t from = begin == std::string::npos || pos == 0 ? 0 : begin + 1;
    size_t end = bytes.find('\n', from);
    if (end == std::string::npos)
        end = bytes.size();
    else
        ++end;
    return bytes.substr(from, end - from);
}

// A readable account of where two byte strings part.
std::string difference(const std::string &what, const std::string &expected,
                       const std::string &actual) {
    size_t pos = 0;
    while (pos < expected.size() && pos < actual.size() && expected[pos] == actual[pos])
        ++pos;
    const long line = 1 + std::count(expected.begin(), expected.begin() + (long)pos, '\n');
    std::ostringstream ss;
    ss << what << " differs at byte " << pos << " (line " << line << "):\n"
       << "  expected line: " << escaped(lineAt(expected, pos), 300, false) << "\n"
       << "  actual line:   " << escaped(lineAt(actual, pos), 300, false) << "\n"
       << "--- expected " << what << " (" << expected.size() << " bytes) ---\n"
       << escaped(expected) << "\n--- actual " << what << " (" << actual.size() << " bytes) ---\n"
       << escaped(actual) << "\n";
    return ss.str();
}

// After a normal exit `status` is set and `signal` stays 0; after a death by signal `status` stays
// -1. A non-empty `failure` means that no program was started.
struct RunResult {
    int status = -1;
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
    std::string failure; // the run itself could not be made
};

// A pseudo-terminal for the standard error of a case that asks for one: the
// program sees a terminal there. The slave is in raw mode, so that the bytes
// written come out unchanged (no carriage return added before a line feed).
// The runner keeps a descriptor of the slave open itself, so that reading the
// master never fails with what the program left unread when it ends.
bool openTerminal(int &master, int &slave, std::string &failure) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        failure = std::string("pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char *name = ptsname(master);
    slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    struct termios mode;
    if (slave < 0 || tcgetattr(slave, &mode) != 0) {
        failure = std::string("pseudo-terminal slave: ") + std::strerror(errno);
        return false;
    }
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    return true;
}

RunResult runProgram(const std::string &binary, const std::vector<std::string> &args,
                     const std::map<std::string, std::string> &env, const fs::path &workDir,
                     bool errorOnTerminal) {
    RunResult r;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) {
        r.failure = std::string("pipe: ") + std::strerror(errno);
        return r;
    }
    if (errorOnTerminal) {
        if (!openTerminal(errPipe[0], errPipe[1], r.failure))
            return r;
    } else if (pipe(errPipe) != 0) {
        r.failure = std::string("pipe: ") + std::strerror(errno);
        return r;
    }
    std::vector<std::string> envStrings;
    for (const auto &kv : env)
        envStrings.push_back(kv.first + "=" + kv.second);
    std::vector<char *> argv, envp;
    argv.push_back(const_cast<char *>(binary.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string &e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = workDir.string();

    const pid_t pid = fork();
    if (pid < 0) {
        r.failure = std::string("fork: ") + std::strerror(errno);
        return r;
    }
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execve(binary.c_str(), argv.data(), envp.data());
        const char msg[] = "e2e runner: cannot execute the program\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    close(outPipe[1]);
    // The terminal's slave stays open here (see openTerminal): its master
    // reaches no end of file, so the reading stops once the program has ended
    // and everything it wrote is read.
    if (!errorOnTerminal)
        close(errPipe[1]);
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open = 2;
    const long long limitMs = (long long)timeoutSeconds() * 1000;
    long long waitedMs = 0;
    int wstatus = 0;
    bool reaped = false;
    while (open > 0) {
        if (errorOnTerminal && !reaped) {
            const pid_t done = waitpid(pid, &wstatus, WNOHANG);
            reaped = done == pid;
        }
        // Once the program has ended, only what it left in the terminal is read.
        const int n = poll(fds, 2, reaped ? 0 : errorOnTerminal ? 50 : 1000);
        if (n == 0 && reaped)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            waitedMs += errorOnTerminal ? 50 : 1000;
            if (waitedMs >= limitMs) {
                r.timedOut = true;
                kill(pid, SIGKILL);
                break;
            }
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[65536];
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, (size_t)got);
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    if (errorOnTerminal)
        close(errPipe[1]);
    while (!reaped && waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        r.signal = WTERMSIG(wstatus);
    return r;
}

// Every regular file below `root`, by its path relative to `root`.
std::map<std::string, std::string> snapshot(const fs::path &root) {
    // Directories themselves leave no entry, so an empty directory that the run creates goes
    // unnoticed.
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        files[fs::relative(entry.path(), root).generic_string()] = readFileOrEmpty(entry.path());
    }
    return files;
}

// The environment of every run: the test's own, made locale-neutral.
std::map<std::string, std::string> defaultEnvironment() {
    std::map<std::string, std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string kv = *e;
        const size_t eq = kv.find('=');
        if (eq != std::string::npos)
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto it = env.begin(); it != env.end();)
        it = (it->first.rfind("LC_", 0) == 0 || it->first == "LANGUAGE") ? env.erase(it) : ++it;
    env["LANG"] = "C";
    env["VORNEXDIR"] = vornexDir();
    return env;
}

// ---- What the reference engine cannot be asked.

// The options of the first build, which the reference program's split acts
// upon. It parses the newer ones too (the progress line, the summary,
// -check, -strict, -clean and any later one), as kelsplit does, but does
// nothing with them.
const std::set<std::string> referenceOptions = {"-h",  "-s",  "-p",    "-studio_log",  "-v",
                                                "-vw", "-nt", "-fopt", "-remove_last", "-version"};
// Options whose next token is their argument.
const std::set<std::string> optionsWithArgument = {"-s", "-p", "-studio_log", "-fopt"};

// The options that kelsplit lists in its usage text (" -name..." lines), so
// that an option added later is known without a word here.
const std::set<std::string> &productOptions() {
    static const std::set<std::string> options = [] {
        std::set<std::string> found;
        const RunResult r = runProgram(productBinary(), {"-h"}, defaultEnvironment(),
                                       fs::temp_directory_path(), false);
        for (const std::string &line : lines(r.err)) {
            if (line.size() < 3 || line[0] != ' ' || line[1] != '-')
                continue;
            size_t end = 2;
            while (end < line.size() &&
                   (std::isalnum((unsigned char)line[end]) || line[end] == '_'))
                ++end;
            found.insert(line.substr(1, end - 1));
        }
        return found;
    }();
    return options;
}

// Cases whose command line shows nothing the reference lacks, and what it
// lacks there.
const std::map<std::string, std::string> notForTheReference = {
    {"run-stale-parts-warning", "the warning about the parts of an earlier split"},
    {"run-stale-parts-prefix-directory-remove-last",
     "the warning about the parts of an earlier split"},
};

// The tokens of an option file as the program reads them: blanks separate
// them, quotes are dropped, a backslash takes the next byte as it is.
std::vector<std::string> optionFileTokens(const std::string &bytes) {
    std::vector<std::string> tokens;
    std::string token;
    for (size_t k = 0; k < bytes.size(); ++k) {
        const char c = bytes[k];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else if (c == '\\' && k + 1 < bytes.size()) {
            token += bytes[++k];
        } else if (c != '"' && c != '\'') {
            token += c;
        }
    }
    if (!token.empty())
        tokens.push_back(token);
    return tokens;
}

// The first option among `tokens`, and among those of the option files they
// name (read from the case folder), that kelsplit has and the reference does
// not act upon; "" when there is none. Words that no version knows are left
// to the case: both programs refuse them alike.
std::string newerOption(const std::vector<std::string> &tokens, const fs::path &caseDir,
                        int depth = 0) {
    for (size_t k = 0; k < tokens.size(); ++k) {
        const std::string &t = tokens[k];
        if (referenceOptions.count(t) == 0) {
            if (productOptions().count(t) != 0)
                return t;
            continue;
        }
        if (optionsWithArgument.count(t) == 0 || k + 1 == tokens.size())
            continue;
        const std::string argument = tokens[++k];
        if (t != "-fopt" || depth >= 32)
            continue;
        std::string name = argument;
        replaceAll(name, "@WORKDIR@/", "");
        std::string bytes;
        if (readFile(caseDir / name, bytes)) {
            const std::string inner = newerOption(optionFileTokens(bytes), caseDir, depth + 1);
            if (!inner.empty())
                return inner;
        }
    }
    return std::string();
}

// Why the case cannot run against the reference program, or "".
std::string referenceExclusion(const fs::path &caseDir, const std::vector<std::string> &args) {
    if (fs::exists(caseDir / "tty"))
        return "standard error is a terminal, where kelsplit draws its progress line";
    const std::string option = newerOption(args, caseDir);
    if (!option.empty())
        return "option " + option;
    const auto listed = notForTheReference.find(caseDir.filename().string());
    return listed != notForTheReference.end() ? listed->second : std::string();
}

// All case folders, or only the one that KELSPLIT_E2E_CASE names (CTest runs
// one case per test that way).
std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    if (const char *only = std::getenv("KELSPLIT_E2E_CASE"); only != nullptr && *only != '\0') {
        // Not checked here: a name without a folder fails at the start of the test.
        names.push_back(only);
        return names;
    }
    // With the error code, a cases directory that cannot be opened yields an empty list instead of
    // an exception while tests are being registered.
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(casesDir(), ec))
        if (entry.is_directory())
            names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting keeps the order of the tests stable.
    std::sort(names.begin(), names.end());
    return names;
}

class E2E : public ::testing::TestWithParam<std::string> {};

TEST_P(E2E, Case) {
    const fs::path caseDir = casesDir() / GetParam();
    const fs::path expectedDir = caseDir / "expected";
    ASSERT_TRUE(fs::is_directory(caseDir)) << "no case folder " << caseDir.string();
    if (referenceMode()) {
        ASSERT_FALSE(updateMode()) << "goldens are written from kelsplit, not from the reference";
        ASSERT_EQ(productOptions().count("-fopt"), 1u)
            << "the options of " << productBinary() << " -h cannot be read";
        const std::string reason =
            referenceExclusion(caseDir, lines(readFileOrEmpty(caseDir / "args")));
        if (!reason.empty())
            GTEST_SKIP() << "not a case for the reference engine: " << reason;
    }

    char tmpl[] = "/tmp/kelsplit-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr) << std::strerror(errno);
    const fs::path workDir = fs::canonical(tmpl);
    struct Remover {
        fs::path dir;
        ~Remover() {
            std::error_code ec;
            if (!keepWorkDirs())
                fs::remove_all(dir, ec);
        }
    } remover{workDir};

    for (const auto &entry : fs::directory_iterator(caseDir)) {
        if (entry.path().filename() == "expected")
            continue;
        fs::copy(entry.path(), workDir / entry.path().filename(), fs::copy_options::recursive);
    }
    const std::map<std::string, std::string> before = snapshot(workDir);

    const std::string work = workDir.string();
    const std::string vornex = vornexDir();
    const std::string partial = partialVornexDir();
    auto expand = [&](std::string s) {
        replaceAll(s, "@WORKDIR@", work);
        replaceAll(s, "@VORNEXDIR@", vornex);
        replaceAll(s, "@PARTIAL_VORNEXDIR@", partial);
        return s;
    };

    std::vector<std::string> args;
    for (const std::string &a : lines(readFileOrEmpty(caseDir / "args")))
        args.push_back(expand(a));

    std::map<std::string, std::string> env = defaultEnvironment();
    for (const std::string &line : lines(readFileOrEmpty(caseDir / "env"))) {
        if (line.empty())
            continue;
        if (line[0] == '-') {
            env.erase(line.substr(1));
            continue;
        }
        const size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << "env line without '=': " << line;
        env[line.substr(0, eq)] = expand(line.substr(eq + 1));
    }

    RunResult r = runProgram(binaryPath(), args, env, workDir, fs::exists(caseDir / "tty"));
    ASSERT_TRUE(r.failure.empty()) << r.failure;
    ASSERT_FALSE(r.timedOut) << "kelsplit did not end within " << timeoutSeconds()
                             << " s; stderr so far:\n"
                             << escaped(r.err);
    ASSERT_EQ(r.signal, 0) << "kelsplit was killed by signal " << r.signal << " ("
                           << strsignal(r.signal) << "); stderr:\n"
                           << escaped(r.err);

    // Paths that differ from machine to machine are compared in their symbolic
    // form, and so are the parts of the output that the case masks (times).
    std::vector<std::regex> masks;
    for (const std::string &line : lines(readFileOrEmpty(caseDir / "mask")))
        if (!line.empty())
            masks.emplace_back(line);
    for (std::string *s : {&r.out, &r.err}) {
        replaceAll(*s, work, "@WORKDIR@");
        replaceAll(*s, partial, "@PARTIAL_VORNEXDIR@");
        replaceAll(*s, vornex, "@VORNEXDIR@");
        for (const std::regex &mask : masks)
            *s = std::regex_replace(*s, mask, "#");
    }

    const std::map<std::string, std::string> after = snapshot(workDir);
    std::map<std::string, std::string> produced;
    std::vector<std::string> removed;
    for (const auto &kv : after) {
        auto old = before.find(kv.first);
        if (old == before.end() || old->second != kv.second)
            produced.insert(kv);
    }
    for (const auto &kv : before)
        if (after.find(kv.first) == after.end())
            removed.push_back(kv.first);

    if (updateMode()) {
        fs::create_directories(expectedDir);
        writeFile(expectedDir / "status", std::to_string(r.status) + "\n");
        for (auto [name, bytes] : {std::pair<const char *, std::string *>{"stdout", &r.out},
                                   std::pair<const char *, std::string *>{"stderr", &r.err}}) {
            if (bytes->empty())
                fs::remove(expectedDir / name);
            else
                writeFile(expectedDir / name, *bytes);
        }
        fs::remove_all(expectedDir / "files");
        for (const auto &kv : produced)
            writeFile(expectedDir / "files" / kv.first, kv.second);
        std::string removedList;
        for (const std::string &name : removed)
            removedList += name + "\n";
        if (removed.empty())
            fs::remove(expectedDir / "removed");
        else
            writeFile(expectedDir / "removed", removedList);
        std::cout << "[ updated  ] " << expectedDir.string() << " (status " << r.status << ", "
                  << produced.size() << " file(s), " << removed.size()
                  << " removed) -- now read every golden file\n";
        return;
    }

    std::string statusText;
    ASSERT_TRUE(readFile(expectedDir / "status", statusText))
        << "missing " << (expectedDir / "status").string()
        << " (run with KELSPLIT_E2E_UPDATE=1 to write the goldens)";
    EXPECT_EQ(r.status, std::atoi(statusText.c_str())) << "exit status; stderr was:\n"
                                                       << escaped(r.err);

    const std::string expOut = readFileOrEmpty(expectedDir / "stdout");
    const std::string expErr = readFileOrEmpty(expectedDir / "stderr");
    EXPECT_TRUE(expOut == r.out) << difference("stdout", expOut, r.out);
    EXPECT_TRUE(expErr == r.err) << difference("stderr", expErr, r.err);

    std::map<std::string, std::string> expectedFiles;
    if (fs::is_directory(expectedDir / "files"))
        expectedFiles = snapshot(expectedDir / "files");
    for (const auto &kv : expectedFiles) {
        auto got = after.find(kv.first);
        if (got == after.end()) {
            ADD_FAILURE() << "expected file " << kv.first << " was not created";
            continue;
        }
        EXPECT_TRUE(got->second == kv.second)
            << difference("file " + kv.first, kv.second, got->second);
    }
    for (const auto &kv : produced)
        if (expectedFiles.find(kv.first) == expectedFiles.end())
            ADD_FAILURE() << "unexpected file created or changed: " << kv.first << "\n"
                          << escaped(kv.second, 1000);
    const std::vector<std::string> expectedRemoved = lines(readFileOrEmpty(expectedDir / "removed"));
    for (const std::string &name : removed)
        if (std::find(expectedRemoved.begin(), expectedRemoved.end(), name) == expectedRemoved.end())
            ADD_FAILURE() << "input file removed by the run: " << name;
    for (const std::string &name : expectedRemoved)
        if (std::find(removed.begin(), removed.end(), name) == removed.end())
            ADD_FAILURE() << "input file " << name << " was not removed by the run";
}

// GoogleTest accepts only letters, digits and underscores here, so "10-split" becomes "_10_split".
// The results must differ: folders "a-b" and "a_b" would collide.
std::string testName(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = info.param;
    for (char &c : name)
        if (!std::isalnum((unsigned char)c))
            c = '_';
    if (name.empty() || std::isdigit((unsigned char)name[0]))
        name.insert(0, "_");
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Cases, E2E, ::testing::ValuesIn(caseNames()), testName);
// Without this, an empty list of cases would be reported as a failing test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(E2E);
