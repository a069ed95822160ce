// The reference engine's context update finds what a deletion or a removal
// takes through indexes; with `literalWalks` it walks the lists as the rules
// are stated. Both must write the same parts, byte for byte, and report the
// same, and so must the product's engine.

#include "base/console.h"
#include "reference/splitter.h"
#include "split/tdfsplit.h"
#include "tcf/resource.h"
#include "tcf/tcf.h"
#include "tdf/tdfreader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

const char *const walksTcf = R"(tcf {
    name = "w"
    id_length = 1
    control_flow = NESTED
    style { name = "a"; id = 1 }
    instance_type { id = task }
    thread_state { id = 1  name = "running" }
    thread_state { id = 2  name = "waiting" }
    glyph { id = 1  name = "failed call"  type = CALL_FAILED }
}
)";

const char *const walksTsf = "DB \"w\"\nID 1\nIN \"task\" 1 \"main\"\nIN \"task\" 2 \"peer\"\n"
                             "MS 10 \"call\"\nMS 11 \"ask\"\nMS 12 \"~destroy\"\nTX 20 \"t\"\nED\n"
                             "DB \"w\"\nID 2\nIN \"task\" 3 \"far\"\nMS 10 \"remote\"\nED\n";

struct ExitStatus {
    int status;
};
[[noreturn]] void throwOnExit(int status) {
    throw ExitStatus{status};
}

// Records in random order over a few identifiers, so that instances die
// with messages waiting in both directions, with calls, notes and glyphs,
// right after messages newer than their deletion, and again after the same
// identifier came back. Some records fail; both ways must fail alike.
std::string soup(unsigned seed, int lines) {
    std::mt19937 rng(seed);
    auto pick = [&](unsigned n) { return rng() % n; };
    std::ostringstream out;
    out << "SF 1 1\nSF 2 2\nCS 1\nTU \"us\"\n";
    unsigned long long time = 10;
    unsigned call = 1;
    for (int k = 0; k < lines; ++k) {
        const unsigned id = 1 + pick(9);
        if (pick(3) == 0)
            out << "TM " << (time += pick(40)) << "\n";
        switch (pick(20)) {
        case 0:
        case 1:
        case 2:
            out << "NI " << 1 + pick(3) << " " << id << (pick(3) == 0 ? " \"n\"" : "") << "\n";
            break;
        case 3:
        case 4:
            out << "DI " << id << (pick(2) ? " 12" : "") << "\n";
            break;
        case 5:
        case 6:
        case 7:
        case 8:
            out << "ME " << 10 + pick(3) << " " << (pick(5) == 0 ? 0 : id) << "\n";
            break;
        case 9:
        case 10:
        case 11:
            out << "MR" << (pick(3) ? " " + std::to_string(10 + pick(3)) : std::string()) << "\n";
            break;
        case 12:
            out << "MC " << call++ << " " << 10 + pick(2) << "\n";
            break;
        case 13:
            out << "ME " << 10 + pick(2) << " " << id << " " << 1 + pick(call) << "\n";
            break;
        case 14:
            out << (pick(2) ? "NO \"x\"\n" : "NO 20\n");
            break;
        case 15:
            out << "GL 1\n";
            break;
        case 16:
            out << "CI " << (pick(4) == 0 ? 0 : id) << "\n";
            break;
        case 17:
            out << "CS " << 1 + pick(2) << "\n";
            break;
        case 18:
            out << "TI " << 1 + pick(3) << " " << 1 + pick(2) << " 0\n";
            break;
        default:
            out << (pick(2) ? "SY \"s\" " + std::to_string(id) + "\n" : "AC \"a\" 0\n");
            break;
        }
    }
    return out.str();
}

void writeText(const QString &path, const std::string &text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), (qint64)text.size());
}

struct SplitResult {
    int status = 0;
    std::string errors;
    std::vector<QByteArray> parts;
};

// The reference engine with its indexes or with the walks, or the product's.
enum class Way { Indexed, Walked, Product };

SplitResult splitWith(TCFConfig *config, const TDFReader &tsf, const QString &tdf,
                  const QString &directory, uint64_t limit, Way way) {
    SplitResult result;
    QDir().mkpath(directory);
    const QByteArray prefix = QFile::encodeName(directory + "/p");
    const QByteArray input = QFile::encodeName(tdf);
    setExitHandler(&throwOnExit);
    testing::internal::CaptureStderr();
    try {
        if (way == Way::Product) {
            split::TDFSplitter splitter(config, tsf.definitionBlocks, input.constData(),
                                    prefix.constData(), limit, true, false);
            splitter.run();
        } else {
            ReferenceSplitter splitter(config, tsf.definitionBlocks, input.constData(),
                                       prefix.constData(), limit, true, false);
            splitter.literalWalks = way == Way::Walked;
            splitter.run();
        }
    } catch (const ExitStatus &e) {
        result.status = e.status;
    }
    result.errors = testing::internal::GetCapturedStderr();
    setExitHandler(nullptr);
    for (int n = 1;; ++n) {
        QFile part(QString::fromLocal8Bit(ReferenceSplitter::partFileName(prefix, n)));
        if (!part.open(QIODevice::ReadOnly))
            break;
        result.parts.push_back(part.readAll());
    }
    return result;
}

