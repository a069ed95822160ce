#include "tdf/tdf_db.h"

#include "tcf/tcf.h"

#include <algorithm>

// --- Definitions -------------------------------------------------------------

TDFDBObject::TDFDBObject(int32_t kind, uint32_t id, const QString &name)
    : kind(kind), name(name), id(id) {}
TDFDBObject::~TDFDBObject() = default;

Style *TDFDBObject::style() const {
    return ownStyle;
}

QString TDFDBObject::link() {
    if (!linkCache.isNull())
        return linkCache;
    if (!block || !block->source)
        return QString();
    const TDFSource &source = *block->source;
    switch (source.kind) {
    case TDFSource::CrossReference:
        linkCache = QStringLiteral("xrd#");
        linkCache += source.fileName;
        linkCache += QLatin1Char('#');
        linkCache += linkText;
        return linkCache;
    case TDFSource::PlainText:
        if (linkNumber > 0) {
            linkCache = source.fileName + QLatin1Char(':') + QString::number(linkNumber);
            return linkCache;
        }
        // Without link data nothing is cached: the next call tries again.
        if (linkText.isNull())
            return QString();
        // Starts from a set (if empty) string so that an empty link is cached.
        linkCache = QString("");
        linkCache += source.fileName;
        linkCache += linkText;
        return linkCache;
    }
    return QString();
}

TDFDBMessage::TDFDBMessage(uint32_t id, const QString &name)
    : TDFDBObject(TDFDBKind::Message, id, name) {}

TDFDBInstance::TDFDBInstance(uint32_t id, const InstanceType *instanceType, const QString &name)
    : TDFDBObject(TDFDBKind::Instance, id, name), instanceType(instanceType) {}

Style *TDFDBInstance::style() const {
    if (ownStyle)
        return ownStyle;
    return instanceType ? instanceType->style() : nullptr;
}

TDFDBText::TDFDBText(uint32_t id, const QString &text) : TDFDBObject(TDFDBKind::Text, id, text) {}

// --- Definition blocks -------------------------------------------------------

TDFDefinitionBlock::TDFDefinitionBlock()
    : TDFTextObject(TDFType::DefinitionBlock), messageModels(TDFDBMessageHash::defaultBucketCount) {
}

TDFDefinitionBlock::~TDFDefinitionBlock() {
    for (TDFDBInstance *d : staticInstances)
        delete d;
    for (TDFDBText *d : texts)
        delete d;
    messageModels.deleteElementsAndClear();
}

void TDFDefinitionBlock::setConfiguration(const Configuration *c) {
    configuration = c;
    identification.assign(c ? static_cast<size_t>(std::max<int32_t>(c->idLength(), 0)) : 0, 0);
}

void TDFDefinitionBlock::addStaticInstance(TDFDBInstance *d) {
    d->block = this;
    staticInstances.append(d);
    instancesById.add(d, false);
}

void TDFDefinitionBlock::addMessageModel(TDFDBMessage *d) {
    d->block = this;
    bool inserted = false;
    messageModels.insert(d, &inserted);
    if (inserted)
        modelsById.add(d, true);
}

void TDFDefinitionBlock::addText(TDFDBText *d) {
    d->block = this;
    texts.append(d);
    textsById.add(d, false);
}

TDFDBInstance *TDFDefinitionBlock::findStaticInstance(uint32_t id) const {
    return instancesById.lookup(id);
}

TDFDBText *TDFDefinitionBlock::findText(uint32_t id) const {
    return textsById.lookup(id);
}

TDFDBMessage *TDFDefinitionBlock::findMessageModel(uint32_t id) const {
    return modelsById.lookup(id);
}

bool TDFDefinitionBlock::matches(const uint32_t *values, int32_t n) const {
    if (!configuration || configuration->idLength() != n || n < 0)
        return false;
    if (identification.size() < static_cast<size_t>(n))
        return false;
    return std::equal(values, values + n, identification.begin());
}
