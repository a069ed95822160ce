// Round trip over generated traces: every part that the split engine writes,
// read back on its own by a plain reader with the same configuration and
// definitions, holds no error except the few the format itself implies, its
// head restores exactly the live instances and waiting messages that the
// previous part ended with, and every return in it pairs with the message it
// pairs with when the whole trace is read.

#include "base/console.h"
#include "split/tdfsplit.h"
#include "split/window.h"
#include "split/partindex.h"
#include "tcf/resource.h"
#include "tcf/tcf.h"
#include "tdf/tdf_db.h"
#include "tdf/tdfreader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

const char *const tcfText = R"(tcf {
    name = "c"
    id_length = 2
    control_flow = NESTED
    display_world_actor = false
    style { name = "a"; id = 1 }
    style { name = "b"; id = 2 }
    instance_type { id = task }
    thread_state { id = 1  name = "running"  is_active_state = true }
    thread_state { id = 2  name = "waiting" }
    glyph { id = 1  name = "failed call"  type = CALL_FAILED }
    glyph { id = 2  name = "unexpected data"  type = UNEXPECTED_DATA }
}
)";

// Two definition blocks, identified as 7 3 and 8 1, which the trace introduces with SF 1 7 3 and
// SF 2 8 1. The IN, MS and TX numbers appear again in the table in generateTrace(). No number
// occurs in both blocks, so a model number alone tells its block. Model 99, which the generator
// also sends, is declared in neither.
const char *const tsfText = "DB \"c\"\nID 7 3\nIN \"task\" 1 \"main\"\nIN \"task\" 2 \"worker\"\n"
                            "MS 10 \"start\"\nMS 11 \"stop\"\nMS 12 \"poll\"\nTX 20 \"hello\"\n"
                            "TX 21 \"bye\"\nED\n"
                            "DB \"c\"\nID 8 1\nIN \"task\" 5 \"other\"\nMS 30 \"ping\"\n"
                            "MS 31 \"pong\"\nTX 40 \"note\"\nED\n";

struct ExitStatus {
    int status;
};
// Installed with setExitHandler() while a splitter runs. Leaving by an exception unwinds the
// splitter and keeps the test process alive, and because the function never returns, nothing
// behind the failing exit is executed.
[[noreturn]] void throwOnExit(int status) {
    throw ExitStatus{status};
}

// The stream closes when the function returns, so the file is complete before a splitter or reader
// opens it. Binary mode keeps the line ends exactly as given.
void writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The name of part `number` of `prefix`, as the split names it.
std::string partName(const std::string &prefix, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d.tdf", number);
    return prefix + digits;
}