// The same status, messages and parts, byte for byte.
void expectSame(const SplitResult &a, const SplitResult &b, const char *what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a.status, b.status);
    ASSERT_EQ(a.errors, b.errors);
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (size_t n = 0; n < a.parts.size(); ++n)
        ASSERT_TRUE(a.parts[n] == b.parts[n]) << "part " << n + 1;
}

} // namespace

class SplitContextWalks : public testing::Test {
protected:
    void SetUp() override {
        // KELSPLIT_KEEP=1 leaves the traces and parts for a closer look.
        dir.setAutoRemove(qgetenv("KELSPLIT_KEEP") != "1");
        writeText(dir.filePath("w.tcf"), walksTcf);
        tree.reset(ResourceNode::readText(walksTcf, "w.tcf", false));
        ASSERT_TRUE(tree);
        config = loadTCF(tree.get());
        ASSERT_TRUE(config);
        writeText(dir.filePath("w.tsf"), walksTsf);
        tsf = std::make_unique<TDFReader>(config.get());
        ASSERT_TRUE(tsf->load(dir.filePath("w.tsf")));
        ASSERT_EQ(tsf->definitionBlocks.count(), 2);
    }

    QTemporaryDir dir;
    std::unique_ptr<ResourceNode> tree;
    std::unique_ptr<TCFConfig> config;
    std::unique_ptr<TDFReader> tsf;
};

TEST_F(SplitContextWalks, IndexesWriteTheSamePartsAsTheWalksOnRandomTraces) {

    int cutRuns = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const QString tdf = dir.filePath(QStringLiteral("t%1.tdf").arg(seed));
        writeText(tdf, soup(seed, 1500));
        // Small limits cut often, so heads are written from the context
        // that the rules left.
        const uint64_t limit = 2500 + 1000 * (seed % 4);
        const QString base = dir.filePath(QString::number(seed));
        const SplitResult indexed = splitWith(config.get(), *tsf, tdf, base + "i", limit, Way::Indexed);
        const SplitResult walked = splitWith(config.get(), *tsf, tdf, base + "w", limit, Way::Walked);
        const SplitResult product = splitWith(config.get(), *tsf, tdf, base + "p", limit, Way::Product);
        expectSame(indexed, walked, "walks");
        expectSame(indexed, product, "the product's engine");
        if (indexed.status == 0 && indexed.parts.size() >= 3)
            ++cutRuns;
    }
    // Most runs must get past their cuts, or the comparison says little.
    EXPECT_GE(cutRuns, 30);
}

// A new trace inside the file starts the context afresh; the heads of the
// parts after it hold only objects of the new trace, in reading order.
TEST_F(SplitContextWalks, IndexesWriteTheSameHeadsAcrossNewTraces) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        const QString tdf = dir.filePath(QStringLiteral("nt%1.tdf").arg(seed));
        writeText(tdf, soup(seed, 700) + "NT\n" + soup(seed + 100, 700) + "NT \"again\"\n" +
                           soup(seed + 200, 700));
        const QString base = dir.filePath(QStringLiteral("nt%1").arg(seed));
        const SplitResult indexed = splitWith(config.get(), *tsf, tdf, base + "i", 2500, Way::Indexed);
        const SplitResult walked = splitWith(config.get(), *tsf, tdf, base + "w", 2500, Way::Walked);
        const SplitResult product = splitWith(config.get(), *tsf, tdf, base + "p", 2500, Way::Product);
        ASSERT_GE(indexed.parts.size(), 4u);
        expectSame(indexed, walked, "walks");
        expectSame(indexed, product, "the product's engine");
    }
}

// The tenth object fills the queue; the flush that makes room for the
// eleventh, a return, runs the deletion queued before it, which takes that
// return along with the message that created the deleted instance. The
// return must not be queued after it was released (a use after free that
// AddressSanitizer reports, or an internal error on a garbage type).
TEST_F(SplitContextWalks, AnObjectRemovedByTheFlushBeforeItIsQueuedIsNotUpdated) {
    std::string trace = "SF 1 1\nCS 1\nNI 1 1\nME 10 5\nDI 5\n";
    for (int k = 0; k < 7; ++k)
        trace += "AC \"a\" 0\n";
    trace += "MR 10\n";
    for (int k = 0; k < 100; ++k)
        trace += "AC \"padding padding\" 0\n";
    const QString tdf = dir.filePath("queue.tdf");
    writeText(tdf, trace);
    for (Way way : {Way::Indexed, Way::Walked, Way::Product}) {
        SCOPED_TRACE((int)way);
        const SplitResult r = splitWith(config.get(), *tsf, tdf,
                                    dir.filePath(QStringLiteral("q%1").arg((int)way)), 1024, way);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
        ASSERT_GE(r.parts.size(), 2u);
        // The deleted instance and its messages are gone from the next head.
        EXPECT_EQ(r.parts[1].indexOf("ME 10 5"), -1) << r.parts[1].left(300).constData();
    }
}

