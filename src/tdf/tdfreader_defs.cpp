// Definition blocks: the records between DB and ED that fill a block, and
// the trace records SF and CS that bind and select blocks. A record stops at
// its first error; every error inside a block, except those of ST, makes the
// block invalid, so that its remaining lines are skipped and ED drops it.

#include "tcf/tcf.h"
#include "tdf/tdffactory.h"
#include "tdf/tdfreader.h"

// Builds definition blocks from their records and later selects one of them for the trace.
// recordDB creates definedBlock, the following records fill it, and recordED either appends it to
// definitionBlocks or drops it. Style, link and super-instance records only set pending fields, so
// they have to come before the definition that picks them up. A handler that meets an error calls
// invalidateBlock and returns, leaving the final decision to recordED. recordSF finds a completed
// block by its identification values and binds it to a number, which recordCS later uses to select
// it again; both leave their result in currentBlock.
void TDFReader::invalidateBlock(const char *source) {
    definedBlock->valid = false;
    parseError(source);
}

// Identifiers of instances, message models and texts share one namespace.
bool TDFReader::idDefined(uint32_t id) const {
    return definedBlock->findDefinition(id) != nullptr;
}

// Stores at most limit values but counts all of them, so the caller can tell that too many were
// given. With limit 2, the operands 1 2 3 store 1 and 2 and set count to 3. An empty rest of line
// succeeds with count 0.
bool TDFReader::readIdentification(const char *&p, int32_t &count, int32_t limit) {
    count = 0;
    while (*p != 0) {
        quint32 value;
        if (!readNumber(p, value))
            return false;
        // The buffer is a member reused between calls, so entries past count may be left over from
        // an earlier record. An empty buffer grows to 8 at the first value and to 16 at the ninth.
        if (count >= (int32_t)identificationValues.size())
            identificationValues.resize((size_t)count + 8);
        if (count < limit)
            identificationValues[(size_t)count] = value;
        ++count;
        skipSpaces(p);
    }
    return true;
}

TDFObject *TDFReader::recordDB(const char *p, bool &) {
    definitionMode = true;
    pendingLinkId = 0;
    pendingStyle = nullptr;
    pendingSuperInstance = nullptr;
    // If the previous block had no ED, it is replaced here and never reaches definitionBlocks.
    definedBlock = factory->createDefinitionBlock();
    definedBlock->valid = true;

    const Configuration *c = nullptr;
    QLatin1StringView plainName;
    // The view form is tried first, so that a QString is built only for names it does not accept.
    // The fallback reads from the same p and so relies on a failed attempt not moving it.
    if (readPlainString(p, plainName)) {
        c = configuration != nullptr ? configuration->findConfiguration(plainName) : nullptr;
    } else {
        QString name;
        if (!readString(p, name, false)) {
            invalidateBlock("configuration name must be a string");
            return nullptr;
        }
        c = configuration != nullptr ? configuration->findConfiguration(name) : nullptr;
    }
    if (c == nullptr) {
        invalidateBlock("undefined configuration name");
        return nullptr;
    }
    // The first configuration found is binding for all later blocks, even if the block that named
    // it turns out invalid. The comparison is by pointer.
    if (firstConfiguration == nullptr) {
        firstConfiguration = c;
    } else if (firstConfiguration != c) {
        invalidateBlock("configuration mistmatch the current, skipping this definition block");
        return nullptr;
    }
    definedBlock->setConfiguration(c);
    return nullptr;
}

// Accepts one identification per block, and only after DB has set a configuration, because the
// number of values is checked against the size of the block's identification.
TDFObject *TDFReader::recordID(const char *p, bool &) {
    TDFDefinitionBlock *block = definedBlock;
    if (block->identified) {
        invalidateBlock("id statement already defined");
        return nullptr;
    }
    if (block->configuration == nullptr) {
        invalidateBlock("undefined configuration id");
        return nullptr;
    }
    const size_t length = block->identification.size();
    size_t stored = 0;
    while (*p != 0) {
        quint32 value;
        if (!readNumber(p, value)) {
            invalidateBlock("wrong block identification");
            return nullptr;
        }
        // With a length of 2, the operand 5 alone is accepted, while 5 6 7 fails at the third
        // value, after 5 and 6 have been stored.
        if (stored == length) {
            invalidateBlock("too many id defined");
            return nullptr;
        }
        block->identification[stored++] = value;
        skipSpaces(p);
    }
    // Values not given stay 0.
    block->identified = true;
    return nullptr;
}