// Standard error of a piece of code, as text.
class StderrCapture {
public:
    // The redirection works on descriptor 2, so it catches text whichever way the code prints it.
    // stderr is flushed first so that older buffered text still goes to the old target. O_TRUNC
    // empties the file, which lets successive captures share one path.
    explicit StderrCapture(const std::string &path) : path(path) {
        std::fflush(stderr);
        saved = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    // Has to be called exactly once per capture, because only this puts the saved descriptor back,
    // and it then closes it. The flush must come before the dup2, or text still buffered by the
    // captured code would go to the real standard error and be absent from the result.
    std::string finish() {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        return readFile(path);
    }

private:
    std::string path;
    int saved;
};

// A random but well-formed trace: instances come and go, messages go to
// declared and to undeclared instances, calls are answered late, notes and
// glyphs go on instances and on messages, styles, links, times, actions and
// synchronisations, two definition blocks, new traces inside the file, and
// four threads that take turns every few records, stacks of one model on two
// of them. Returns come only for messages that are still in the context: a
// message to or from an instance leaves it with the instance's deletion,
// unless it created its receiver.
//
// Now and then the reader steps back past its first running thread and no
// thread runs. A part cannot state that once it has named a thread (its
// reader keeps the last thread written), so what is read then stays within
// that stretch: no instance is deleted, and every message sent in it is
// answered before a thread runs again.
std::string generateTrace(unsigned seed, int lines) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    struct Block {
        int sf;
        std::vector<int> statics, models, texts;
    };
    const Block blocks[2] = {{1, {1, 2}, {10, 11, 12}, {20, 21}}, {2, {5}, {30, 31}, {40}}};
    struct Pending {
        int model, block;
        unsigned sender, receiver;
        bool creating;
        bool dead;        // left the context with a deletion; still waiting for the reader
        unsigned thread;  // 0: none was running
        unsigned stretch; // the threadless stretch it was sent in
    };
    struct Call {
        unsigned id;
        int model, block;
        unsigned sender;
    };
    std::vector<unsigned> live;
    std::vector<Pending> pending;
    std::vector<Call> calls;
    unsigned nextId = 1, nextCall = 1, current = 0;
    int block = 0;
    unsigned long long time = 100;
    // The reader's threads: every running entry of the trace, the one it
    // stands at, and the thread that runs (0 for none).
    const unsigned threadIds[4] = {1, 2, 9, 3000000};
    std::vector<unsigned> running;
    size_t runningAt = 0;
    bool runningSet = false;
    unsigned thread = 0;
    // Counts the stretches in which no thread runs after one did.
    unsigned stretch = 0;
    std::ostringstream out;
    out << "SF 1 7 3\nSF 2 8 1\nCS 1\nTU \"us\"\n";
    auto here = [&]() -> const Block & { return blocks[block]; };
    auto anyLive = [&]() -> unsigned { return live.empty() ? 0 : live[pick((int)live.size())]; };
    auto text = [&]() {
        static const char *const words[] = {"a", "b\"q", "c\\d", "e f", "\xc3\xa9t\xc3\xa9"};
        return std::string("\"") + words[pick(5)] + "\"";
    };
    auto message = [&](int model, unsigned sender, const std::string &tail) {
        unsigned target = anyLive();
        bool creating = false;
        if (pick(4) == 0) {
            target = nextId++;
            live.push_back(target);
            creating = true;
        }
        out << "ME " << model << " " << target << tail << "\n";
        if (model != 99)
            pending.push_back({model, block, sender, target, creating, false, thread, stretch});
        current = target;
    };
    // The waiting message that MR with this model answers: the newest one on
    // the running thread, none when that one left the context (the split
    // would answer an older one) or was sent in an earlier threadless stretch.
    auto answered = [&](int model) -> int {
        for (int n = (int)pending.size() - 1; n >= 0; --n) {
            if (pending[n].model != model || pending[n].thread != thread)
                continue;
            if (pending[n].dead || (thread == 0 && pending[n].stretch != stretch))
                return -1;
            return n;
        }
        return -1;
    };
    auto answer = [&](int n) {
        if (pick(5) == 0)
            out << "GL 1\n";
        out << "MR " << pending[n].model << "\n";
        current = pending[n].sender;
        // Back in a sender that is gone: move on at once, as nothing is sent
        // from a deleted instance.
        if (current != 0 && std::find(live.begin(), live.end(), current) == live.end()) {
            current = anyLive();
            out << "CI " << current << "\n";
        }
        pending.erase(pending.begin() + n);
    };
    // The reader returns the newest waiting message of that model on the
    // running thread. A message that left the context with a deletion is
    // still waiting for a plain reader but not for the split, so no return
    // is written where it would be the one matched.
    auto answerOne = [&]() {
        std::vector<int> candidates;
        for (int n = (int)pending.size() - 1; n >= 0; --n)
            if (pending[n].block == block && answered(pending[n].model) == n)
                candidates.push_back(n);
        if (!candidates.empty())
            answer(candidates[pick((int)candidates.size())]);
    };
    // No thread runs after one did: the stretch it starts stays apart.
    const auto threadless = [&]() { return thread == 0 && stretch > 0; };
    auto runThread = [&](unsigned id) {
        // What the threadless stretch sent is answered first.
        if (threadless()) {
            for (int n = (int)pending.size() - 1; n >= 0; --n) {
                if (pending[n].thread != 0 || pending[n].stretch != stretch ||
                    answered(pending[n].model) != n)
                    continue;
                if (pending[n].block != block) {
                    block = pending[n].block;
                    out << "CS " << here().sf << "\n";
                }
                answer(n);
            }
        }
        out << "TI " << id << " 1 " << (pick(4) == 0 ? 1000000 + pick(3) : pick(10));
        if (pick(3) == 0)
            out << " " << text();
        out << "\n";
        running.push_back(id);
        runningAt = running.size() - 1;
        runningSet = true;
        thread = id;
    };
    // A thread stops: the reader goes back to the running entry before.
    auto stopThread = [&]() {
        out << "TI " << threadIds[pick(4)] << " 2 " << pick(10) << (pick(2) ? " \"w\"" : "")
            << "\n";
        if (!runningSet || runningAt == 0) {
            runningSet = false;
            if (thread != 0)
                ++stretch;
            thread = 0;
        } else {
            thread = running[--runningAt];
        }
    };
    for (int k = 0; k < lines; ++k) {
        if (pick(4) == 0) {
            if (pick(3) == 0)
                stopThread();
            else
                runThread(threadIds[pick(4)]);
        }
        // Stacks do not grow without end.
        if (pending.size() > 12 && pick(2) == 0)
            answerOne();
        if (pick(6) == 0)
            out << "TM " << (time += (unsigned)pick(50)) << "\n";
        if (pick(12) == 0)
            out << "ST " << 1 + pick(2) << "\n";
        if (pick(12) == 0)
            out << "LK \"doc#" << pick(9) << "\"\n";
        switch (pick(30)) {
        case 0:
        case 1:
            block = pick(2);
            out << "CS " << here().sf << "\n";
            break;
        case 2:
        case 3:
        case 4: {
            const unsigned id = nextId++;
            out << "NI " << here().statics[pick((int)here().statics.size())] << " " << id;
            if (pick(2))
                out << " " << text();
            out << "\n";
            live.push_back(id);
            current = id;
            break;
        }
        case 5:
        case 6:
            if (!live.empty() && !threadless()) {
                const int at = pick((int)live.size());
                const unsigned gone = live[at];
                out << "DI " << gone << "\n";
                live.erase(live.begin() + at);
                if (current == gone)
                    current = 0;
                for (Pending &p : pending) {
                    const bool receiverLives =
                        std::find(live.begin(), live.end(), p.receiver) != live.end();
                    if ((p.sender == gone || p.receiver == gone) && !(p.creating && receiverLives))
                        p.dead = true;
                }
            }
            break;
        case 7:
        case 8:
        case 9:
        case 10:
            if (pick(5) == 0)
                out << "NO " << text() << "\n";
            else if (pick(6) == 0)
                out << "GL " << 1 + pick(2) << " " << text() << "\n";
            message(pick(15) == 0 ? 99 : here().models[pick((int)here().models.size())], current,
                    pick(2) ? " " + text() : std::string());
            break;
        case 11:
        case 12:
        case 13:
            answerOne();
            break;
        case 14:
        case 15: {
            const int model = here().models[pick((int)here().models.size())];
            out << "MC " << nextCall << " " << model << "\n";
            calls.push_back({nextCall++, model, block, current});
            break;
        }
        case 16:
            for (size_t n = 0; n < calls.size(); ++n) {
                if (calls[n].block == block &&
                    (calls[n].sender == 0 ||
                     std::find(live.begin(), live.end(), calls[n].sender) != live.end())) {
                    message(calls[n].model, calls[n].sender,
                            " " + std::to_string(calls[n].id) + " " + text());
                    calls.erase(calls.begin() + (long)n);
                    break;
                }
            }
            break;
        case 17:
        case 18:
            current = anyLive();
            out << "CI " << current << "\n";
            break;
        case 19:
        case 20:
            current = anyLive();
            if (pick(2))
                out << "NO " << text() << "\nCI " << current << "\n";
            else
                out << "NO " << here().texts[0] << " " << text() << "\nCI " << current << "\n";
            break;
        case 21:
            current = anyLive();
            out << "GL " << 1 + pick(2) << " " << here().texts[0] << "\nCI " << current << "\n";
            break;
        case 22:
            out << "AC " << (pick(2) ? text() : std::to_string(here().texts[0])) << " " << anyLive()
                << "\n";
            break;
        case 23:
            out << "SY " << text() << " " << anyLive() << " " << anyLive() << "\n";
            break;
        case 24:
            out << "SA " << here().texts[0] << "\n";
            break;
        case 25:
            out << "TS " << 1 + pick(20) << "\n";
            break;
        case 26:
            // Now and then a new trace starts inside the file.
            if (pick(8) == 0) {
                out << "NT\nSF 1 7 3\nSF 2 8 1\nCS 1\n";
                block = 0;
                live.clear();
                pending.clear();
                calls.clear();
                current = 0;
                running.clear();
                runningSet = false;
                thread = 0;
                stretch = 0;
            }
            break;
        case 27: {
            // A stack of one model on this thread, then on another.
            const int model = here().models[0];
            for (int n = 0, depth = 2 + pick(4); n < depth; ++n)
                message(model, current, std::string());
            if (!threadless()) {
                runThread(threadIds[pick(4)]);
                for (int n = 0, depth = 2 + pick(4); n < depth; ++n)
                    message(model, current, std::string());
            }
            break;
        }
        default:
            out << "OT\n";
            break;
        }
    }
    return out.str();
}

