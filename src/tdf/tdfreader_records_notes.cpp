// Trace records that decorate the instance and message flow: notes, glyphs,
// styles and links for the next object, actions, synchronisations, the
// external trigger markers and the new-trace marker.

#include "tdf/tdfreader.h"

#include "tcf/tcf.h"
#include "tdf/tdffactory.h"
#include "tdf/tdfreader_records.h"

#include <QTextCodec>

#include <memory>
#include <unordered_set>
#include <utility>

namespace {

// A string that is not closed on its line counts as no string; the cursor
// stays on its opening quote.
QString readOptionalString(TDFReader &reader, const char *&p) {
    QString text;
    if (!reader.readString(p, text, true))
        return QString();
    return text;
}

// The text operand of AC, BA, SY and SA: a string gives the text, otherwise
// a number names a text of the current block. `emptyIsText` tells whether an
// empty string is a text or lets the number be read.
bool readTextOperand(TDFReader &reader, const char *&p, bool emptyIsText, const char *noOperand,
                     const char *notFound, QString &text, TDFDBText *&definition) {
    definition = nullptr;
    text = readOptionalString(reader, p);
    if (emptyIsText ? !text.isNull() : !text.isEmpty())
        return true;
    quint32 id = 0;
    if (!reader.readNumber(p, id)) {
        reader.parseError(noOperand);
        return false;
    }
    if (reader.currentBlock == nullptr) {
        reader.parseError("can't retrieve text, no definition block set.");
        return false;
    }
    definition = reader.currentBlock->findText(id);
    if (definition == nullptr) {
        reader.parseError(notFound);
        return false;
    }
    return true;
}

// What the trigger markers drop; the pending link stays.
void dropPendingForTrigger(TDFReader &reader) {
    discardPending(reader, reader.pendingNote);
    discardPending(reader, reader.pendingGlyph);
    reader.pendingStyle = nullptr;
}

} // namespace

TDFObject *TDFReader::recordNO(const char *p, bool &) {
    if (pendingNote) {
        parseWarning("pending note while reading new one (ignore previous).");
        discardPending(*this, pendingNote);
    }
    if (pendingGlyph) {
        parseWarning("pending glyph while reading note (ignore glyph).");
        discardPending(*this, pendingGlyph);
    }

    TDFDBText *definition = nullptr;
    QString text;
    const QString first = readOptionalString(*this, p);
    if (!first.isNull()) {
        // Either the text itself, or the name of the codec of the text that
        // follows. The registry is searched only when a second string
        // follows: without one the codec is never used.
        skipSpaces(p);
        textCodec = *p == '"' ? QTextCodec::codecForName(first.toUtf8()) : nullptr;
        const QString second = readOptionalString(*this, p);
        QTextCodec *codec = textCodec;
        textCodec = nullptr;
        if (second.isEmpty()) {
            text = first;
        } else if (codec == nullptr) {
            parseError("Unknown text codec '%1'", "%1 is the text codec name read from traces",
                       first);
            return nullptr;
        } else {
            text = second;
        }
    } else {
        quint32 id = 0;
        if (!readNumber(p, id))
            return nullptr;
        if (currentBlock == nullptr) {
            parseError("can't retrieve text, no definition block set.");
            return nullptr;
        }
        text = readOptionalString(*this, p);
        definition = currentBlock->findText(id);
        if (definition == nullptr) {
            parseError("can't retrieve static text.");
            return nullptr;
        }
    }

    TDFRef<TDFNote> note = factory->createNote();
    note->definition = definition;
    note->ownText = std::move(text);
    takePendingStyleAndLink(*this, note);
    stampTime(note);
    pendingNote = note;
    return nullptr;
}

TDFObject *TDFReader::recordGL(const char *p, bool &) {
    if (pendingGlyph) {
        parseWarning("pending glyph while reading new one (ignore previous).");
        discardPending(*this, pendingGlyph);
    }
    if (pendingNote) {
        parseWarning("pending note while reading glyph (ignore note).");
        discardPending(*this, pendingNote);
    }
    if (currentBlock == nullptr) {
        parseError("no definition block set.");
        return nullptr;
    }
    if (currentBlock->configuration == nullptr) {
        parseError("definition block without tcf");
        return nullptr;
    }
    quint32 modelNumber = 0;
    if (!readNumber(p, modelNumber)) {
        parseError("glyph id must be a number.");
        return nullptr;
    }
    const GlyphModel *model = currentBlock->configuration->findGlyphModel((int32_t)modelNumber);
    if (model == nullptr) {
        parseError("can't retrieve glyph model");
        return nullptr;
    }

    TDFDBText *definition = nullptr;
    quint32 textId = 0;
    if (readNumber(p, textId)) {
        definition = currentBlock->findText(textId);
        if (definition == nullptr) {
            parseError("can't retrieve static text.");
            return nullptr;
        }
    }
    const QString text = readOptionalString(*this, p);

    TDFRef<TDFGlyph> glyph = factory->createGlyph();
    glyph->glyphModel = model;
    glyph->definition = definition;
    glyph->setText(text);
    // The glyph model is found through this block when the glyph is read back.
    glyph->readBlock = currentBlock;
    glyph->linkText = pendingLinkText;
    stampTime(glyph);
    // A glyph carries no style: a pending one is dropped.
    pendingStyle = nullptr;
    pendingLinkText = QString();
    pendingGlyph = glyph;
    return nullptr;
}