TDFObject *TDFReader::recordIN(const char *p, bool &) {
    const InstanceType *type = nullptr;
    QLatin1StringView plainTypeName;
    if (readPlainString(p, plainTypeName)) {
        if (firstConfiguration != nullptr)
            type = firstConfiguration->findInstanceType(plainTypeName);
    } else {
        QString typeName;
        if (!readString(p, typeName, false)) {
            invalidateBlock("type parameter must be a string");
            return nullptr;
        }
        if (firstConfiguration != nullptr)
            type = firstConfiguration->findInstanceType(typeName);
    }
    // This also covers a missing configuration, since type then stays null without any lookup.
    if (type == nullptr) {
        invalidateBlock("undefined instance type");
        return nullptr;
    }
    skipSpaces(p);
    quint32 id;
    if (!readNumber(p, id)) {
        invalidateBlock("wrong identification");
        return nullptr;
    }
    if (idDefined(id)) {
        invalidateBlock("id already defined");
        return nullptr;
    }
    skipSpaces(p);
    QString name;
    if (!readDefinitionName(p, name)) {
        invalidateBlock("name parameter must be a string");
        return nullptr;
    }
    // The pending fields are taken only from here on, once all operands have been accepted.
    TDFDBInstance *d = factory->createDBInstance(id, type, name);
    d->ownStyle = pendingStyle;
    pendingStyle = nullptr;
    d->setLinkNumber(pendingLinkId);
    pendingLinkId = 0;
    // Only an instance takes the pending super instance. MS and TX leave it alone, so it survives
    // any messages or texts between SI and the next IN.
    d->superInstance = pendingSuperInstance;
    pendingSuperInstance = nullptr;
    d->setLinkText(pendingLinkText); // stays pending for the next definition
    definedBlock->addStaticInstance(d);
    return nullptr;
}

// The operands of MS and TX: a new identifier, blanks, a string.
bool TDFReader::readDefinition(const char *p, const char *numberMessage, quint32 &id,
                               QString &name) {
    if (!readNumber(p, id)) {
        invalidateBlock(numberMessage);
        return false;
    }
    if (idDefined(id)) {
        invalidateBlock("id already defined");
        return false;
    }
    skipSpaces(p);
    if (!readDefinitionName(p, name)) {
        invalidateBlock("second parameter must be a string");
        return false;
    }
    return true;
}

bool TDFReader::readDefinitionName(const char *&p, QString &name) {
    QLatin1StringView plain;
    if (readPlainString(p, plain)) {
        // The view owns no characters, so the name is obtained through the block's names and not
        // from the view itself.
        name = definedBlock->names.keepAscii(plain.data(), plain.size());
        return true;
    }
    return readString(p, name, false);
}

TDFObject *TDFReader::recordMS(const char *p, bool &) {
    quint32 id;
    QString name;
    if (!readDefinition(p, "can't read MS number", id, name))
        return nullptr;
    TDFDBMessage *d = factory->createDBMessage(id, name);
    d->ownStyle = pendingStyle;
    pendingStyle = nullptr;
    d->setLinkText(pendingLinkText); // stays pending for the next definition
    d->setLinkNumber(pendingLinkId);
    pendingLinkId = 0;
    definedBlock->addMessageModel(d);
    // recordSF adds this count to selectedModelTotal when the block is first selected.
    ++definedBlock->modelCount;
    return nullptr;
}

TDFObject *TDFReader::recordTX(const char *p, bool &) {
    quint32 id;
    QString text;
    if (!readDefinition(p, "can't read TX number", id, text))
        return nullptr;
    TDFDBText *d = factory->createDBText(id, text);
    d->ownStyle = pendingStyle;
    pendingStyle = nullptr;
    // After a link text, MS 1, MS 2 and TX 3 all receive it, but an MS following that TX gets an
    // empty one.
    d->setLinkText(pendingLinkText);
    pendingLinkText = QString(); // a text takes the pending link for itself
    d->setLinkNumber(pendingLinkId);
    pendingLinkId = 0;
    definedBlock->addText(d);
    return nullptr;
}

// Without identification values, the super instance is looked up in the block being defined, so
// its IN has to come before this record. With values, it is looked up in a completed block.
TDFObject *TDFReader::recordSI(const char *p, bool &) {
    quint32 id;
    if (!readNumber(p, id)) {
        invalidateBlock("super-instance id must be a number");
        return nullptr;
    }
    skipSpaces(p);
    const TDFDefinitionBlock *owner = definedBlock;
    if (*p != 0) {
        // Without a configuration the limit is 0, so any value given exceeds it and no block is
        // searched.
        const int32_t limit = definedBlock->configuration != nullptr
                                  ? (int32_t)definedBlock->identification.size()
                                  : 0;
        int32_t count = 0;
        if (!readIdentification(p, count, limit)) {
            invalidateBlock("wrong block identification");
            return nullptr;
        }
        // The oldest completed block with exactly these values.
        owner = count <= limit ? definitionBlocks.oldestMatching(identificationValues.data(), count)
                               : nullptr;
        // Finding no such block is not reported: the current block stays valid and the pending
        // super instance is unchanged. A block that is found but lacks the id does invalidate the
        // current one.
        if (owner == nullptr)
            return nullptr;
    }
    TDFDBInstance *super = owner->findStaticInstance(id);
    if (super == nullptr) {
        invalidateBlock("referenced super instance not found");
        return nullptr;
    }
    pendingSuperInstance = super;
    return nullptr;
}