using InstanceKey = std::tuple<unsigned, unsigned, std::string>;
using MessageKey = std::tuple<unsigned, unsigned, unsigned, std::string>;

// Both lists are sorted by contextOf(), so comparing two contexts ignores the order in which a
// reader holds its objects. They are vectors and not sets because two identical waiting messages
// must count as two.
struct Context {
    std::vector<InstanceKey> instances;
    std::vector<MessageKey> messages;
};

// A deleted end counts as 0, the same as no end at all. A creating message can outlive its sender,
// and the next part's head has no deleted instance to name, so both sides must come out equal.
unsigned aliveId(const TDFInstance *i) {
    return (i != nullptr && i->deletion == nullptr) ? i->instanceId : 0;
}

// What a reader of a part holds alive: instances without deletion and the
// messages still waiting for their return, except those that leave with a
// deleted instance when the deletion is settled.
Context contextOf(TDFReader &r) {
    // The name enters the key only if it was given explicitly; otherwise the key holds an empty
    // string, whatever ownText contains.
    Context c;
    for (TDFInstance *i : r.instanceList)
        if (i->deletion == nullptr)
            c.instances.emplace_back(i->instanceId, i->definition ? i->definition->id : 0,
                                     i->nameGiven ? i->ownText.toStdString() : std::string());
    for (TDFMessage *m : r.pendingMessages) {
        // The same rule that the generator applies with its dead flag: a deleted end takes the
        // message along, unless the message created a receiver that is still alive.
        const bool creating = m->receiver != nullptr && m->receiver->creatingMessage.get() == m &&
                              m->receiver->deletion == nullptr;
        const bool endsGone = (m->sender != nullptr && m->sender->deletion != nullptr) ||
                              (m->receiver != nullptr && m->receiver->deletion != nullptr);
        if (endsGone && !creating)
            continue;
        c.messages.emplace_back(m->definition ? m->definition->id : m->modelId, aliveId(m->sender),
                                aliveId(m->receiver), m->ownText.toStdString());
    }
    std::sort(c.instances.begin(), c.instances.end());
    std::sort(c.messages.begin(), c.messages.end());
    return c;
}

// The texts are looked for inside the line and must match the reader's wording letter for letter,
// so rewording one of these messages turns it into a reported error.
bool allowedError(const std::string &line) {
    return line.find("SA whitout instance: no synchronisation created.") != std::string::npos ||
           line.find("doesn't match any model in definition block.") != std::string::npos ||
           line.find("is destroyed at synchronisation time.") != std::string::npos;
}

