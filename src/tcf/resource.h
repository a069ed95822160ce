#ifndef KELSPLIT_TCF_RESOURCE_H
#define KELSPLIT_TCF_RESOURCE_H

// Resource reader: parses a TCF text into a tree of named, typed nodes.
// It is a layer of its own: the configuration loader only walks the tree
// through the operations declared here, so the reader behind them can be
// replaced without touching the loader.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

class ResourceGroup;
class ResourceList;
class ResourceString;
class ResourceInt;
class ResourceBoolean;
class ResourceIdentifier;
class ResourceRGB;

struct RGBValue {
    int red = 0;
    int green = 0;
    int blue = 0;
    RGBValue() = default;
    RGBValue(int r, int g, int b) : red(r), green(g), blue(b) {}
    bool operator==(const RGBValue &o) const {
        return red == o.red && green == o.green && blue == o.blue;
    }
    bool operator!=(const RGBValue &o) const { return !(*this == o); }
};

class ResourceArena;

// A node of the tree. Every node of a tree lives in memory that the tree
// holds as a whole, with its name and value: a configuration of a hundred
// thousand entries is a few large allocations, not several per token, and
// goes in one step. So only what `read` returned may be deleted, and that
// releases the whole tree. Each node is as small as its fields make it:
// the kernel prepares every page a large tree touches, which costs more
// than building the nodes.
class ResourceNode {
public:
    // Type codes; they are printed in messages and tested by isListOf.
    enum Type {
        GroupType = 1,
        ListType = 2,
        IntType = 3,
        BooleanType = 4,
        RGBType = 5,
        StringType = 6,
        IdentifierType = 8
    };

    virtual ~ResourceNode();
    // Nodes live in memory of their tree, which deleting the first one
    // releases: made only in place, by the reader.
    static void operator delete(void *node);
    static void *operator new(size_t) = delete;
    static void *operator new(size_t, void *at) noexcept { return at; }
    ResourceNode(const ResourceNode &) = delete;
    ResourceNode &operator=(const ResourceNode &) = delete;

    // The most bytes a TCF file may hold. Real ones hold a few kilobytes; the
    // cap keeps the memory of a run bounded on an input that never ends
    // (/dev/zero, a pipe fed forever) or is not a TCF file at all.
    static constexpr qsizetype maxFileSize = 64 * 1024 * 1024;

    // Reads a TCF file. Returns the first top-level node, or null when the
    // file cannot be opened or read, is larger than maxFileSize (found while
    // reading, so it also stops a file that never ends), holds a syntax error
    // or holds no entry. A file too large and syntax errors are reported
    // through reportError unless `quiet` is true.
    // `nativeName`, when given, is the name as the system knows it (the
    // bytes of the command line): a name that is not valid in the local
    // encoding does not survive the way through a Unicode string.
    static ResourceNode *read(const QString &fileName, bool quiet,
                              const QByteArray &nativeName = QByteArray());
    // The same on a text in memory; `fileName` is what messages and
    // srcFileName() name.
    static ResourceNode *readText(const QByteArray &text, const QString &fileName, bool quiet);

    // The entry's name (ASCII); empty for a list element.
    const char *name() const { return mName; }
    // Its length in bytes.
    int nameLength() const { return mNameLength; }
    ResourceNode *next() const { return mNext; }
    int type() const { return mType; }
    int line() const { return mLine; }
    int column() const { return mColumn; }
    const QString &srcFileName() const { return *mFileName; }

    // The first node called `name` among this node and its following
    // siblings, or null. A name holding `separator` is a path: each further
    // segment is looked up among the children of the group found so far.
    ResourceNode *search(const char *name, char separator = '.');