TDFObject *TDFReader::recordSO(const char *p, bool &) {
    if (definedBlock->source) {
        invalidateBlock("source already defined");
        return nullptr;
    }
    QString file;
    if (!readString(p, file, false)) {
        invalidateBlock("file name must be a string");
        return nullptr;
    }
    skipSpaces(p);
    quint32 date;
    if (!readNumber(p, date)) {
        invalidateBlock("wrong date format");
        return nullptr;
    }
    skipSpaces(p);
    QString kindName;
    if (!readString(p, kindName, false)) {
        invalidateBlock("source type must be a string");
        return nullptr;
    }
    TDFSource::Kind kind;
    // The comparison is case-sensitive, so "TXT" is an unknown type.
    if (kindName == QLatin1String("txt")) {
        kind = TDFSource::PlainText;
    } else if (kindName == QLatin1String("xrd")) {
        kind = TDFSource::CrossReference;
    } else {
        invalidateBlock("unknown source type");
        return nullptr;
    }
    // The source is created only after all three operands are accepted, so a failed record leaves
    // the block without one. The block then owns it.
    TDFSource *source = factory->createSource();
    source->fileName = file;
    source->date = date;
    source->kind = kind;
    definedBlock->source.reset(source);
    return nullptr;
}

TDFObject *TDFReader::recordED(const char *, bool &keep) {
    definitionMode = false;
    // Cleared even when the block is dropped. The trace records use pendingStyle too, so a style
    // left over from the block would otherwise reach the next trace object.
    pendingLinkId = 0;
    pendingStyle = nullptr;
    pendingSuperInstance = nullptr;
    TDFDefinitionBlock *block = definedBlock;
    if (block == nullptr)
        return nullptr;
    // A missing id goes through invalidateBlock, so the test below drops the block like any other
    // invalid one.
    if (!block->identified)
        invalidateBlock("definition block has no id");
    if (!block->valid) {
        definedBlock = nullptr; // frees the block and its definitions
        return nullptr;
    }
    keep = true;
    block->ref(); // held by definitionBlocks
    block->blocksPosition = definitionBlocks.append(block);
    return block;
}

TDFObject *TDFReader::recordDefinitionST(const char *p, bool &) {
    // Cleared first, so an unreadable number means no style instead of the previous one, and the
    // block stays valid.
    pendingStyle = nullptr;
    quint32 number;
    if (readNumber(p, number))
        pendingStyle = lookUpStyle(definedBlock, number);
    return nullptr;
}

TDFObject *TDFReader::recordDefinitionLK(const char *p, bool &) {
    pendingLinkId = 0;
    // The operand is either a text or a number. The text is tried first, and the number is read
    // from the same position if that fails.
    if (readString(p, pendingLinkText, false))
        return nullptr;
    quint32 number;
    if (readNumber(p, number)) {
        // The number becomes signed: 4294967295 is stored as -1.
        pendingLinkId = (qint32)number;
        return nullptr;
    }
    invalidateBlock("link id must be a number");
    return nullptr;
}

TDFObject *TDFReader::recordSF(const char *p, bool &) {
    // Cleared before parsing, so every early return leaves no block selected, a state that the NI,
    // MC and ME handlers test for.
    currentBlock = nullptr;
    quint32 sf;
    if (!readNumber(p, sf))
        return nullptr;
    int32_t count = 0;
    quint32 values[10];
    for (;;) {
        skipSpaces(p);
        // Checked before the next value is written, since the array has only the slots 0 to 9.
        if (count == 10) {
            parseErrorInContext("Internal Error", "internal error: sf_id overflow");
            return nullptr;
        }
        if (*p == 0)
            break;
        // A value that is not a number binds nothing.
        if (!readNumber(p, values[count]))
            return nullptr;
        ++count;
    }
    // The newest block with exactly these values.
    TDFDefinitionBlock *found = definitionBlocks.newestMatching(values, count);
    if (found == nullptr) {
        parseError("definition block not found (SF)");
        resyncPending = true;
        resyncLine = lineNumber;
        return nullptr;
    }
    currentBlock = found;
    // Here resynchronisation ends only once a block is found. A further failed SF just moves
    // resyncLine to its own line.
    if (resyncPending)
        endResynchronisation();
    sfNumbers.bind(sf, found);
    // Each block adds its models once: a block with 12 models selected by two SF records adds 12,
    // not 24.
    if (!found->counted) {
        selectedModelTotal += found->modelCount;
        found->counted = true;
        countedBlocks.push_back(found);
    }
    return nullptr;
}

TDFObject *TDFReader::recordCS(const char *p, bool &) {
    currentBlock = nullptr;
    quint32 sf;
    if (!readNumber(p, sf))
        return nullptr;
    // An sf number that was never bound leaves currentBlock null, which is reported below.
    if (TDF_USE_DBTraceId *entry = sfNumbers.find(sf))
        currentBlock = entry->block;
    // Unlike in recordSF, a pending resynchronisation ends before the result is tested. If the
    // lookup failed, a new one starts at this line.
    if (resyncPending)
        endResynchronisation();
    if (currentBlock == nullptr) {
        parseError("definition block not found (CS)");
        resyncPending = true;
        resyncLine = lineNumber;
    }
    return nullptr;
}