bool startsWith(const std::string &text, const char *prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::vector<std::string> unexpectedErrors(const std::string &err) {
    std::vector<std::string> errors;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (!allowedError(line))
            errors.push_back(line);
    return errors;
}

// The messages of one reading by number. They are held, so that the address
// of a message the reader has let go of is never taken for a later one.
class MessageNumbers {
public:
    void set(TDFObject *o, int number) {
        if (TDFMessage *m = o != nullptr ? o->toMessage() : nullptr) {
            held.emplace_back(m);
            numbers[m] = number;
        }
    }
    int of(const TDFMessage *m) const {
        const auto it = numbers.find(m);
        return it != numbers.end() ? it->second : -1;
    }
    // The number of the message a return pairs with; -1 without a return.
    int answered(TDFObject *o) const {
        TDFMessageReturn *r = o != nullptr ? o->toMessageReturn() : nullptr;
        return r != nullptr && r->message != nullptr ? of(r->message) : -1;
    }

private:
    std::vector<TDFRef<TDFMessage>> held;
    std::unordered_map<const TDFMessage *, int> numbers;
};

// Which message each return pairs with when the whole trace is read. The
// messages are numbered in the order their ME records are read: the bodies
// of the parts write each of them once, in that order, and every return
// once, in its order.
struct WholeReading {
    std::vector<int> answered;    // per return: the number of its message
    std::vector<bool> threadless; // per message: no thread was running
    std::vector<std::string> errors;
};

WholeReading readWhole(TCFConfig *config, TDFReader &tsf, const std::string &path,
                       const std::string &errPath) {
    WholeReading whole;
    TDFReader reader(config);
    reader.shareDefinitionBlocks(tsf.definitionBlocks);
    reader.fileName = QString::fromStdString(path);
    MessageNumbers numbers;
    StderrCapture capture(errPath);
    TDFLineReader lines;
    lines.open(QString::fromStdString(path));
    qsizetype length = 0;
    while (const char *line = lines.next(length)) {
        TDFObject *o = reader.parseLine(line);
        if (o != nullptr && o->type == TDFType::Message) {
            numbers.set(o, (int)whole.threadless.size());
            whole.threadless.push_back(o->toMessage()->thread == nullptr);
        } else if (o != nullptr && o->type == TDFType::MessageReturn) {
            whole.answered.push_back(numbers.answered(o));
        }
    }
    // The generator may name an instance twice in a synchronisation; the
    // split writes it once.
    for (const std::string &e : unexpectedErrors(capture.finish()))
        if (e.find("already included into synchronisation.") == std::string::npos)
            whole.errors.push_back(e);
    return whole;
}

MessageKey keyOf(const TDFMessage *m) {
    return {m->definition ? m->definition->id : m->modelId, aliveId(m->sender),
            aliveId(m->receiver), m->ownText.toStdString()};
}

// Whether the split keeps the message at a cut: one that created a live
// instance, or one still waiting whose ends both live.
bool keptAtCut(const TDFMessage *m) {
    if (m->receiver != nullptr && m->receiver->creatingMessage.get() == m)
        return m->receiver->deletion == nullptr;
    const bool endsGone = (m->sender != nullptr && m->sender->deletion != nullptr) ||
                          (m->receiver != nullptr && m->receiver->deletion != nullptr);
    return m->messageReturn == nullptr && !endsGone;
}

// The pairing of the returns, followed from part to part: the body of each
// part goes on with the messages and returns where the previous body ended,
// its head repeats, in their order, the messages and returns that the
// previous part leaves in the context.
struct PairingCheck {
    const WholeReading *whole = nullptr;
    size_t nextMessage = 0;
    size_t nextReturn = 0;
    std::vector<std::pair<int, MessageKey>> headMessages;
    std::vector<int> headReturns; // the number of each one's message
    int returns = 0;
    int wrongReturns = 0;
    // Returns of messages sent while no thread ran, written after a TI line
    // of their part: the part's reader has them on the last thread written.
    int threadlessAfterThread = 0;
    int faults = 0;
    std::string firstFault;

    void fail(const std::string &what) {
        if (faults++ == 0)
            firstFault = what;
    }
    // What the part's reader leaves to the next head.
    void leave(TDFReader &reader, const MessageNumbers &numbers) {
        headMessages.clear();
        headReturns.clear();
        for (TDFMessage *m : reader.messages)
            if (keptAtCut(m))
                headMessages.emplace_back(numbers.of(m), keyOf(m));
        for (TDFMessageReturn *r : reader.messageReturns)
            if (r->message != nullptr && keptAtCut(r->message))
                headReturns.push_back(numbers.of(r->message));
    }
};

struct PartReading {
    Context atHead; // after the PREV. TRACES line
    Context atEnd;  // before the NEXT TRACES line
    std::vector<std::string> errors;
    bool hasHead = false;
};

// Every part but the first starts with a head; so does the first part of a
// window (`headed`).
PartReading readPart(TCFConfig *config, TDFReader &tsf, const std::string &path,
                     const std::string &errPath, int part, PairingCheck &check,
                     bool headed = false) {
    PartReading result;
    TDFReader reader(config);
    reader.shareDefinitionBlocks(tsf.definitionBlocks);
    reader.fileName = QString::fromStdString(path);
    MessageNumbers numbers;
    // Per message number: written after a TI line since the reader of the
    // part last started a trace.
    std::unordered_map<int, bool> afterThread;
    bool threadWritten = false;
    bool inHead = part > 1 || headed;
    size_t headMessage = 0, headReturn = 0;
    StderrCapture capture(errPath);
    TDFLineReader lines;
    lines.open(QString::fromStdString(path));
    qsizetype length = 0;
    int lineNumber = 0;
    while (const char *line = lines.next(length)) {
        ++lineNumber;
        const std::string text(line, (size_t)length);
        const std::string where =
            "part " + std::to_string(part) + " line " + std::to_string(lineNumber) + " " + text;
        if (startsWith(text, "NT"))
            threadWritten = false;
        else if (startsWith(text, "TI "))
            threadWritten = true;
        if (text == "SA \"NEXT TRACES\"\n") {
            result.atEnd = contextOf(reader);
            check.leave(reader, numbers);
        }
        TDFObject *o = reader.parseLine(line);
        if (startsWith(text, "ME ")) {
            int number = -1;
            if (!inHead) {
                number = (int)check.nextMessage++;
            } else if (headMessage < check.headMessages.size()) {
                number = check.headMessages[headMessage].first;
                if (o == nullptr || o->toMessage() == nullptr ||
                    keyOf(o->toMessage()) != check.headMessages[headMessage].second)
                    check.fail(where + "is not the message the previous part left");
                ++headMessage;
            } else {
                check.fail(where + "is one message more than the previous part left");
            }
            numbers.set(o, number);
            afterThread[number] = threadWritten;
        } else if (startsWith(text, "MR ")) {
            int expected = -1;
            if (!inHead) {
                if (check.nextReturn < check.whole->answered.size())
                    expected = check.whole->answered[check.nextReturn];
                ++check.nextReturn;
            } else if (headReturn < check.headReturns.size()) {
                expected = check.headReturns[headReturn++];
            }
            const int actual = numbers.answered(o);
            ++check.returns;
            if (expected >= 0 && check.whole->threadless[(size_t)expected] && afterThread[expected])
                ++check.threadlessAfterThread;
            if (expected < 0 || actual != expected) {
                ++check.wrongReturns;
                check.fail(where + "pairs with message " + std::to_string(actual) +
                           ", in the whole trace with " + std::to_string(expected));
            }
        }
        if (text == "SA \"PREV. TRACES\"\n") {
            result.atHead = contextOf(reader);
            result.hasHead = true;
            inHead = false;
            if (headMessage != check.headMessages.size() || headReturn != check.headReturns.size())
                check.fail("part " + std::to_string(part) + ": the head repeats " +
                           std::to_string(headMessage) + " messages and " +
                           std::to_string(headReturn) + " returns of " +
                           std::to_string(check.headMessages.size()) + " and " +
                           std::to_string(check.headReturns.size()));
        }
    }
    result.errors = unexpectedErrors(capture.finish());
    return result;
}

// Used in failure messages only. Instances print as number/definition and messages as
// model:sender->receiver, for example 12/1 and 10:3->4. Texts are left out, so two contexts that
// differ only in a text print alike.
std::string describe(const Context &c) {
    std::ostringstream out;
    out << "instances:";
    for (const auto &i : c.instances)
        out << " " << std::get<0>(i) << "/" << std::get<1>(i);
    out << "  messages:";
    for (const auto &m : c.messages)
        out << " " << std::get<0>(m) << ":" << std::get<1>(m) << "->" << std::get<2>(m);
    return out.str();
}

// The configuration, the definitions and a generated trace, base + "t.tdf",
// in a directory of their own, and the trace read whole.
struct Generated {
    QTemporaryDir dir;
    std::string base;
    std::unique_ptr<TCFConfig> config;
    std::unique_ptr<TDFReader> tsf;
    WholeReading whole;
};

void generate(Generated &g, unsigned seed, int lines) {
    // KELSPLIT_KEEP=1 leaves the trace and its parts for a closer look.
    g.dir.setAutoRemove(qgetenv("KELSPLIT_KEEP") != "1");
    g.base = g.dir.path().toStdString() + "/";
    std::unique_ptr<ResourceNode> tree(ResourceNode::readText(tcfText, "t.tcf", false));
    ASSERT_TRUE(tree);
    g.config = loadTCF(tree.get());
    ASSERT_TRUE(g.config);
    writeFile(g.base + "t.tsf", tsfText);
    g.tsf = std::make_unique<TDFReader>(g.config.get());
    ASSERT_TRUE(g.tsf->load(QString::fromStdString(g.base + "t.tsf")));
    ASSERT_EQ(g.tsf->definitionBlocks.count(), 2);
    writeFile(g.base + "t.tdf", generateTrace(seed, lines));
    g.whole = readWhole(g.config.get(), *g.tsf, g.base + "t.tdf", g.base + "whole.err");
    ASSERT_TRUE(g.whole.errors.empty()) << "seed " << seed << ": " << g.whole.errors.front();
}

class SplitRoundTrip : public ::testing::TestWithParam<unsigned> {};

} // namespace