// SA walks the array of live instances, not instanceList: both must hold
// the same instances in the same order, with every slot pointing back at
// its entry, after any mix of declarations, deletions (taken out by the
// flushes and cuts) and new traces. Random traces of a few dozen
// identifiers, stopped at many lengths, so that gaps and squeezes fall
// everywhere.
TEST_F(SplitContextWalks, LiveInstanceArrayKeepsTheOrderOfTheInstanceList) {
    int withGaps = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](unsigned n) { return rng() % n; };
        std::string trace = "SF 1 1\nCS 1\n";
        unsigned long long time = 10;
        for (int lines = 0; lines < 2400; ++lines) {
            const unsigned id = 1 + pick(40);
            switch (pick(12)) {
            case 0:
                trace += "TM " + std::to_string(time += 1 + pick(20)) + "\n";
                break;
            case 1:
                trace += "SA \"all\"\n";
                break;
            case 2:
            case 3:
            case 4:
                trace += "DI " + std::to_string(id) + "\n";
                break;
            case 5:
                if (pick(20) == 0) {
                    trace += "NT\nSF 1 1\nCS 1\n";
                    break;
                }
                [[fallthrough]];
            default:
                trace += "NI " + std::to_string(1 + pick(3)) + " " + std::to_string(id) + "\n";
                break;
            }
            if (lines % 97 != 96)
                continue;
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", lines " << lines);
            const QString tdf = dir.filePath("live.tdf");
            writeText(tdf, trace);
            const QByteArray prefix = QFile::encodeName(dir.filePath("live"));
            setExitHandler(&throwOnExit);
            testing::internal::CaptureStderr();
            ReferenceSplitter splitter(config.get(), tsf->definitionBlocks,
                                       QFile::encodeName(tdf).constData(), prefix.constData(),
                                       1500 + 500 * (seed % 3), true, false);
            int status = 0;
            try {
                splitter.run();
            } catch (const ExitStatus &e) {
                status = e.status;
            }
            testing::internal::GetCapturedStderr();
            setExitHandler(nullptr);
            ASSERT_EQ(status, 0);
            std::vector<TDFInstance *> listed, live;
            for (TDFInstance *i : splitter.instanceList)
                listed.push_back(i);
            for (size_t k = 0; k < splitter.liveInstances.size(); ++k) {
                TDFInstance *i = splitter.liveInstances[k];
                if (i == nullptr)
                    continue;
                ASSERT_EQ(i->liveSlot, k);
                live.push_back(i);
            }
            ASSERT_EQ(live, listed);
            ASSERT_EQ(splitter.liveInstances.size() - live.size(), splitter.liveInstanceGaps);
            if (splitter.liveInstanceGaps > 0)
                ++withGaps;
        }
    }
    // The comparison says little unless many states had gaps to skip.
    EXPECT_GE(withGaps, 50);
}

// The check behind every removal names what could not be removed and from
// which list, and ends the run with status 1.
TEST_F(SplitContextWalks, AFailedRemovalIsAnInternalErrorWithStatusOne) {
    const QString tdf = dir.filePath("empty.tdf");
    writeText(tdf, "");
    ReferenceSplitter splitter(config.get(), tsf->definitionBlocks,
                               QFile::encodeName(tdf).constData(),
                               QFile::encodeName(dir.filePath("p")).constData(), 1000, true, false);
    const struct {
        ReferenceSplitter::Role role, list;
        const char *text;
    } cases[] = {
        {{"message call", "What"},
         {"message call list", "List Name"},
         "Internal Error: can't remove message call from 'message call list'\n"},
        {{"note", "What"},
         {"note list", nullptr},
         "Internal Error: can't remove note from 'note list'\n"},
    };
    for (const auto &c : cases) {
        splitter.requireRemoved(true, c.role, c.list); // done: nothing happens
        setExitHandler(&throwOnExit);
        testing::internal::CaptureStderr();
        int status = -1;
        try {
            splitter.requireRemoved(false, c.role, c.list);
        } catch (const ExitStatus &e) {
            status = e.status;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        setExitHandler(nullptr);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, c.text);
    }
}