TDFObject *TDFReader::recordST(const char *p, bool &) {
    pendingStyle = nullptr;
    quint32 number = 0;
    if (!readNumber(p, number))
        return nullptr;
    pendingStyle = lookUpStyle(currentBlock, number);
    return nullptr;
}

TDFObject *TDFReader::recordLK(const char *p, bool &) {
    pendingLinkText = readOptionalString(*this, p);
    return nullptr;
}

TDFObject *TDFReader::recordAC(const char *p, bool &keep) {
    QString text;
    TDFDBText *definition = nullptr;
    if (!readTextOperand(*this, p, false, "neither string nor number for action.",
                         "can't retrieve text id for action in definition block.", text,
                         definition))
        return nullptr;
    skipSpaces(p);
    quint32 id = 0;
    if (!readNumber(p, id))
        return nullptr;
    TDFInstance *instance = nullptr;
    if (id != 0) {
        instance = instances.find(id);
        if (instance == nullptr) {
            parseError("can't find instance for action.");
            return nullptr;
        }
    }

    TDFRef<TDFAction> action = factory->createAction();
    action->definition = definition;
    action->instance = instance;
    action->setText(definition != nullptr ? QString() : text);
    takePendingStyleAndLink(*this, action);
    appendObject(action);
    stampTime(action);
    keep = true;
    return action;
}

TDFObject *TDFReader::recordBA(const char *p, bool &) {
    actionTextRef = nullptr;
    if (!readTextOperand(*this, p, true, "neither string nor number for action.",
                         "can't retrive text id for action in definition block.", actionText,
                         actionTextRef))
        return nullptr;
    skipSpaces(p);
    quint32 id = 0;
    if (!readNumber(p, id))
        return nullptr;
    actionInstance = instances.find(id);
    if (id != 0 && !actionInstance) {
        parseError("can't find instance for action.");
        return nullptr;
    }
    ++actionDepth;
    actionMode = true;
    return nullptr;
}

TDFObject *TDFReader::recordEA(const char *, bool &keep) {
    if (--actionDepth != 0)
        return nullptr;
    actionMode = false;
    TDFRef<TDFAction> action = factory->createAction();
    action->definition = actionTextRef;
    action->instance = actionInstance;
    action->setText(actionText);
    takePendingStyleAndLink(*this, action);
    appendObject(action);
    stampTime(action);
    keep = true;
    return action;
}

namespace {

// Creates and registers a synchronisation of the given instances.
TDFSynchronisation *synchronise(TDFReader &reader, TDFDBText *definition, const QString &text,
                                std::unique_ptr<TDFInstanceRefList> list) {
    TDFRef<TDFSynchronisation> sync = reader.factory->createSynchronisation();
    sync->definition = definition;
    sync->setText(text);
    sync->instances = std::move(list);
    takePendingStyleAndLink(reader, sync);
    reader.appendObject(sync);
    reader.stampTime(sync);
    return sync;
}

} // namespace