TEST_P(SplitRoundTrip, EveryPartReadsBackAndContinuesThePreviousOne) {
    const unsigned seed = GetParam();
    Generated g;
    generate(g, seed, 1000);
    if (HasFatalFailure())
        return;
    const QTemporaryDir &dir = g.dir;
    const std::string &base = g.base;
    const std::unique_ptr<TCFConfig> &config = g.config;
    TDFReader &tsf = *g.tsf;
    const WholeReading &whole = g.whole;

    setExitHandler(&throwOnExit);
    int parts = 0;
    // The limit must hold the largest head; try small ones first.
    for (uint64_t limit = 400; parts == 0 && limit < 1000000; limit *= 2) {
        const std::string prefix = base + "p" + std::to_string(limit) + "_";
        StderrCapture capture(base + "split.err");
        try {
            split::TDFSplitter splitter(config.get(), tsf.definitionBlocks, (base + "t.tdf").c_str(),
                                    prefix.c_str(), limit, true, false);
            splitter.run();
        } catch (const ExitStatus &e) {
            const std::string err = capture.finish();
            ASSERT_NE(err.find("start context is bigger than size limit"), std::string::npos)
                << "status " << e.status << ": " << err;
            continue;
        }
        capture.finish();
        while (access(partName(prefix, parts + 1).c_str(), F_OK) == 0)
            ++parts;
        ASSERT_GE(parts, 3) << "limit " << limit;
        PartReading previous;
        PairingCheck pairing;
        pairing.whole = &whole;
        for (int n = 1; n <= parts; ++n) {
            const PartReading part =
                readPart(config.get(), tsf, partName(prefix, n), base + "read.err", n, pairing);
            EXPECT_TRUE(part.errors.empty()) << "part " << n << " seed " << seed << ":\n"
                                             << part.errors.front();
            EXPECT_EQ(part.hasHead, n > 1) << "part " << n;
            if (n > 1) {
                EXPECT_EQ(part.atHead.instances, previous.atEnd.instances)
                    << "part " << n << " seed " << seed << "\nhead: " << describe(part.atHead)
                    << "\nprev: " << describe(previous.atEnd);
                EXPECT_EQ(part.atHead.messages, previous.atEnd.messages)
                    << "part " << n << " seed " << seed << "\nhead: " << describe(part.atHead)
                    << "\nprev: " << describe(previous.atEnd);
            }
            previous = part;
        }
        EXPECT_EQ(pairing.faults, 0)
            << "seed " << seed << ", limit " << limit << ": " << pairing.wrongReturns << " of "
            << pairing.returns
            << " returns pair with another message; first fault: " << pairing.firstFault;
        // The bodies hold every message and every return of the trace once.
        EXPECT_EQ(pairing.nextMessage, whole.threadless.size()) << "seed " << seed;
        EXPECT_EQ(pairing.nextReturn, whole.answered.size()) << "seed " << seed;
        std::printf("seed %u, %d parts of %llu bytes: %d returns pair as in the whole trace, "
                    "%d of them of messages sent while no thread ran, written after a TI line\n",
                    seed, parts, (unsigned long long)limit, pairing.returns - pairing.wrongReturns,
                    pairing.threadlessAfterThread);
    }
    setExitHandler(nullptr);
    EXPECT_GE(parts, 3);
    if (!dir.autoRemove())
        std::printf("kept %s\n", base.c_str());
}

