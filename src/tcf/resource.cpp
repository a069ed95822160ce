#include "tcf/resource.h"

#include <cstring>

ResourceNode::ResourceNode(int type, const QByteArray &name, const QString &fileName, int line,
                           int column)
    : mType(type), mName(name), mFileName(fileName), mLine(line), mColumn(column) {}

ResourceNode::~ResourceNode() {
    // Siblings are released in a loop, not recursively: a long chain must
    // not exhaust the stack.
    ResourceNode *n = mNext;
    mNext = nullptr;
    while (n) {
        ResourceNode *following = n->mNext;
        n->mNext = nullptr;
        delete n;
        n = following;
    }
}

ResourceGroup::~ResourceGroup() { delete mFirst; }

ResourceList::~ResourceList() { delete mFirst; }

bool ResourceList::isListOf(int type) const {
    for (const ResourceNode *n = mFirst; n; n = n->next())
        if (n->type() != type)
            return false;
    return true;
}

ResourceNode *ResourceNode::search(const char *name, char separator) {
    if (!name)
        return nullptr;
    const char *end = std::strchr(name, separator);
    size_t length = end ? size_t(end - name) : std::strlen(name);
    for (ResourceNode *n = this; n; n = n->mNext) {
        if (size_t(n->mName.size()) != length ||
            std::memcmp(n->mName.constData(), name, length) != 0)
            continue;
        if (!end)
            return n;
        ResourceGroup *g = n->toResGroup();
        return g && g->first() ? g->first()->search(end + 1, separator) : nullptr;
    }
    return nullptr;
}

ResourceNode *ResourceNode::read(const QString &fileName, bool quiet) {
    (void)fileName;
    (void)quiet;
    return nullptr;
}

ResourceNode *ResourceNode::readText(const QByteArray &text, const QString &fileName, bool quiet) {
    (void)text;
    (void)fileName;
    (void)quiet;
    return nullptr;
}