TDFObject *TDFReader::recordSY(const char *p, bool &keep) {
    QString text;
    TDFDBText *definition = nullptr;
    if (!readTextOperand(*this, p, true, "neither string nor number for synchronisation.",
                         "can't retrieve text id for synchronisation in definition block.", text,
                         definition))
        return nullptr;
    skipSpaces(p);

    auto list = std::make_unique<TDFInstanceRefList>();
    // Room for the few instances a line usually names, taken at once
    // rather than grown one step per instance.
    list->reserve(8);
    // The instances listed so far. Most lines name a few, found by a scan of
    // the list; a line can name tens of thousands, so past a few a set
    // answers.
    constexpr int32_t scanLimit = 16;
    std::unordered_set<const TDFInstance *> listed;
    bool inSet = false; // `listed` holds every instance of the list
    auto isListed = [&](const TDFInstance *instance) {
        if (!inSet && list->count() <= scanLimit) {
            for (const TDFRef<TDFInstance> &entry : *list)
                if (entry.get() == instance)
                    return true;
            return false;
        }
        if (!inSet) {
            for (const TDFRef<TDFInstance> &entry : *list)
                if (entry)
                    listed.insert(entry.get());
            inSet = true;
        }
        return listed.count(instance) != 0;
    };
    quint32 id = 0;
    while (readNumber(p, id)) {
        // An unknown identifier, and 0, give an empty entry.
        TDFInstance *instance = id != 0 ? instances.find(id) : nullptr;
        if (instance != nullptr) {
            if (isListed(instance)) {
                parseError("instance %1 already included into synchronisation.", "%1 is a number",
                           (quint64)id);
                continue;
            }
            if (instance->deletion) {
                parseError("instance %1 is destroyed at synchronisation time.", "%1 is a number",
                           (quint64)id);
                continue;
            }
        }
        if (instance != nullptr && inSet)
            listed.insert(instance);
        list->append(TDFRef<TDFInstance>(instance));
    }

    TDFSynchronisation *sync = nullptr;
    if (!list->isEmpty())
        sync = synchronise(*this, definition, text, std::move(list));
    keep = sync != nullptr;
    pendingStyle = nullptr;
    pendingLinkText = QString();
    return sync;
}

TDFObject *TDFReader::recordSA(const char *p, bool &keep) {
    QString text;
    TDFDBText *definition = nullptr;
    if (!readTextOperand(*this, p, false, "neither string nor number for synchronisation.",
                         "can't retrieve text id for synchronisation in definition block.", text,
                         definition))
        return nullptr;

    auto list = std::make_unique<TDFInstanceRefList>();
    list->reserve(size_t(instanceList.count()) + 1);
    // Without a world actor of its own, the environment takes part as an empty entry.
    if (currentBlock != nullptr && currentBlock->configuration != nullptr &&
        !currentBlock->configuration->displayWorldActor())
        list->append(TDFRef<TDFInstance>());
    for (TDFInstance *instance : liveInstances) {
        if (instance == nullptr)
            continue;
        if (!instance->deletion || instance->deletion->time > currentTime)
            list->append(TDFRef<TDFInstance>(instance));
    }
    if (list->isEmpty()) {
        parseError("SA whitout instance: no synchronisation created.");
        return nullptr;
    }
    TDFSynchronisation *sync =
        synchronise(*this, definition, definition != nullptr ? QString() : text, std::move(list));
    keep = true;
    return sync;
}

TDFObject *TDFReader::recordET(const char *, bool &keep) {
    if (externalTrigger) {
        parseError("ET opcode already seen in traces");
        return nullptr;
    }
    TDFRef<TDFExternalTrigger> trigger = factory->createExternalTrigger();
    externalTrigger = trigger;
    stampTime(trigger);
    dropPendingForTrigger(*this);
    appendObject(trigger);
    keep = true;
    return trigger;
}

namespace {

// Trigger start and stop: the one object of its kind, in the instance the
// trace is in.
template <class Trigger>
Trigger *startOrStop(TDFReader &reader, TDFRef<Trigger> created, TDFRef<Trigger> &slot) {
    slot = created;
    reader.stampTime(created);
    created->instance = reader.currentInstance;
    dropPendingForTrigger(reader);
    reader.appendObject(created);
    return created;
}

} // namespace

TDFObject *TDFReader::recordGA(const char *, bool &keep) {
    if (!externalTrigger) {
        parseError("GA opcode cannot be used: not in external trigger mode (ET)");
        return nullptr;
    }
    if (triggerStart) {
        parseError("GA opcode already seen in traces");
        return nullptr;
    }
    keep = true;
    return startOrStop(*this, factory->createTriggerStart(), triggerStart);
}

TDFObject *TDFReader::recordGS(const char *, bool &keep) {
    if (!externalTrigger) {
        parseError("GS opcode cannot be used: not in external trigger mode (ET)");
        return nullptr;
    }
    if (triggerStop) {
        parseError("GS opcode already seen in traces");
        return nullptr;
    }
    if (!triggerStart) {
        parseError("GS opcode cannot be used prior GA one");
        return nullptr;
    }
    keep = true;
    return startOrStop(*this, factory->createTriggerStop(), triggerStop);
}

TDFObject *TDFReader::recordNT(const char *, bool &) {
    reset(true);
    // The first object of the new trace; it carries no time.
    TDFRef<TDFNewTrace> marker = factory->createNewTrace();
    appendObject(marker);
    return marker;
}