// The end of the range is excluded: the seeds are 1 to 40.
INSTANTIATE_TEST_SUITE_P(Seeds, SplitRoundTrip, ::testing::Range(1u, 41u));

// A part that cannot be written completely is a failure: the message names
// it, the status is 1 and nothing after it is written.
TEST(SplitWriteFailure, AFullDeviceEndsTheRunWithStatusOne) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString() + "/";
    std::unique_ptr<ResourceNode> tree(ResourceNode::readText(tcfText, "t.tcf", false));
    std::unique_ptr<TCFConfig> config = loadTCF(tree.get());
    ASSERT_TRUE(config);
    writeFile(base + "t.tsf", tsfText);
    TDFReader tsf(config.get());
    ASSERT_TRUE(tsf.load(QString::fromStdString(base + "t.tsf")));
    writeFile(base + "t.tdf", "SF 1 7 3\nNI 1 1\nAC \"" + std::string(300, 'x') + "\" 1\nNI 2 2\n");
    for (const char *cutOrEnd : {"cut", "end"}) {
        const std::string prefix = base + cutOrEnd + "_";
        ASSERT_EQ(symlink("/dev/full", (prefix + "0001.tdf").c_str()), 0);
        setExitHandler(&throwOnExit);
        StderrCapture capture(base + "err");
        int status = -1;
        try {
            split::TDFSplitter splitter(config.get(), tsf.definitionBlocks, (base + "t.tdf").c_str(),
                                    prefix.c_str(), std::string(cutOrEnd) == "cut" ? 100 : 100000,
                                    true, false);
            splitter.run();
        } catch (const ExitStatus &e) {
            status = e.status;
        }
        const std::string err = capture.finish();
        setExitHandler(nullptr);
        EXPECT_EQ(status, 1) << cutOrEnd;
        EXPECT_EQ(err, "Error: can't write file \"" + prefix + "0001.tdf\".\n");
        EXPECT_NE(access((prefix + "0002.tdf").c_str(), F_OK), 0) << cutOrEnd;
    }
}

