// The trace records of the split engine: what each line does to the trace
// context, record by record, with the messages of the full reading for every
// line that is not in the usual form.

#include "split/tdfsplit.h"

#include "base/console.h"
#include "tcf/tcf.h"
#include "tdf/tdf_db.h"
#include "tdf/tdfformat.h"

#include <QTextCodec>

#include <cstring>

#include <unordered_set>

namespace split {

namespace {

// Packs the two letters into one number, the first in the high byte: op('M', 'R') is 77 * 256 + 82
// = 19794. Both go through unsigned char so that a byte above 127 does not turn negative. Being
// constexpr, it can serve as a case label in the dispatch.
constexpr qint32 op(char a, char b) {
    return (qint32)(unsigned char)a * 256 + (unsigned char)b;
}

// The text as the reader has it: the written form without its backslashes.
std::string unescaped(TextView t) {
    // Drops a backslash and keeps the byte after it whatever that byte is, so the four bytes a\"b
    // become a"b and two backslashes become one. A backslash that is the last byte has nothing to
    // protect and is kept.
    std::string s;
    s.reserve(t.size);
    for (uint32_t k = 0; k < t.size; ++k) {
        if (t.data[k] == '\\' && k + 1 < t.size)
            ++k;
        s += t.data[k];
    }
    return s;
}

} // namespace

// ---------------------------------------------------------------------------
// Tokens

bool TDFSplitter::number(const char *&p, quint32 &value) {
    // The tokens of a line stand in order and p may already have moved past some of them, so
    // tokens that start before p are skipped first. A token exactly at p settles the answer. When
    // the next token starts after p, or none is left, the text at p is read by readNumberSlow
    // instead.
    while (nextToken != endToken) {
        const char *start = lineText + nextToken->start;
        if (start > p)
            break;
        if (start == p) {
            // On failure the token is not consumed and p does not move, so the caller can still
            // try the same place as a string.
            if (nextToken->kind != TDFLineToken::Number) {
                // A quote or the end of the line: no number, nothing said.
                value = 0;
                return false;
            }
            value = nextToken->value;
            p = lineText + nextToken->end;
            ++nextToken;
            return true;
        }
        ++nextToken;
    }
    return readNumberSlow(p, value);
}

// Reads a quoted text at p. When there is no quote there, the result is absentResult and text
// stays null, so a caller that passes true tells an absent string from an empty one by isNull().
// The view keeps the backslashes of the written form.
bool TDFSplitter::string(const char *&p, TextView &text, bool absentResult) {
    text = TextView();
    while (nextToken != endToken) {
        const char *start = lineText + nextToken->start;
        if (start > p)
            break;
        if (start == p) {
            if (nextToken->kind == TDFLineToken::String) {
                // The view points straight into the line, so it lasts only as long as the line's
                // text does. p moves to the end of the whole token, not to the end of the text
                // inside it.
                text.data = lineText + nextToken->string.text;
                text.size = nextToken->string.length;
                p = lineText + nextToken->end;
                ++nextToken;
                return true;
            }
            break;
        }
        ++nextToken;
    }
    if (*p != '"')
        return absentResult;
    // A string without a token is read by the reader into a QString, which has lost its
    // backslashes. fromQString puts them back, so that both ways give a view in the same written
    // form.
    QString read;
    if (!readString(p, read, absentResult))
        return false;
    text = fromQString(read);
    return true;
}

// Gives a null view both when no string stands at p and when the string there cannot be read. An
// empty string gives an empty view that is not null, a difference readTextOperand and recordNO
// rely on.
TextView TDFSplitter::optionalString(const char *&p) {
    TextView text;
    if (!string(p, text, true))
        return TextView();
    return text;
}

// The reverse of toQString: a backslash goes before each quote and each backslash, so a"b comes
// out as four bytes. The view points into a scratch string taken from a list that grows on demand,
// and holds only until that string is cleared for another text. A null text stays null.
TextView TDFSplitter::fromQString(const QString &text) {
    if (text.isNull())
        return TextView();
    if (scratchUsed == scratch.size())
        scratch.emplace_back();
    std::string &s = scratch[scratchUsed++];
    s.clear();
    const QByteArray utf8 = text.toUtf8();
    for (char c : utf8) {
        if (c == '"' || c == '\\')
            s += '\\';
        s += c;
    }
    // Never null, also when empty.
    return TextView{s.c_str(), (uint32_t)s.size()};
}

// Keeps null and empty apart, as fromQString does in the other direction: a null view gives a null
// QString and an empty view gives an empty one that is not null.
QString TDFSplitter::toQString(TextView text) {
    if (text.isNull())
        return QString();
    const std::string s = unescaped(text);
    QString q = QString::fromUtf8(s.data(), (qsizetype)s.size());
    if (q.isNull())
        q = QLatin1String("");
    return q;
}

// ---------------------------------------------------------------------------
// Dispatch

AnyRef TDFSplitter::parseTraceLine(const TDFLine &line, bool &keep, int32_t &instanceStatus) {
    // 0 tells the caller that the line declared no instance. Only recordNI changes it: to 1 for a
    // declaration that creates or completes an instance, to 2 for one that repeats an earlier
    // declaration.
    instanceStatus = 0;
    const char *p = line.text;
    const qint32 opcode = readOpcode(p);

    // Inside an action block only BA and EA have an effect, and other lines are counted and
    // skipped. This test comes before the one for definition mode and before the switch, so such a
    // line cannot touch the context or report an unknown opcode.
    if (inActionBlock) {
        commitProvisional();
        ++lineNumber;
        if (opcode == op('B', 'A'))
            return recordBA(p);
        if (opcode == op('E', 'A'))
            return recordEA(keep);
        return AnyRef();
    }
    // The message just read is held apart in provisional, outside the waiting chains, because the
    // next line is often its return. Any other line ends that chance, so the message is filed now,
    // before a record such as DI needs the chains to be complete.
    if (opcode != op('M', 'R'))
        commitProvisional();
    if (definitionMode)
        return definitionLine(line, keep);
    ++lineNumber;
    switch (opcode) {
    // Records handed to TDFReader change only the state of the reader and give no object to the
    // split, hence the empty handle. The same holds for CS, HS, SF, TS and TU below.
    case op('T', 'M'):
        TDFReader::recordTM(p, keep);
        return AnyRef();
    case op('M', 'E'):
        return recordME(p, keep);
    case op('M', 'R'):
        return recordMR(p, keep);
    case op('C', 'S'):
        TDFReader::recordCS(p, keep);
        return AnyRef();
    case op('C', 'I'):
        return recordCI(p, keep);
    case op('N', 'I'):
        return recordNI(p, keep, instanceStatus);
    case op('D', 'I'):
        return recordDI(p, keep);
    case op('S', 'T'):
        return recordST(p);
    case op('N', 'O'):
        return recordNO(p);
    case op('H', 'S'):
        TDFReader::recordHS(p, keep);
        return AnyRef();
    case op('M', 'C'):
        return recordMC(p, keep);
    case op('S', 'Y'):
        return recordSY(p, keep);
    case op('A', 'C'):
        return recordAC(p, keep);
    case op('L', 'K'):
        return recordLK(p);
    case op('B', 'A'):
        return recordBA(p);
    case op('T', 'I'):
        return recordTI(p);
    case op('S', 'A'):
        return recordSA(p, keep);
    case op('S', 'F'):
        TDFReader::recordSF(p, keep);
        return AnyRef();
    case op('T', 'S'):
        TDFReader::recordTS(p, keep);
        return AnyRef();
    case op('T', 'U'):
        TDFReader::recordTU(p, keep);
        return AnyRef();
    case op('D', 'A'):
        return recordDA(p, keep);
    case op('D', 'B'):
        return recordDB(p, keep);
    case op('E', 'T'):
        return recordET(keep);
    case op('G', 'A'):
        return recordGA(keep);
    case op('G', 'L'):
        return recordGL(p);
    case op('G', 'S'):
        return recordGS(keep);
    case op('L', 'E'):
        return recordLE(keep);
    case op('L', 'S'):
        return recordLS(p, keep);
    case op('N', 'T'):
        return recordNT();
    // These are accepted without effect and without an error.
    case op('O', 'T'):
    case op('U', 'S'):
    case 0:
    case '\n':
        return AnyRef();
    case op('t', 'd'):
        // A "td p" line of the tool that produced the trace.
        if (p[0] == 'p' && isSpace(p[1]))
            return AnyRef();
        break;
    default:
        break;
    }
    // Reached by an opcode that no case names, EA outside an action block among them, and by a
    // "td" line whose next word is not a lone p.
    parseError("unknown opcode or unexpected opcode");
    return AnyRef();
}

// The lines of a definition block are read by the reader's own records; the
// pending link is one field of both.
AnyRef TDFSplitter::definitionLine(const TDFLine &line, bool &keep) {
    // The reader's own parser may leave definition mode during this call, so the mode is tested
    // again just after it.
    TDFObject *object = TDFReader::parseLine(line.text, &keep, nullptr);
    if (!definitionMode) {
        // The block has ended: the link text the reader holds goes back into a handle of texts,
        // undoing what recordDB did when the block began. The QString is then emptied so that it
        // is not taken up twice.
        texts.release(pendingLink);
        pendingLink = texts.add(fromQString(pendingLinkText));
        pendingLinkText = QString();
    }
    if (object == nullptr || !keep)
        return AnyRef();
    // A block completed inside the trace: written as nothing, and the split
    // has no rule for it.
    Ref r = othersPool.create();
    // This object is not passed to appendObject, so it takes no place in the log.
    Other &o = othersPool[r];
    o.kind = Kind::DefinitionBlock;
    o.block = object->toDefinitionBlock();
    return any(Kind::DefinitionBlock, r);
}

// Hands the pending link over to the reader for the length of the definition block. The text must
// be turned into a QString before its handle is released, since the view reads from the stored
// text.
AnyRef TDFSplitter::recordDB(const char *p, bool &keep) {
    pendingLinkText = toQString(texts.view(pendingLink));
    texts.release(pendingLink);
    TDFReader::recordDB(p, keep);
    return AnyRef();
}

// ---------------------------------------------------------------------------
// Shared steps

Ref TDFSplitter::createInstance(uint32_t id) {
    Ref r = instancesPool.create();
    Instance &i = instancesPool[r];
    i.id = id;
    char buffer[32];
    i.idText.size = (uint8_t)(TDFFormat::number(buffer, id) - buffer);
    std::memcpy(i.idText.text, buffer, i.idText.size);
    return r;
}

// Moves the pending style and link to the object. The link handle changes owner and the pending
// one is set to 0, so that the same text is not released twice. An earlier link of the object
// would be overwritten without a release, so call this for a new object only.
void TDFSplitter::takeStyleAndLink(Common &c) {
    c.style = pendingStyle;
    c.link = pendingLink;
    pendingLink = 0;
    pendingStyle = nullptr;
}

// A pending note is not in the log yet, as it is appended only by the CI or ME record that
// completes it. Its texts and its slot are therefore given back without unlog. A deletion that
// already points at the note keeps a handle that no longer finds it.
void TDFSplitter::discardPendingNote() {
    if (!pendingNote)
        return;
    Note &n = notesPool[pendingNote];
    texts.release(n.text);
    texts.release(n.link);
    notesPool.destroy(pendingNote);
    pendingNote = Ref();
}

// Works as for a note: the glyph enters the log only with the CI, ME or MR that completes it, so
// there is no log entry to clear.
void TDFSplitter::discardPendingGlyph() {
    if (!pendingGlyph)
        return;
    Glyph &g = glyphsPool[pendingGlyph];
    texts.release(g.text);
    texts.release(g.link);
    glyphsPool.destroy(pendingGlyph);
    pendingGlyph = Ref();
}

// ---------------------------------------------------------------------------
// Instances and messages

AnyRef TDFSplitter::recordNI(const char *p, bool &keep, int32_t &instanceStatus) {
    // Cleared first, so that a line that cannot be read leaves the trace in no instance.
    currentInstance = Ref();
    quint32 staticId = 0;
    quint32 dynamicId = 0;
    TextView name;
    if (!number(p, staticId) || !number(p, dynamicId) || !string(p, name, true))
        return AnyRef();
    if (currentBlock == nullptr)
        return AnyRef();

    const Ref found = instanceTable.find(dynamicId);
    // Set before the static instance is looked up. When that lookup fails, the error is reported
    // but the trace has still moved to the instance with this dynamic identifier, if there is one.
    currentInstance = found;
    TDFDBInstance *staticInstance = currentBlock->findStaticInstance(staticId);
    if (staticInstance == nullptr) {
        parseError("can't retrieve static instance.");
        return AnyRef();
    }

    Ref r = found;
    bool isNew = false;
    int32_t status = 1;
    Instance *existing = instancesPool.get(found);
    // An identifier may be used again after its instance was deleted. The old instance stays as it
    // is, with its deletion, and a new one is entered in the table under the same identifier.
    if (existing == nullptr || existing->deletion) {
        r = createInstance(dynamicId);
        Instance &i = instancesPool[r];
        if (!name.isNull()) {
            i.name = texts.add(name);
            i.nameGiven = true;
        }
        i.style = pendingStyle;
        appendObject(any(Kind::Instance, r), i);
        instanceTable.insert(dynamicId, r);
        currentInstance = r;
        isNew = true;
    } else if (existing->definition == nullptr) {
        // Created by a message; the declaration completes it.
        if (!name.isNull()) {
            texts.release(existing->name);
            existing->name = texts.add(name);
            existing->nameGiven = true;
        }
        existing->style = pendingStyle;
    } else {
        // A repeated declaration replaces the definition and the link below, but leaves the name,
        // the style and the time as they were.
        status = 2;
    }
    instanceStatus = status;

    Instance &i = instancesPool[r];
    i.definition = staticInstance;
    // The instance may hold a link from an earlier declaration, which has to be released before
    // the pending one takes its place.
    texts.release(i.link);
    i.link = pendingLink;
    pendingLink = 0;
    pendingStyle = nullptr;
    if (status == 1)
        stamp(i);
    // Only a new instance is a new object of the trace. For one that was completed or declared
    // again the handle is still returned, and instanceStatus tells the caller which case it was.
    keep = isNew;
    return any(Kind::Instance, r);
}

AnyRef TDFSplitter::recordDI(const char *p, bool &keep) {
    quint32 id = 0;
    if (!number(p, id)) {
        parseError("can't read instance id.");
        return AnyRef();
    }
    quint32 modelId = 0;
    // The model is optional. Without it no return is looked for and the deletion gets a time of
    // its own.
    const bool destructorGiven = number(p, modelId);

    const Ref ir = instanceTable.find(id);
    Instance *instance = instancesPool.get(ir);
    // A deleted instance is not deleted twice.
    if (instance == nullptr || instance->deletion) {
        parseError("can't retrieve dynamic instance.");
        return AnyRef();
    }
    // The newest return of that model that ends no deletion yet.
    const Ref destructor = destructorGiven ? destructorReturnOf(modelId) : Ref();
    // The trace cannot go on inside a deleted instance, so the records that follow start from none
    // until another one is set.
    if (currentInstance == ir)
        currentInstance = Ref();

    const Ref r = deletionsPool.create();
    InstanceDelete &d = deletionsPool[r];
    d.instance = ir;
    d.instanceId = id;
    // The note stays pending: a later record may still complete it.
    d.attachedNote = pendingNote;
    if (pendingNote)
        notesPool[pendingNote].attachedTo = any(Kind::InstanceDelete, r);
    d.style = pendingStyle;
    d.link = pendingLink;
    pendingLink = 0;
    pendingStyle = nullptr;
    instance->deletion = any(Kind::InstanceDelete, r);
    // The entry stays in liveInstances and is only marked, because recordSA still compares the
    // time of the deletion with its own. removeInstance takes the entry out later.
    liveInstances[instance->liveSlot].deleted = true;
    // The return and the deletion are tied both ways. With ret.deletion set, ruleReturn leaves the
    // return for ruleDeletion to remove, and taking it out of the index keeps a later DI of the
    // same model from finding it again.
    if (destructor) {
        MessageReturn &ret = returnsPool[destructor];
        d.destructorReturn = destructor;
        ret.deletion = r;
        unindexReturn(ret, destructor.slot);
        // The deletion happens at the time of the destructor's return and uses up no time step: a
        // return at 50 gives a deletion at 50, and currentTime does not move. Without a destructor
        // the deletion is stamped like other objects.
        d.time = ret.time;
    } else {
        stamp(d);
    }
    appendObject(any(Kind::InstanceDelete, r), d);
    keep = true;
    return any(Kind::InstanceDelete, r);
}

// Deletes the instances still alive at this point of the trace with one object. Each gets this
// object as its deletion, so a later DI for one of them is refused, and the object keeps the list
// of those it ended.
AnyRef TDFSplitter::recordDA(const char *, bool &keep) {
    const Ref r = othersPool.create();
    Other &o = othersPool[r];
    o.kind = Kind::InstanceDeleteAll;
    o.style = pendingStyle;
    stamp(o);
    // Back to the previous deletion of all instances or the start of the trace.
    std::vector<Ref> alive;
    // Walks from the newest entry back. Instances older than the previous DA were dealt with by
    // that one, and those before an NT belong to another trace, so the walk can stop at either.
    // Gaps left by removed objects are skipped.
    for (size_t k = log.size(); k-- > 0;) {
        const AnyRef e = log[k];
        if (!e)
            continue;
        if (e.kind == Kind::InstanceDeleteAll || e.kind == Kind::NewTrace)
            break;
        if (e.kind == Kind::Instance) {
            Instance &i = instancesPool[e.ref];
            if (!i.deletion) {
                i.deletion = any(Kind::InstanceDeleteAll, r);
                liveInstances[i.liveSlot].deleted = true;
                alive.push_back(e.ref);
            }
        }
    }
    // The walk collected the newest first, so the list is turned round into creation order. With
    // instances 1, 2 and 3 in the log and 2 already deleted, alive holds 3, 1 and the object gets
    // 1, 3.
    o.instances.assign(alive.rbegin(), alive.rend());
    pendingStyle = nullptr;
    // This object takes a style but no link, note or glyph, so whatever is pending of these is
    // dropped and does not pass to the next object.
    texts.release(pendingLink);
    currentInstance = Ref();
    discardPendingNote();
    discardPendingGlyph();
    appendObject(any(Kind::InstanceDeleteAll, r), o);
    keep = true;
    return any(Kind::InstanceDeleteAll, r);
}

AnyRef TDFSplitter::recordCI(const char *p, bool &keep) {
    quint32 id = 0;
    // Without a number the current instance does not change, and the record only completes what is
    // pending. With 0 the trace moves to no instance.
    if (number(p, id)) {
        if (id == 0) {
            currentInstance = Ref();
        } else {
            // An unknown id leaves the trace in no instance.
            currentInstance = instanceTable.find(id);
            if (!currentInstance) {
                parseError("can't retrieve dynamic instance (CI)");
                discardPendingNote();
                discardPendingGlyph();
                return AnyRef();
            }
        }
    }
    // An empty handle stands for a note or glyph in no instance. updateContext treats that case
    // like an attachment to an instance and takes the object out of the trace once it is settled.
    const AnyRef to = currentInstance ? any(Kind::Instance, currentInstance) : AnyRef();
    if (pendingNote) {
        const Ref n = pendingNote;
        Note &note = notesPool[n];
        note.attachedTo = to;
        pendingNote = Ref();
        // The note got its time when NO was read, but it takes its place in the log only now,
        // after the objects read in between.
        appendObject(any(Kind::Note, n), note);
        keep = true;
        return any(Kind::Note, n);
    }
    // A note and a glyph are not pending together, since NO drops a pending glyph and GL drops a
    // pending note. So one object at most is completed by the record.
    if (pendingGlyph) {
        const Ref g = pendingGlyph;
        Glyph &glyph = glyphsPool[g];
        glyph.attachedTo = to;
        pendingGlyph = Ref();
        appendObject(any(Kind::Glyph, g), glyph);
        keep = true;
        return any(Kind::Glyph, g);
    }
    return AnyRef();
}

// Opens a call whose message arrives later. The message object is made now, to hold the sender,
// the model and the style, but it is marked incomplete and stays out of the log and the waiting
// chains until completeCall and recordMESlow finish it.
AnyRef TDFSplitter::recordMC(const char *p, bool &keep) {
    quint32 callId = 0;
    quint32 modelId = 0;
    quint32 senderId = 0;
    if (!number(p, callId)) {
        parseError("can't read message call identifier.");
        return AnyRef();
    }
    if (!number(p, modelId)) {
        parseError("can't read static id of message call.");
        return AnyRef();
    }
    const bool senderGiven = number(p, senderId);
    if (currentBlock == nullptr) {
        parseError("message call with out definition block.");
        return AnyRef();
    }
    // Taken by value, because the entry lives in a table of the block that a later lookup may
    // enlarge and move.
    const ModelInfo modelInfo = lookUpModel(modelId);
    TDFDBMessage *model = modelInfo.model;
    if (model == nullptr) {
        parseError("message call id (%1) doesn't match any one in current definition block.",
                   "%1 is a number", (quint64)modelId);
        return AnyRef();
    }
    // The sender is the current instance when the operand is absent or 0. Another identifier must
    // be known, or the record fails before any object is made.
    Ref sender = currentInstance;
    if (senderGiven && senderId != 0) {
        sender = instanceTable.find(senderId);
        if (!sender) {
            parseError("can't retrieve instance.");
            return AnyRef();
        }
    }

    // The message waits for the ME record that names this call; only the
    // call is registered.
    const Ref mr = messagesPool.create();
    Message &m = messagesPool[mr];
    m.sender = sender;
    m.definition = model;
    m.modelIndex = modelInfo.dense;
    m.blockIndex = modelInfo.block;
    m.modelId = modelId;
    m.readBlock = currentBlock;
    // The style goes to the message now. A pending link, note or glyph is left alone, and the ME
    // that completes the message takes what is then still pending.
    m.style = pendingStyle;
    pendingStyle = nullptr;
    m.incomplete = true;

    const Ref cr = callsPool.create();
    MessageCall &c = callsPool[cr];
    c.callId = callId;
    c.message = mr;
    m.call = cr;
    appendObject(any(Kind::MessageCall, cr), c);
    // Filed at the head of the chain for its identifier, so that completeCall meets the newest
    // call first.
    indexCall(cr, c);
    stamp(c);
    keep = true;
    return any(Kind::MessageCall, cr);
}

// The newest call with that identifier whose message waits for this model.
// Every other call with that identifier is reported; after a report the
// record fails even when a match follows.
Ref TDFSplitter::completeCall(uint32_t callId, uint32_t modelId) {
    bool reported = false;
    // Say two calls carry identifier 5, the newer for model 3 and the older for model 2. An ME for
    // call 5 and model 2 reports a mismatch on the newer, then finds the older and marks its
    // message complete, yet returns an empty handle because something was reported.
    for (uint32_t s = callChains.get(callId); s != 0; s = callsPool.slot(s).older) {
        MessageCall &call = callsPool.slot(s);
        Message *message = messagesPool.get(call.message);
        if (message == nullptr)
            continue;
        // A message that was completed before is reported and not taken again. A call whose
        // message has left the trace is passed over without a report.
        if (!message->incomplete) {
            parseError("message completion on a complete message.");
            reported = true;
        } else if (message->definition == nullptr) {
            parseError("message completion without model.");
            reported = true;
        } else if (message->definition->id == modelId) {
            message->incomplete = false;
            return reported ? Ref() : call.message;
        } else {
            parseError("message completion model doesn't match call model.");
            reported = true;
        }
    }
    if (!reported)
        parseError("message completion without message call");
    return Ref();
}

AnyRef TDFSplitter::recordME(const char *p, bool &keep) {
    // Most messages: a model and a live receiver, no call, nothing pending.
    const TDFLineToken *t = nextToken;
    // The tokens must be exactly two numbers and the end of the line, so a line with a call
    // identifier or a name goes to the slow form. So does a receiver of 0. The last condition
    // makes sure that the tokens stand where the cursor is.
    if (currentBlock != nullptr && endToken - t >= 3 && t[0].kind == TDFLineToken::Number &&
        t[1].kind == TDFLineToken::Number && t[2].kind == TDFLineToken::End &&
        t[1].value != 0 && !pendingNote && !pendingGlyph && pendingLink == 0 &&
        lineText + t[0].start == p) {
        // A reference will do because usualMessage copies the fields without looking up another
        // model, which could move the table behind it.
        const ModelInfo &modelInfo = lookUpModel(t[0].value);
        const Ref target = instanceTable.find(t[1].value);
        const Instance *receiver = instancesPool.get(target);
        // An unknown or deleted receiver means that an instance has to be created, which only the
        // slow form does.
        if (modelInfo.model != nullptr && receiver != nullptr && !receiver->deletion)
            return usualMessage(modelInfo, t[0].value, target, keep);
    }
    return recordMESlow(p, keep);
}

[[gnu::noinline]] AnyRef TDFSplitter::recordMESlow(const char *p, bool &keep) {
    if (currentBlock == nullptr) {
        parseError("no definition block while reading message");
        return AnyRef();
    }
    quint32 modelId = 0;
    quint32 targetId = 0;
    quint32 callId = 0;
    bool callGiven = false;
    TextView name;
    // The usual line: every operand read ahead. Each is read after the
    // blanks before it, so the tokens stand where the cursor would.
    const TDFLineToken *t = nextToken;
    // u stands on the first optional operand: a call identifier if it is a number, otherwise the
    // name or the end of the line. The test for a fourth token below keeps u within the tokens
    // when it steps past a call identifier.
    const TDFLineToken *u = t + 2;
    if (endToken - t >= 3 && lineText + t[0].start == p && t[0].kind == TDFLineToken::Number &&
        t[1].kind == TDFLineToken::Number &&
        (u->kind != TDFLineToken::Number || endToken - t >= 4)) {
        modelId = t[0].value;
        targetId = t[1].value;
        if (u->kind == TDFLineToken::Number) {
            callGiven = true;
            callId = u->value;
            ++u;
        }
        if (u->kind == TDFLineToken::String)
            name = TextView{lineText + u->string.text, u->string.length};
        nextToken = endToken;
    } else {
        skipSpaces(p);
        if (!number(p, modelId)) {
            parseError("can't read static id of message\n");
            return AnyRef();
        }
        skipSpaces(p);
        if (!number(p, targetId)) {
            parseError("can't read instance id of message target\n");
            return AnyRef();
        }
        skipSpaces(p);
        callGiven = number(p, callId);
        skipSpaces(p);
        if (!string(p, name, true)) {
            parseError("can't read message name");
            return AnyRef();
        }
    }
    const Ref found = targetId != 0 ? instanceTable.find(targetId) : Ref();
    const ModelInfo modelInfo = lookUpModel(modelId);
    TDFDBMessage *model = modelInfo.model;

    Ref mr;
    // A given call must be matched before anything else is done. If it is not, the record ends
    // with no instance created and the pending items untouched.
    if (callGiven) {
        mr = completeCall(callId, modelId);
        if (!mr)
            return AnyRef();
    }

    Ref target;
    bool targetCreated = false;
    if (targetId != 0) {
        const Instance *f = instancesPool.get(found);
        // A deleted instance does not receive messages. An identifier that belongs to one is
        // treated like an unknown one, and a new instance takes it over in the table.
        if (f != nullptr && !f->deletion) {
            target = found;
        } else {
            // A receiver nobody declared: a modeless instance, declared later
            // by an NI record or never.
            target = createInstance(targetId);
            Instance &t = instancesPool[target];
            // Appended before the message, so that the receiver comes ahead of it in the log.
            appendObject(any(Kind::Instance, target), t);
            instanceTable.insert(targetId, target);
            // Takes the current time without moving it on, so the instance and the message that
            // creates it share one time: with currentTime at 40 both get 40, and only the stamp of
            // the message adds the step.
            t.time = currentTime;
            targetCreated = true;
        }
    }

    // Only a message without a call is made here, with the current instance as its sender. One
    // that comes from MC keeps the sender and style it got there, and a style pending now is
    // dropped below.
    if (!mr) {
        mr = messagesPool.create();
        Message &fresh = messagesPool[mr];
        fresh.sender = currentInstance;
        fresh.style = pendingStyle;
    }
    Message &m = messagesPool[mr];
    m.receiver = target;
    texts.release(m.text);
    m.text = texts.add(name);
    appendObject(any(Kind::Message, mr), m);
    m.inObjects = true;
    keep = true;
    // This link makes the message last: through isCreatingMessage, ruleReturn keeps the message
    // and its return for as long as the instance is in the trace.
    if (targetCreated)
        instancesPool[target].creatingMessage = mr;

    m.link = pendingLink;
    pendingLink = 0;
    m.attachedNote = pendingNote;
    if (pendingNote)
        notesPool[pendingNote].attachedTo = any(Kind::Message, mr);
    m.attachedGlyph = pendingGlyph;
    if (pendingGlyph)
        glyphsPool[pendingGlyph].attachedTo = any(Kind::Message, mr);
    stamp(m);
    m.thread = currentThreadRecord;
    // Note and glyph are appended after the message, so they follow it in the log although they
    // were read before it.
    if (pendingNote)
        appendObject(any(Kind::Note, pendingNote), notesPool[pendingNote]);
    if (pendingGlyph)
        appendObject(any(Kind::Glyph, pendingGlyph), glyphsPool[pendingGlyph]);

    // From here the trace goes on inside the receiver, which becomes the sender of the next ME. It
    // becomes no instance when the target was 0.
    currentInstance = target;
    pendingStyle = nullptr;
    pendingNote = Ref();
    pendingGlyph = Ref();

    // Kept even without a model, so that the message can be written back in
    // the block it was read in.
    m.modelId = modelId;
    m.readBlock = currentBlock;
    // Without a model the message is still kept and waits, but its definition stays null: link()
    // then leaves it out of the model and block chains, and no return can answer it. A deletion
    // can still reach it through its sender or receiver.
    if (model == nullptr)
        parseError("message %1 doesn't match any model in definition block.", "%1 is a number",
                   (quint64)modelId);
    else {
        m.definition = model;
        m.modelIndex = modelInfo.dense;
        m.blockIndex = modelInfo.block;
    }
    // Comes last because the filing goes by the sender, receiver, thread, model and block set
    // above. Changing one of them afterwards would leave the message in the wrong chain.
    addWaiting(mr, m);
    return any(Kind::Message, mr);
}

// The return of the message just read: every step of the full record, as
// it comes out for that line.
AnyRef TDFSplitter::usualReturn(Message &m, bool &keep) {
    // The message was never filed in the chains, so clearing waiting and provisional is all it
    // takes to stop it from waiting. removeWaiting is not needed here.
    const Ref mr = provisional;
    m.waiting = false;
    provisional = Ref();
    const Ref rr = returnsPool.create();
    MessageReturn &ret = returnsPool.slot(rr.slot);
    ret.message = mr;
    // The style stays pending for the next object as well.
    ret.style = pendingStyle;
    // The slot is the index the entry gets from the push below, so the log must not grow between
    // the two lines.
    ret.logSlot = (uint32_t)log.size();
    ret.sequence = ++sequence;
    log.push_back(any(Kind::MessageReturn, rr));
    keep = true;
    ret.time = currentTime;
    currentTime += timeStep;
    m.messageReturn = rr;
    // A return gives control back to the sender of the message it answers.
    currentInstance = m.sender;
    return any(Kind::MessageReturn, rr);
}

// The message of the usual line: every step of the full record, as it
// comes out for that line.
AnyRef TDFSplitter::usualMessage(const ModelInfo &modelInfo, uint32_t modelId, Ref target, bool &keep) {
    // Gives the message the same state as recordMESlow would, without the steps for calls, names,
    // notes, glyphs, links and new instances, which the caller has ruled out. A change to one of
    // the two has to be made in the other as well.
    const Ref mr = messagesPool.create();
    Message &m = messagesPool.slot(mr.slot);
    m.sender = currentInstance;
    m.style = pendingStyle;
    m.receiver = target;
    m.logSlot = (uint32_t)log.size();
    m.sequence = ++sequence;
    log.push_back(any(Kind::Message, mr));
    m.inObjects = true;
    m.time = currentTime;
    currentTime += timeStep;
    m.thread = currentThreadRecord;
    currentInstance = target;
    pendingStyle = nullptr;
    m.modelId = modelId;
    m.readBlock = currentBlock;
    m.definition = modelInfo.model;
    m.modelIndex = modelInfo.dense;
    m.blockIndex = modelInfo.block;
    keep = true;
    // There is one provisional place. An older message in it must be filed before this one takes
    // it, which also keeps the chains in reading order, newest at the head.
    commitProvisional();
    m.waiting = true;
    provisional = mr;
    return any(Kind::Message, mr);
}

AnyRef TDFSplitter::recordMR(const char *p, bool &keep) {
    // Most returns answer the message read just before, times aside, with
    // nothing pending.
    if (provisional && nextToken != endToken && nextToken->kind == TDFLineToken::Number &&
        lineText + nextToken->start == p && !pendingGlyph && !pendingNote && pendingLink == 0) {
        // These are the conditions under which answered() would return the provisional message for
        // a given model. The block must not be null, since a return outside a block answers
        // nothing.
        Message &m = messagesPool.slot(provisional.slot);
        if (m.thread == currentThreadRecord && m.definition != nullptr &&
            m.definition->block == currentBlock && currentBlock != nullptr &&
            m.definition->id == nextToken->value)
            return usualReturn(m, keep);
    }
    return recordMRSlow(p, keep);
}

[[gnu::noinline]] AnyRef TDFSplitter::recordMRSlow(const char *p, bool &keep) {
    quint32 modelId = 0;
    bool modelGiven;
    // Whatever token stands at the cursor decides: a number names the model, and anything else
    // means that no model is given.
    if (nextToken != endToken && lineText + nextToken->start == p) {
        modelGiven = nextToken->kind == TDFLineToken::Number;
        modelId = modelGiven ? nextToken->value : 0;
        nextToken = endToken;
    } else {
        modelGiven = number(p, modelId);
    }

    // Without a model, the newest waiting message of this thread and block is answered. If 1 sends
    // to 2 and 2 then sends to 3, a bare MR ends the second message and the trace is back in 2;
    // the next one ends the first and leads back to 1.
    const Ref mr = answered(currentThreadRecord, currentBlock, modelGiven, modelId);
    Ref rr;
    if (mr) {
        Message &m = messagesPool[mr];
        // Takes the message out of the chains, so that a second return cannot answer it and a
        // deletion does not remove it as still waiting.
        removeWaiting(mr, m);
        rr = returnsPool.create();
        MessageReturn &ret = returnsPool[rr];
        ret.message = mr;
        // The style stays pending for the next object as well.
        ret.style = pendingStyle;
        appendObject(any(Kind::MessageReturn, rr), ret);
        keep = true;
        ret.link = pendingLink;
        pendingLink = 0;
        stamp(ret);
        m.messageReturn = rr;
        currentInstance = m.sender;
        ret.attachedGlyph = pendingGlyph;
        if (pendingGlyph)
            glyphsPool[pendingGlyph].attachedTo = any(Kind::MessageReturn, rr);

    }
    // The glyph enters the log after the return. When no message was found it is appended all the
    // same, attached to nothing.
    if (pendingGlyph) {
        appendObject(any(Kind::Glyph, pendingGlyph), glyphsPool[pendingGlyph]);
        pendingGlyph = Ref();
    }
    // After an answered message the handle is already 0. Otherwise the link has no object to go to
    // and is dropped. A note does not attach to a return, so it is dropped in both cases.
    texts.release(pendingLink);
    discardPendingNote();
    if (!mr) {
        parseError("can't found corresponding message for return.");
        return AnyRef();
    }
    return any(Kind::MessageReturn, rr);
}

// ---------------------------------------------------------------------------
// Notes, glyphs, styles and links

AnyRef TDFSplitter::recordNO(const char *p) {
    // One note or glyph at most is pending. An earlier one that no record has completed gives way
    // to the new one, with a warning.
    if (pendingNote) {
        parseWarning("pending note while reading new one (ignore previous).");
        discardPendingNote();
    }
    if (pendingGlyph) {
        parseWarning("pending glyph while reading note (ignore glyph).");
        discardPendingGlyph();
    }

    TDFDBText *definition = nullptr;
    TextView text;
    const TextView first = optionalString(p);
    if (!first.isNull()) {
        // Either the text itself, or the name of the codec of the text that
        // follows. The registry is searched only when a second string
        // follows: without one the codec is never used.
        skipSpaces(p);
        QTextCodec *codec = nullptr;
        // NO "hello" has no second string, so hello is the text. NO "UTF-8" "abc" gives abc, read
        // through that codec. With a first string that names no known codec and a second that is
        // not empty, the record fails and no note is pending.
        if (*p == '"') {
            const std::string codecName = unescaped(first);
            codec = QTextCodec::codecForName(QByteArray(codecName.data(), (qsizetype)codecName.size()));
        }
        TextView second;
        if (codec != nullptr) {
            // The codec is set for this one string only and cleared before the result is looked
            // at, so that a failed read does not leave it in force for later lines.
            textCodec = codec;
            QString read;
            const bool ok = readString(p, read, true);
            textCodec = nullptr;
            if (ok)
                second = fromQString(read);
        } else {
            second = optionalString(p);
        }
        // An empty or unreadable second string counts as none, and the first is then the text even
        // when it names a codec.
        if (second.isEmpty()) {
            text = first;
        } else if (codec == nullptr) {
            parseError("Unknown text codec '%1'", "%1 is the text codec name read from traces",
                       toQString(first));
            return AnyRef();
        } else {
            text = second;
        }
    } else {
        quint32 id = 0;
        if (!number(p, id))
            return AnyRef();
        if (currentBlock == nullptr) {
            parseError("can't retrieve text, no definition block set.");
            return AnyRef();
        }
        // A note by number may carry a text as well as the definition, and both are stored.
        text = optionalString(p);
        definition = currentBlock->findText(id);
        if (definition == nullptr) {
            parseError("can't retrieve static text.");
            return AnyRef();
        }
    }

    const Ref r = notesPool.create();
    Note &n = notesPool[r];
    n.definition = definition;
    n.text = texts.add(text);
    takeStyleAndLink(n);
    // The time is that of the NO line, while the place in the log comes later, from the CI or ME
    // that completes the note. That is why no object is returned.
    stamp(n);
    pendingNote = r;
    return AnyRef();
}

AnyRef TDFSplitter::recordGL(const char *p) {
    if (pendingGlyph) {
        parseWarning("pending glyph while reading new one (ignore previous).");
        discardPendingGlyph();
    }
    if (pendingNote) {
        parseWarning("pending note while reading glyph (ignore note).");
        discardPendingNote();
    }
    if (currentBlock == nullptr) {
        parseError("no definition block set.");
        return AnyRef();
    }
    // The glyph model comes from the configuration of the block, so a block without one cannot
    // serve a glyph.
    if (currentBlock->configuration == nullptr) {
        parseError("definition block without tcf");
        return AnyRef();
    }
    quint32 modelNumber = 0;
    if (!number(p, modelNumber)) {
        parseError("glyph id must be a number.");
        return AnyRef();
    }
    const GlyphModel *model = currentBlock->configuration->findGlyphModel((int32_t)modelNumber);
    if (model == nullptr) {
        parseError("can't retrieve glyph model");
        return AnyRef();
    }
    TDFDBText *definition = nullptr;
    quint32 textId = 0;
    // The text number is optional, but one that is given must exist in the block. Otherwise the
    // record fails and leaves the pending style and link as they were.
    if (number(p, textId)) {
        definition = currentBlock->findText(textId);
        if (definition == nullptr) {
            parseError("can't retrieve static text.");
            return AnyRef();
        }
    }
    const TextView text = optionalString(p);

    const Ref r = glyphsPool.create();
    Glyph &g = glyphsPool[r];
    g.glyphModel = model;
    g.definition = definition;
    g.text = texts.add(text);
    // The glyph model is found through this block when the glyph is read back.
    g.readBlock = currentBlock;
    // The link is added anew and not handed over as in takeStyleAndLink, so the pending handle
    // still has to be released below.
    g.link = texts.add(texts.view(pendingLink));
    stamp(g);
    // A glyph carries no style: a pending one is dropped.
    pendingStyle = nullptr;
    texts.release(pendingLink);
    pendingGlyph = r;
    return AnyRef();
}

AnyRef TDFSplitter::recordST(const char *p) {
    // Cleared before the operand is read, so an ST without a number ends the earlier style instead
    // of leaving it in force.
    pendingStyle = nullptr;
    quint32 number = 0;
    // The local variable hides the method of the same name, hence the explicit this.
    if (!this->number(p, number))
        return AnyRef();
    pendingStyle = lookUpStyle(currentBlock, number);
    return AnyRef();
}

AnyRef TDFSplitter::recordLK(const char *p) {
    // The last LK counts: an earlier link that no object has taken is released first.
    texts.release(pendingLink);
    pendingLink = texts.add(optionalString(p));
    return AnyRef();
}

// ---------------------------------------------------------------------------
// Actions and synchronisations

// The text operand of AC, BA, SY and SA: a string gives the text, otherwise a
// number names a text of the current block. `emptyIsText` tells whether an
// empty string is a text or lets the number be read.
bool TDFSplitter::readTextOperand(const char *&p, bool emptyIsText, const char *noOperand,
                             const char *notFound, TextView &text, TDFDBText *&definition) {
    definition = nullptr;
    text = optionalString(p);
    // With emptyIsText, as for BA and SY, "" is the text and a number after it is left for the
    // next operand. Without it, as for AC and SA, a "" followed by 4 means text number 4 of the
    // block.
    if (emptyIsText ? !text.isNull() : !text.isEmpty())
        return true;
    quint32 id = 0;
    if (!number(p, id)) {
        parseError(noOperand);
        return false;
    }
    if (currentBlock == nullptr) {
        parseError("can't retrieve text, no definition block set.");
        return false;
    }
    definition = currentBlock->findText(id);
    if (definition == nullptr) {
        parseError(notFound);
        return false;
    }
    return true;
}

AnyRef TDFSplitter::recordAC(const char *p, bool &keep) {
    TextView text;
    TDFDBText *definition = nullptr;
    if (!readTextOperand(p, false, "neither string nor number for action.",
                         "can't retrieve text id for action in definition block.", text,
                         definition))
        return AnyRef();
    skipSpaces(p);
    quint32 id = 0;
    // The instance operand has to be there. A line without it creates nothing, while 0 creates an
    // action that belongs to no instance.
    if (!number(p, id))
        return AnyRef();
    Ref instance;
    if (id != 0) {
        instance = instanceTable.find(id);
        if (!instance) {
            parseError("can't find instance for action.");
            return AnyRef();
        }
    }
    const Ref r = othersPool.create();
    Other &a = othersPool[r];
    a.kind = Kind::Action;
    a.definition = definition;
    a.instance = instance;
    // When the text came by number, only the definition is stored. The view may then hold an empty
    // string read before the number.
    if (definition == nullptr)
        a.text = texts.add(text);
    takeStyleAndLink(a);
    appendObject(any(Kind::Action, r), a);
    stamp(a);
    keep = true;
    return any(Kind::Action, r);
}

AnyRef TDFSplitter::recordBA(const char *p) {
    // The text, its definition and the instance are members because they must last until EA, lines
    // later, makes the action from them.
    actionTextRef = nullptr;
    TextView text;
    const bool read = readTextOperand(p, true, "neither string nor number for action.",
                                      "can't retrive text id for action in definition block.",
                                      text, actionTextRef);
    texts.release(actionText);
    actionText = texts.add(text);
    if (!read)
        return AnyRef();
    skipSpaces(p);
    quint32 id = 0;
    if (!number(p, id))
        return AnyRef();
    actionInstance = instanceTable.find(id);
    if (id != 0 && !actionInstance) {
        parseError("can't find instance for action.");
        return AnyRef();
    }
    // Reached only when every operand was read, so a bad BA does not open a block. Blocks may
    // nest: BA, BA, EA, EA takes the depth through 1, 2, 1 and 0, and the operands kept are those
    // of the BA read last.
    ++actionDepth;
    inActionBlock = true;
    return AnyRef();
}

AnyRef TDFSplitter::recordEA(bool &keep) {
    // Only the EA that closes the outermost block makes an action. The dispatch calls this inside
    // a block only, so the depth is at least 1 on entry.
    if (--actionDepth != 0)
        return AnyRef();
    inActionBlock = false;
    const Ref r = othersPool.create();
    Other &a = othersPool[r];
    a.kind = Kind::Action;
    a.definition = actionTextRef;
    a.instance = actionInstance;
    a.text = texts.add(texts.view(actionText));
    // Lines inside the block were skipped, so the style and link taken here are those that were
    // pending when the block was opened.
    takeStyleAndLink(a);
    appendObject(any(Kind::Action, r), a);
    stamp(a);
    keep = true;
    return any(Kind::Action, r);
}

AnyRef TDFSplitter::recordSY(const char *p, bool &keep) {
    TextView text;
    TDFDBText *definition = nullptr;
    if (!readTextOperand(p, true, "neither string nor number for synchronisation.",
                         "can't retrieve text id for synchronisation in definition block.", text,
                         definition))
        return AnyRef();
    skipSpaces(p);

    // The two lists run in step: the handles serve to find repetitions, and the identifiers are
    // what the object keeps.
    std::vector<Ref> list;
    std::vector<uint32_t> ids;
    list.reserve(8);
    ids.reserve(8);
    // The instances listed so far: a scan for the few a line usually names, a
    // set past that.
    constexpr size_t scanLimit = 16;
    std::unordered_set<uint32_t> listed;
    bool inSet = false;
    // Up to 16 entries are compared one by one. The first test made with more than that moves the
    // handles into the set, and from then on each new one is inserted as it is listed. Slots are
    // enough as keys because no instance leaves the trace while the line is read.
    auto isListed = [&](Ref instance) {
        if (!inSet && list.size() <= scanLimit) {
            for (const Ref &e : list)
                if (e == instance)
                    return true;
            return false;
        }
        if (!inSet) {
            for (const Ref &e : list)
                if (e)
                    listed.insert(e.slot);
            inSet = true;
        }
        return listed.count(instance.slot) != 0;
    };
    quint32 id = 0;
    while (number(p, id)) {
        // An unknown identifier, and 0, give an empty entry.
        const Ref instance = id != 0 ? instanceTable.find(id) : Ref();
        // An empty handle skips both tests, so 0 and unknown identifiers may repeat. With 99
        // unknown, the operands 3 0 99 3 give the list 3, 0, 0, and the second 3 is reported and
        // left out.
        if (instance) {
            if (isListed(instance)) {
                parseError("instance %1 already included into synchronisation.",
                           "%1 is a number", (quint64)id);
                continue;
            }
            if (instancesPool[instance].deletion) {
                parseError("instance %1 is destroyed at synchronisation time.", "%1 is a number",
                           (quint64)id);
                continue;
            }
        }
        if (instance && inSet)
            listed.insert(instance.slot);
        list.push_back(instance);
        ids.push_back(instance ? id : 0);
    }

    AnyRef result;
    // Without a single entry no synchronisation is made, and keep becomes false below.
    if (!list.empty()) {
        const Ref r = othersPool.create();
        Other &s = othersPool[r];
        s.kind = Kind::Synchronisation;
        s.definition = definition;
        if (definition == nullptr)
            s.text = texts.add(text);
        s.ids = std::move(ids);
        takeStyleAndLink(s);
        appendObject(any(Kind::Synchronisation, r), s);
        stamp(s);
        result = any(Kind::Synchronisation, r);
    }
    keep = (bool)result;
    // Needed for the case where no object was made, so that the style and link of this line do not
    // pass to the next one.
    pendingStyle = nullptr;
    texts.release(pendingLink);
    return result;
}

AnyRef TDFSplitter::recordSA(const char *p, bool &keep) {
    TextView text;
    TDFDBText *definition = nullptr;
    if (!readTextOperand(p, false, "neither string nor number for synchronisation.",
                         "can't retrieve text id for synchronisation in definition block.", text,
                         definition))
        return AnyRef();

    std::vector<uint32_t> list;
    // Room for the entries that are not gaps, and one more for the environment.
    list.reserve(liveInstances.size() - liveGaps + 1);
    // Without a world actor of its own, the environment takes part as an
    // empty entry.
    if (currentBlock != nullptr && currentBlock->configuration != nullptr &&
        !currentBlock->configuration->displayWorldActor())
        list.push_back(0);
    for (const LiveEntry &e : liveInstances) {
        if (e.slot == 0)
            continue;
        // A deleted instance is left out once its deletion lies at or before the current time. One
        // whose deletion has a later time than currentTime still takes part.
        if (e.deleted) {
            const Common *d = common(instancesPool.slot(e.slot).deletion);
            if (d != nullptr && d->time <= currentTime)
                continue;
        }
        list.push_back(e.id);
    }
    if (list.empty()) {
        parseError("SA whitout instance: no synchronisation created.");
        return AnyRef();
    }
    const Ref r = othersPool.create();
    Other &s = othersPool[r];
    s.kind = Kind::Synchronisation;
    s.definition = definition;
    if (definition == nullptr)
        s.text = texts.add(text);
    s.ids = std::move(list);
    takeStyleAndLink(s);
    appendObject(any(Kind::Synchronisation, r), s);
    stamp(s);
    keep = true;
    return any(Kind::Synchronisation, r);
}

// ---------------------------------------------------------------------------
// Triggers and new traces

AnyRef TDFSplitter::recordET(bool &keep) {
    // The trigger records follow a fixed order, each accepted once: ET first, then GA, then GS.
    // The three flags hold how far the trace has come, and a record out of turn is reported
    // without changing anything.
    if (externalTriggerSeen) {
        parseError("ET opcode already seen in traces");
        return AnyRef();
    }
    externalTriggerSeen = true;
    const Ref r = othersPool.create();
    Other &o = othersPool[r];
    o.kind = Kind::ExternalTrigger;
    stamp(o);
    discardPendingNote();
    discardPendingGlyph();
    // Note, glyph and style are dropped, but a pending link is left for the next object that takes
    // one.
    pendingStyle = nullptr;
    appendObject(any(Kind::ExternalTrigger, r), o);
    keep = true;
    return any(Kind::ExternalTrigger, r);
}

AnyRef TDFSplitter::recordGA(bool &keep) {
    if (!externalTriggerSeen) {
        parseError("GA opcode cannot be used: not in external trigger mode (ET)");
        return AnyRef();
    }
    if (triggerStartSeen) {
        parseError("GA opcode already seen in traces");
        return AnyRef();
    }
    triggerStartSeen = true;
    const Ref r = othersPool.create();
    Other &o = othersPool[r];
    o.kind = Kind::TriggerStart;
    stamp(o);
    // Records where the trace stood when the trigger started.
    o.instance = currentInstance;
    discardPendingNote();
    discardPendingGlyph();
    pendingStyle = nullptr;
    appendObject(any(Kind::TriggerStart, r), o);
    keep = true;
    return any(Kind::TriggerStart, r);
}

AnyRef TDFSplitter::recordGS(bool &keep) {
    if (!externalTriggerSeen) {
        parseError("GS opcode cannot be used: not in external trigger mode (ET)");
        return AnyRef();
    }
    if (triggerStopSeen) {
        parseError("GS opcode already seen in traces");
        return AnyRef();
    }
    // Tested after the other two conditions, so a GS that is out of turn gets the first report
    // that fits.
    if (!triggerStartSeen) {
        parseError("GS opcode cannot be used prior GA one");
        return AnyRef();
    }
    triggerStopSeen = true;
    const Ref r = othersPool.create();
    Other &o = othersPool[r];
    o.kind = Kind::TriggerStop;
    stamp(o);
    o.instance = currentInstance;
    discardPendingNote();
    discardPendingGlyph();
    pendingStyle = nullptr;
    appendObject(any(Kind::TriggerStop, r), o);
    keep = true;
    return any(Kind::TriggerStop, r);
}

AnyRef TDFSplitter::recordNT() {
    // Both halves are reset before the object is made. In the other order the reset would come
    // after the append, and the object would not be the first of the new trace.
    TDFReader::reset(true);
    resetTrace();
    // The first object of the new trace; it carries no time.
    const Ref r = othersPool.create();
    Other &o = othersPool[r];
    o.kind = Kind::NewTrace;
    // The walk back in recordDA stops at this entry.
    appendObject(any(Kind::NewTrace, r), o);
    return any(Kind::NewTrace, r);
}

// ---------------------------------------------------------------------------
// Threads and loops

AnyRef TDFSplitter::recordTI(const char *p) {
    if (currentBlock == nullptr) {
        parseError("no current definition block defined");
        return AnyRef();
    }
    if (currentBlock->configuration == nullptr) {
        parseError("no tcf defined in current definition");
        return AnyRef();
    }
    quint32 threadId = 0;
    quint32 stateId = 0;
    quint32 priority = 0;
    if (!number(p, threadId)) {
        parseError("wrong Thread id format");
        return AnyRef();
    }
    skipSpaces(p);
    if (!number(p, stateId)) {
        parseError("wrong Thread state id format");
        return AnyRef();
    }
    skipSpaces(p);
    if (!number(p, priority)) {
        parseError("wrong Thread priority format");
        return AnyRef();
    }
    skipSpaces(p);
    TextView name;
    // The name is optional: named is false when no string follows, and that is not reported.
    const bool named = string(p, name, false);
    if (currentBlock->configuration->findThreadState((int32_t)stateId) == nullptr) {
        parseError("can't retrieve thread model");
        return AnyRef();
    }

    // The map gives 0 for a thread it does not know, so the stored numbers start at 1. The key is
    // the identifier plus one, formed in 64 bits so that thread 0 gets key 1 and the largest
    // identifier does not wrap round to 0.
    uint32_t index = threadIndexes.get((uint64_t)threadId + 1);
    if (index == 0) {
        threadRecords.emplace_back();
        threadRecords.back().id = threadId;
        index = (uint32_t)threadRecords.size();
        threadIndexes.set((uint64_t)threadId + 1, index);
        // Grows together with threadRecords. It is indexed by the thread number itself, with entry
        // 0 for messages read outside any thread, whereas the record of thread n is at n - 1.
        waitingHeads.emplace_back();
    }
    // Its time is taken like any object's.
    currentTime += timeStep;
    if (!firstThreadInfoLogged) {
        // The first entry of a trace stands for all of them: it writes
        // nothing and never leaves the trace.
        firstThreadInfoLogged = true;
        const Ref r = othersPool.create();
        Other &o = othersPool[r];
        o.kind = Kind::ThreadInfo;
        appendObject(any(Kind::ThreadInfo, r), o);
    }

    if (stateId == 1) {
        Thread &t = threadRecords[index - 1];
        t.priority = priority;
        // A line without a name keeps the one given earlier.
        if (named && !name.isNull()) {
            texts.release(t.runningName);
            t.runningName = texts.add(name);
        }
        currentThreadRecord = index;
        lastRunningEntrySet = true;
        // The index the entry gets from the push on the next line.
        runningAt = runningSequence.size();
        runningSequence.push(index - 1);
        return AnyRef();
    }
    // The thread of the running entry before the last running one.
    if (!lastRunningEntrySet || runningAt == 0) {
        lastRunningEntrySet = false;
        currentThreadRecord = 0;
        return AnyRef();
    }
    --runningAt;
    // runningSequence holds places in threadRecords counted from 0, so one is added to get the
    // thread number.
    currentThreadRecord = runningSequence[runningAt] + 1;
    return AnyRef();
}

AnyRef TDFSplitter::recordLS(const char *p, bool &keep) {
    quint32 iterations = 0;
    if (!number(p, iterations)) {
        parseError("missing iteration into loop start statement.");
        return AnyRef();
    }
    ++loopCounter;
    // Opens a numbering level for loops inside this one, starting at 1. recordLE closes it.
    loopIds.push_back(1);
    const Ref r = othersPool.create();
    Other &o = othersPool[r];
    o.kind = Kind::LoopStart;
    o.iterations = iterations;
    o.instance = currentInstance;
    takeStyleAndLink(o);
    appendObject(any(Kind::LoopStart, r), o);
    openLoopStarts.push_back(r.slot);
    stamp(o);
    keep = true;
    return any(Kind::LoopStart, r);
}

AnyRef TDFSplitter::recordLE(bool &keep) {
    // The list of open starts only tells whether there is a loop to close. The start object itself
    // stays in the trace.
    if (openLoopStarts.empty()) {
        parseError("can't found loop start for this end loop.");
        return AnyRef();
    }
    openLoopStarts.pop_back();
    const Ref r = othersPool.create();
    Other &o = othersPool[r];
    o.kind = Kind::LoopEnd;
    o.instance = currentInstance;
    takeStyleAndLink(o);
    stamp(o);
    appendObject(any(Kind::LoopEnd, r), o);
    // Drops the level of the loop that ends and counts it in the level around it. From 1, an LS
    // gives 1, 1, its LE gives 2, and the next LS gives 2, 1. The test keeps the outermost level
    // from being removed.
    if (loopIds.size() >= 2) {
        loopIds.pop_back();
        const quint32 level = loopIds.back();
        loopIds.back() = level + 1;
    }
    // The object is kept and returned like others, but when updateContext comes to settle it, the
    // program reports that traces with loops cannot be split and exits with code 1.
    keep = true;
    return any(Kind::LoopEnd, r);
}

} // namespace split