    virtual ResourceGroup *toResGroup() { return nullptr; }
    virtual ResourceList *toResList() { return nullptr; }
    virtual ResourceString *toResString() { return nullptr; }
    virtual ResourceInt *toResInt() { return nullptr; }
    virtual ResourceBoolean *toResBoolean() { return nullptr; }
    virtual ResourceIdentifier *toResIdentifier() { return nullptr; }
    virtual ResourceRGB *toResRGB() { return nullptr; }

protected:
    // `name` (NUL-terminated, `nameLength` bytes) and `fileName` belong to
    // the tree.
    ResourceNode(int type, const char *name, int nameLength, const QString *fileName, int line,
                 int column)
        : mType(type), mLine(line), mColumn(column), mNameLength(nameLength), mName(name),
          mFileName(fileName) {}

private:
    friend class ResourceParser;
    int mType;
    int mLine;
    int mColumn;
    int mNameLength;
    const char *mName;
    const QString *mFileName;
    ResourceNode *mNext = nullptr;
};

// The kinds of node. They hold nothing that needs releasing of its own:
// their memory goes with the tree's.
class ResourceGroup : public ResourceNode {
public:
    ResourceGroup *toResGroup() override { return this; }
    // Head of the children's sibling chain, or null for an empty group.
    ResourceNode *first() const { return mFirst; }

private:
    friend class ResourceParser;
    ResourceGroup(const char *name, int nameLength, const QString *fileName, int line, int column)
        : ResourceNode(GroupType, name, nameLength, fileName, line, column) {}
    ResourceNode *mFirst = nullptr;
};

class ResourceList : public ResourceNode {
public:
    ResourceList *toResList() override { return this; }
    // Head of the elements' sibling chain, or null for an empty list.
    ResourceNode *first() const { return mFirst; }
    // True when every element has the type code `type` (so also for an empty list).
    bool isListOf(int type) const;

private:
    friend class ResourceParser;
    ResourceList(const char *name, int nameLength, const QString *fileName, int line, int column)
        : ResourceNode(ListType, name, nameLength, fileName, line, column) {}
    ResourceNode *mFirst = nullptr;
};

class ResourceString : public ResourceNode {
public:
    ResourceString *toResString() override { return this; }
    // Never null: "" is the empty string. Made from the tree's UTF-8 bytes
    // at each call.
    QString value() const;

private:
    friend class ResourceParser;
    ResourceString(const char *name, int nameLength, const QString *fileName, int line, int column,
                   const char *bytes, qsizetype length)
        : ResourceNode(StringType, name, nameLength, fileName, line, column), mBytes(bytes),
          mLength(length) {}
    const char *mBytes;
    qsizetype mLength;
};

class ResourceInt : public ResourceNode {
public:
    ResourceInt *toResInt() override { return this; }
    int32_t value() const { return mValue; }

private:
    friend class ResourceParser;
    ResourceInt(const char *name, int nameLength, const QString *fileName, int line, int column,
                int32_t value)
        : ResourceNode(IntType, name, nameLength, fileName, line, column), mValue(value) {}
    int32_t mValue;
};

class ResourceBoolean : public ResourceNode {
public:
    ResourceBoolean *toResBoolean() override { return this; }
    bool value() const { return mValue; }

private:
    friend class ResourceParser;
    ResourceBoolean(const char *name, int nameLength, const QString *fileName, int line,
                    int column, bool value)
        : ResourceNode(BooleanType, name, nameLength, fileName, line, column), mValue(value) {}
    bool mValue;
};

class ResourceIdentifier : public ResourceNode {
public:
    ResourceIdentifier *toResIdentifier() override { return this; }
    // The bare word (ASCII).
    const char *value() const { return mValue; }

private:
    friend class ResourceParser;
    ResourceIdentifier(const char *name, int nameLength, const QString *fileName, int line,
                       int column, const char *value)
        : ResourceNode(IdentifierType, name, nameLength, fileName, line, column), mValue(value) {}
    const char *mValue;
};

class ResourceRGB : public ResourceNode {
public:
    ResourceRGB *toResRGB() override { return this; }
    const RGBValue &value() const { return mValue; }

private:
    friend class ResourceParser;
    ResourceRGB(const char *name, int nameLength, const QString *fileName, int line, int column,
                const RGBValue &value)
        : ResourceNode(RGBType, name, nameLength, fileName, line, column), mValue(value) {}
    RGBValue mValue;
};

#endif