// Part numbers have four digits at least, and more once they need them.
TEST(SplitPartNames, NumbersGrowBeyondFourDigits) {
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString() + "/";
    std::unique_ptr<ResourceNode> tree(ResourceNode::readText(tcfText, "t.tcf", false));
    std::unique_ptr<TCFConfig> config = loadTCF(tree.get());
    ASSERT_TRUE(config);
    writeFile(base + "t.tsf", tsfText);
    TDFReader tsf(config.get());
    ASSERT_TRUE(tsf.load(QString::fromStdString(base + "t.tsf")));
    // Every action is longer than the limit: each fills a part of its own,
    // and the cut after the last one opens part 10002.
    std::string trace = "SF 1 7 3\n";
    for (int k = 0; k < 10001; ++k)
        trace += "AC \"" + std::string(120, 'a') + "\" 0\n";
    writeFile(base + "t.tdf", trace);
    const std::string prefix = base + "p";
    setExitHandler(&throwOnExit);
    int status = 0;
    try {
        split::TDFSplitter splitter(config.get(), tsf.definitionBlocks, (base + "t.tdf").c_str(),
                                prefix.c_str(), 100, true, false);
        splitter.run();
    } catch (const ExitStatus &e) {
        status = e.status;
    }
    setExitHandler(nullptr);
    ASSERT_EQ(status, 0);
    for (const char *name : {"0001.tdf", "9999.tdf", "10000.tdf", "10002.tdf"})
        EXPECT_EQ(access((prefix + name).c_str(), F_OK), 0) << name;
    for (const char *name : {"00001.tdf", "010000.tdf", "10003.tdf"})
        EXPECT_NE(access((prefix + name).c_str(), F_OK), 0) << name;
}

namespace {

// What a window needs to know of the whole trace, line by line (from 1):
// the time of each line as the split counts it (a TM line its own, any
// other the clock before it; none before a trace's first TM) and how many
// messages and returns the lines before it read.
struct LineFacts {
    std::vector<bool> timed{false};
    std::vector<unsigned long long> time{0};
    std::vector<size_t> messagesBefore{0}, returnsBefore{0};
    std::vector<std::string> unitAfter{""}; // the trace's time unit after the line
    unsigned long long firstTime = 0;
    size_t lines() const { return timed.size() - 1; }
};

LineFacts readLineFacts(TCFConfig *config, TDFReader &tsf, const std::string &path) {
    LineFacts facts;
    TDFReader reader(config);
    reader.shareDefinitionBlocks(tsf.definitionBlocks);
    reader.fileName = QString::fromStdString(path);
    StderrCapture capture(path + ".facts.err");
    TDFLineReader lines;
    lines.open(QString::fromStdString(path));
    qsizetype length = 0;
    size_t messages = 0, returns = 0;
    bool timeKnown = false;
    while (const char *line = lines.next(length)) {
        const bool clock = line[0] == 'T' && line[1] == 'M';
        bool timed = reader.timeSeen;
        unsigned long long time = reader.currentTime;
        facts.messagesBefore.push_back(messages);
        facts.returnsBefore.push_back(returns);
        TDFObject *o = reader.parseLine(line);
        if (clock) {
            timed = reader.timeSeen;
            time = reader.currentTime;
            if (timed && !timeKnown) {
                timeKnown = true;
                facts.firstTime = time;
            }
        }
        facts.unitAfter.push_back(reader.timeUnitText.toStdString());
        facts.timed.push_back(timed);
        facts.time.push_back(time);
        messages += o != nullptr && o->type == TDFType::Message;
        returns += o != nullptr && o->type == TDFType::MessageReturn;
    }
    capture.finish();
    return facts;
}

// The whole trace read up to the line before `start`: what the first part
// of a window that starts there must restore, and where the numbering of
// its messages and returns goes on.
struct Before {
    Context context;
    PairingCheck pairing;
};

Before readBefore(TCFConfig *config, TDFReader &tsf, const std::string &path, size_t start,
                  const WholeReading &whole) {
    Before before;
    TDFReader reader(config);
    reader.shareDefinitionBlocks(tsf.definitionBlocks);
    reader.fileName = QString::fromStdString(path);
    MessageNumbers numbers;
    StderrCapture capture(path + ".before.err");
    TDFLineReader lines;
    lines.open(QString::fromStdString(path));
    qsizetype length = 0;
    size_t lineNumber = 0;
    int messages = 0;
    size_t returns = 0;
    while (++lineNumber < start) {
        const char *line = lines.next(length);
        if (line == nullptr)
            break;
        TDFObject *o = reader.parseLine(line);
        if (o != nullptr && o->type == TDFType::Message)
            numbers.set(o, messages++);
        else if (o != nullptr && o->type == TDFType::MessageReturn)
            ++returns;
    }
    capture.finish();
    before.context = contextOf(reader);
    before.pairing.whole = &whole;
    before.pairing.nextMessage = (size_t)messages;
    before.pairing.nextReturn = returns;
    before.pairing.leave(reader, numbers);
    return before;
}

std::vector<std::vector<std::string>> readRows(const std::string &path) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        rows.push_back(fields);
    }
    return rows;
}

// Odd seeds take a window of lines, even ones a window of times: from a
// time after the first one in microseconds, to a clock value.
class SplitWindowRoundTrip : public ::testing::TestWithParam<unsigned> {};

} // namespace

TEST_P(SplitWindowRoundTrip, TheWindowOpensWithItsContextReadsBackAndItsIndexTellsEachPart) {
    const unsigned seed = GetParam();
    Generated g;
    generate(g, seed, 1500);
    if (HasFatalFailure())
        return;
    const std::string &base = g.base;
    const std::unique_ptr<TCFConfig> &config = g.config;
    TDFReader &tsf = *g.tsf;
    const WholeReading &whole = g.whole;
    const std::string trace = base + "t.tdf";
    const LineFacts facts = readLineFacts(config.get(), tsf, trace);
    const size_t n = facts.lines();

    // The window and the lines it must hold, [start, end].
    split::WindowSettings settings;
    size_t start = 0, end = 0;
    if (seed % 2 == 1) {
        start = n / 3 + seed % 17;
        end = 2 * n / 3;
        ASSERT_TRUE(split::parseLineNumber(std::to_string(start).c_str(), settings.fromLine));
        ASSERT_TRUE(split::parseLineNumber(std::to_string(end).c_str(), settings.toLine));
    } else {
        size_t a = n / 3, b = 2 * n / 3;
        while (!facts.timed[a])
            ++a;
        while (!facts.timed[b])
            ++b;
        const unsigned long long from = facts.time[a], to = facts.time[b];
        ASSERT_TRUE(split::parseTime((std::to_string(from - facts.firstTime) + "us").c_str(),
                                      settings.from));
        ASSERT_TRUE(split::parseTime(std::to_string(to).c_str(), settings.to));
        for (start = 1; !(facts.timed[start] && facts.time[start] >= from); ++start) {
        }
        for (end = start; end < n && !(facts.timed[end + 1] && facts.time[end + 1] > to); ++end) {
        }
    }
    const Before before = readBefore(config.get(), tsf, trace, start, whole);

    setExitHandler(&throwOnExit);
    int parts = 0;
    std::string prefix, index;
    for (uint64_t limit = 400; parts == 0 && limit < 1000000; limit *= 2) {
        prefix = base + "w" + std::to_string(limit) + "_";
        index = prefix + "index.tsv";
        StderrCapture capture(base + "split.err");
        try {
            split::PartIndex partIndex(index.c_str());
            split::Window window(settings, &partIndex);
            split::TDFSplitter splitter(config.get(), tsf.definitionBlocks, trace.c_str(),
                                    prefix.c_str(), limit, true, false);
            splitter.setWindow(&window);
            splitter.run();
            partIndex.end();
            parts = (int)readRows(index).size() - 1;
        } catch (const ExitStatus &e) {
            const std::string err = capture.finish();
            ASSERT_NE(err.find("start context is bigger than size limit"), std::string::npos)
                << "status " << e.status << ": " << err;
            continue;
        }
        capture.finish();
    }
    setExitHandler(nullptr);
    ASSERT_GE(parts, 2) << "seed " << seed;

    const auto rows = readRows(index);
    ASSERT_EQ(readFile(index).rfind(split::PartIndex::header(), 0), 0u);
    PairingCheck pairing = before.pairing;
    PartReading previous;
    size_t nextLine = start;
    for (int k = 1; k <= parts; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "%04d.tdf", k);
        const std::string part = prefix + name;
        const std::vector<std::string> &row = rows[(size_t)k];
        ASSERT_EQ(row.size(), 10u);
        EXPECT_EQ(row[0], part);
        // The rows follow the lines of the window one after the other, and
        // each tells the earliest and the latest time of its lines.
        const size_t first = std::stoul(row[1]), last = std::stoul(row[2]);
        EXPECT_EQ(first, nextLine) << "part " << k;
        nextLine = last + 1;
        unsigned long long low = ~0ull, high = 0;
        for (size_t line = first; line <= last; ++line) {
            if (facts.timed[line]) {
                low = std::min(low, facts.time[line]);
                high = std::max(high, facts.time[line]);
            }
        }
        EXPECT_EQ(row[3], std::to_string(low)) << "part " << k;
        EXPECT_EQ(row[4], std::to_string(high)) << "part " << k;
        EXPECT_EQ(row[5], facts.unitAfter[last]) << "part " << k;
        EXPECT_EQ(row[6], std::to_string(readFile(part).size()));

        const PartReading reading =
            readPart(config.get(), tsf, part, base + "read.err", k, pairing, true);
        EXPECT_TRUE(reading.errors.empty()) << "part " << k << " seed " << seed << ":\n"
                                            << reading.errors.front();
        ASSERT_TRUE(reading.hasHead) << "part " << k;
        const Context &expected = k == 1 ? before.context : previous.atEnd;
        EXPECT_EQ(reading.atHead.instances, expected.instances)
            << "part " << k << " seed " << seed << "\nhead: " << describe(reading.atHead)
            << "\nexpected: " << describe(expected);
        EXPECT_EQ(reading.atHead.messages, expected.messages)
            << "part " << k << " seed " << seed << "\nhead: " << describe(reading.atHead)
            << "\nexpected: " << describe(expected);
        EXPECT_EQ(row[8], std::to_string(reading.atHead.instances.size())) << "part " << k;
        EXPECT_EQ(row[9], std::to_string(reading.atHead.messages.size())) << "part " << k;
        previous = reading;
    }
    EXPECT_EQ(nextLine, end + 1) << "seed " << seed;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(prefix) +
                               QString::asprintf("%04d.tdf", parts + 1)));
    EXPECT_EQ(pairing.faults, 0) << "seed " << seed << ": " << pairing.firstFault;
    // The bodies hold exactly the messages and returns of the window's lines.
    EXPECT_EQ(pairing.nextMessage, end < n ? facts.messagesBefore[end + 1] : whole.threadless.size())
        << "seed " << seed;
    EXPECT_EQ(pairing.nextReturn, end < n ? facts.returnsBefore[end + 1] : whole.answered.size())
        << "seed " << seed;
    if (!g.dir.autoRemove())
        std::printf("kept %s\n", base.c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, SplitWindowRoundTrip, ::testing::Range(1u, 13u));
