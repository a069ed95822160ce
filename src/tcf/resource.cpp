#include "tcf/resource.h"

#include "tcf/chunks.h"

#include "base/console.h"
#include "base/error.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <sys/stat.h>

// The memory of a tree: its nodes, their names and values, one after the
// other in chunks that double up to 2 MB, and the file name that every node
// names. Chunks of 2 MB and more are whole huge pages where the system gives
// them: a configuration of a hundred thousand entries then costs a few page
// faults, not thousands.
class ResourceArena {
public:
    explicit ResourceArena(const QString &fileName) : fileName(fileName) {}
    ~ResourceArena() {
        for (Chunk *c = mChunks; c;) {
            Chunk *next = c->next;
            tcfmemory::giveChunk(c, c->size);
            c = next;
        }
    }
    ResourceArena(const ResourceArena &) = delete;
    ResourceArena &operator=(const ResourceArena &) = delete;

    // Sizes the first chunk for `bytes`: a tree of a large text then sits
    // in huge pages from its first node on.
    void expect(size_t bytes) {
        if (!mChunks)
            mNextChunk = std::max(mNextChunk, bytes);
    }
    void *take(size_t bytes) {
        bytes = (bytes + alignment - 1) & ~(alignment - 1);
        if (bytes > mLeft) {
            const size_t size = std::max(mNextChunk, bytes + sizeof(Chunk));
            mNextChunk = std::min(2 * mNextChunk, hugeSize);
            addChunk(size);
        }
        char *at = mFree;
        mFree += bytes;
        mLeft -= bytes;
        return at;
    }
    // A copy of `length` bytes.
    const char *copy(const char *bytes, size_t length) {
        char *at = static_cast<char *>(take(length + 1));
        std::memcpy(at, bytes, length);
        at[length] = 0;
        return at;
    }

    const QString fileName;

private:
    // What the nodes need: none holds a member aligned beyond a pointer.
    static constexpr size_t alignment = alignof(void *);
    static constexpr size_t hugeSize = tcfmemory::hugeSize;
    struct alignas(alignof(std::max_align_t)) Chunk {
        Chunk *next;
        size_t size;
    };
    // A chunk of at least `size` bytes, its header included.
    void addChunk(size_t size) {
        Chunk *c = static_cast<Chunk *>(tcfmemory::takeChunk(size));
        c->size = size;
        c->next = mChunks;
        mChunks = c;
        mFree = reinterpret_cast<char *>(c + 1);
        mLeft = size - sizeof(Chunk);
    }
    Chunk *mChunks = nullptr;
    char *mFree = nullptr;
    size_t mLeft = 0;
    size_t mNextChunk = 4096;
};

ResourceNode::~ResourceNode() = default;

void ResourceNode::operator delete(void *node) {
    // Only the first node of a tree is ever deleted. Every other node, and
    // what they refer to, live in the arena; the first one lives in memory
    // of its own, after the arena's address.
    ResourceArena **block = static_cast<ResourceArena **>(node) - 1;
    delete *block;
    ::operator delete(block);
}

bool ResourceList::isListOf(int type) const {
    for (const ResourceNode *n = mFirst; n; n = n->next())
        if (n->type() != type)
            return false;
    return true;
}

QString ResourceString::value() const {
    // ASCII, the usual text, is its own Latin-1, which converts faster.
    qsizetype k = 0;
    while (k < mLength && static_cast<unsigned char>(mBytes[k]) < 0x80)
        ++k;
    QString s =
        k == mLength ? QString::fromLatin1(mBytes, mLength) : QString::fromUtf8(mBytes, mLength);
    if (s.isNull())
        s = QLatin1String("");
    return s;
}

ResourceNode *ResourceNode::search(const char *name, char separator) {
    if (!name)
        return nullptr;
    size_t length = 0;
    while (name[length] != 0 && name[length] != separator)
        ++length;
    const char *end = name[length] != 0 ? name + length : nullptr;
    for (ResourceNode *n = this; n; n = n->mNext) {
        if (size_t(n->mNameLength) != length || (length > 0 && n->mName[0] != name[0]) ||
            std::memcmp(n->mName, name, length) != 0)
            continue;
        if (!end)
            return n;
        ResourceGroup *g = n->toResGroup();
        return g && g->first() ? g->first()->search(end + 1, separator) : nullptr;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The parser. It stops at the first syntax error, reports it once (file,
// line and column of the offending character) and gives no tree.

namespace {
const int maxNesting = 200; // deeper groups or lists are refused, not recursed into
const int maxShown = 40;    // longest token text quoted in a message

// Byte classes, one table lookup for each test the lexer makes per byte.
enum : unsigned char { Blank = 1, NameStart = 2, NameChar = 4, Digit = 8, Punct = 16 };
struct ByteClasses {
    unsigned char of[256] = {};
    constexpr ByteClasses() {
        of[(unsigned char)' '] = of[(unsigned char)'\t'] = of[(unsigned char)'\r'] = Blank;
        for (char c : {'=', '{', '}', '(', ')', ',', ';'})
            of[(unsigned char)c] = Punct;
        for (int c = 'a'; c <= 'z'; ++c)
            of[c] = of[c - 'a' + 'A'] = NameStart | NameChar;
        of[(unsigned char)'_'] = NameStart | NameChar;
        for (int c = '0'; c <= '9'; ++c)
            of[c] = NameChar | Digit;
    }
};
constexpr ByteClasses byteClasses;

bool isNameChar(char c) {
    return (byteClasses.of[(unsigned char)c] & NameChar) != 0;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A byte as it is shown in a message: itself when printable, else \xNN.
QString shownByte(unsigned char c) {
    if (c >= 0x20 && c < 0x7f)
        return QString(QChar(c));
    // A character outside ASCII is reported by its first byte alone: an "é" in UTF-8 outside a
    // string gives \xc3.
    return QString::asprintf("\\x%02x", unsigned(c));
}

enum class Tok { End, Word, String, Integer, Punct };

// A token is its span in the text; a string's bytes, escapes resolved, are
// in the parser's scratch buffer until the next string.
struct Token {
    Tok kind = Tok::End;
    int32_t integer = 0;
    char punct = 0;
    qsizetype start = 0; // the span of the token in the text
    qsizetype length = 0;
    int line = 1;
    int column = 1;
};
} // namespace

class ResourceParser {
public:
    ResourceParser(const QByteArray &text, const QString &fileName, bool quiet)
        : mText(text), mData(text.constData()), mSize(text.size()), mFileName(fileName),
          mQuiet(quiet) {}

    ResourceNode *parse();

private:
    const QByteArray &mText;
    const char *mData;
    qsizetype mSize;
    QString mFileName;
    bool mQuiet;
    qsizetype mPos = 0;
    int mLine = 1;
    int mColumn = 1;
    bool mFailed = false;
    int mDepth = 0;
    Token mTok;
    // The bytes of the last string token: a span of the text, or mString
    // once an escape was resolved in it.
    qsizetype mStringStart = 0;
    qsizetype mStringLength = 0;
    bool mStringEscaped = false;
    std::string mString;
    // The first node made gives the tree: it is the first top-level node,
    // since every node is made before its children, and deleting it
    // releases the arena.
    ResourceNode *mFirst = nullptr;
    ResourceArena *mArena = nullptr;
    // A copy of the text in the arena, where names and words end with a NUL
    // written over the byte after them once the lexer is past it; strings
    // without escapes are read from it as they are. It costs a copy, in huge
    // pages with the nodes after it, and no work per name.
    char *mCopy = nullptr;

    char peekByte(int ahead = 0) const {
        qsizetype i = mPos + ahead;
        return i < mSize ? mData[i] : '\0';
    }
    bool atEnd() const { return mPos >= mSize; }
    void consumeByte();
    // Past `n` bytes that are neither line feeds nor UTF-8 continuation bytes.
    void consumePlain(qsizetype n) {
        mPos += n;
        mColumn += int(n);
    }

    void error(int line, int column, const char *source, const QString &a1 = QString(),
               const QString &a2 = QString());
    QString found() const;

    bool advance();
    // Out of line: advance, which runs for every token, stays small.
    __attribute__((noinline)) bool lexString();
    __attribute__((noinline)) bool lexInteger();

    // The word of that span of the text, NUL-terminated in the copy; the
    // lexer must be past the byte after it.
    const char *word(qsizetype start, qsizetype length) {
        mCopy[start + length] = 0;
        return mCopy + start;
    }
    // A node of the tree, named by the span `nameStart`, `nameLength` of the
    // text (none for a list element).
    template <class Node, class... Args>
    Node *make(qsizetype nameStart, qsizetype nameLength, int line, int column, Args... args);

    bool parseEntries(ResourceNode **head, bool inGroup);
    ResourceNode *parseValue(qsizetype nameStart, qsizetype nameLength, int line, int column);
    ResourceNode *parseList(qsizetype nameStart, qsizetype nameLength, int line, int column);
    ResourceNode *parseGroup(qsizetype nameStart, qsizetype nameLength, int line, int column);
    ResourceNode *parseRGB(qsizetype nameStart, qsizetype nameLength, int line, int column);
    bool isPunct(char c) const { return mTok.kind == Tok::Punct && mTok.punct == c; }
    bool isWord(const char *word, qsizetype length) const {
        return mTok.kind == Tok::Word && mTok.length == length &&
               std::memcmp(mData + mTok.start, word, size_t(length)) == 0;
    }
    // The source text of a token, at most maxShown bytes of it, for a message.
    QString shownText(qsizetype start, qsizetype length) const {
        return QString::fromLatin1(mText.mid(start, std::min<qsizetype>(length, maxShown)));
    }
};

template <class Node, class... Args>
Node *ResourceParser::make(qsizetype nameStart, qsizetype nameLength, int line, int column,
                           Args... args) {
    const char *name = nameLength > 0 ? word(nameStart, nameLength) : "";
    Node *node;
    if (!mFirst) {
        // Preceded by the arena's address, for ResourceNode's delete.
        auto **at =
            static_cast<ResourceArena **>(::operator new(sizeof(ResourceArena *) + sizeof(Node)));
        *at = mArena;
        node = new (at + 1) Node(name, int(nameLength), &mArena->fileName, line, column, args...);
        mFirst = node;
    } else {
        node = new (mArena->take(sizeof(Node)))
            Node(name, int(nameLength), &mArena->fileName, line, column, args...);
    }
    return node;
}

void ResourceParser::consumeByte() {
    char c = mData[mPos++];
    if (c == '\n') {
        ++mLine;
        mColumn = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        // Columns count characters: UTF-8 continuation bytes add none.
        ++mColumn;
    }
}

void ResourceParser::error(int line, int column, const char *source, const QString &a1,
                           const QString &a2) {
    mFailed = true;
    if (mQuiet)
        return;
    QStringList values;
    for (const QString *value : {&a1, &a2})
        if (!value->isNull())
            values.append(*value);
    reportError(fillArgList(translate("Load TCF", source), values), mFileName, line, column);
}

QString ResourceParser::found() const {
    switch (mTok.kind) {
    case Tok::End:
        return translate("Load TCF", "end of file");
    case Tok::String:
        return translate("Load TCF", "a string");
    default: {
        QString shown = shownText(mTok.start, mTok.length);
        if (mTok.length > maxShown)
            shown += QLatin1String("...");
        return QLatin1Char('"') + shown + QLatin1Char('"');
    }
    }
}

// Reads the next token into mTok; false after a lexical error (reported).
// On locals: it runs for every token of the file.
bool ResourceParser::advance() {
    const char *const data = mData;
    const qsizetype size = mSize;
    qsizetype pos = mPos;
    int column = mColumn;
    for (;;) {
        // Blanks and line feeds.
        while (pos < size) {
            const unsigned char c = (unsigned char)data[pos];
            if (byteClasses.of[c] & Blank) {
                ++column;
            } else if (c == '\n') {
                ++mLine;
                column = 1;
            } else {
                break;
            }
            ++pos;
        }
        if (pos < size && data[pos] == '#') {
            // A comment up to its line feed, which gives the next column; at
            // the end of the text, the end's column counts its characters.
            const void *end = std::memchr(data + pos, '\n', size_t(size - pos));
            if (end) {
                pos = static_cast<const char *>(end) - data;
            } else {
                for (; pos < size; ++pos)
                    column += (static_cast<unsigned char>(data[pos]) & 0xC0) != 0x80;
            }
            continue;
        }
        break;
    }
    mPos = pos;
    mColumn = column;
    mTok.line = mLine;
    mTok.column = column;
    mTok.start = pos;
    mTok.length = 0;
    if (pos >= size) {
        mTok.kind = Tok::End;
        return true;
    }
    const char c = data[pos];
    const unsigned char kind = byteClasses.of[(unsigned char)c];
    if (kind & NameStart) {
        qsizetype end = pos + 1;
        while (end < size && isNameChar(data[end]))
            ++end;
        mTok.kind = Tok::Word;
        mTok.length = end - pos;
        consumePlain(mTok.length);
        return true;
    }
    if (kind & Punct) {
        consumePlain(1);
        mTok.kind = Tok::Punct;
        mTok.punct = c;
        mTok.length = 1;
        return true;
    }
    if (kind & Digit) {
        // The usual number: up to 9 decimal digits, which cannot overflow,
        // followed by no letter or digit; lexInteger takes every other.
        if (c != '0' || pos + 1 >= size || (data[pos + 1] != 'x' && data[pos + 1] != 'X')) {
            qsizetype end = pos;
            int32_t value = 0;
            while (end < size && end - pos < 9 &&
                   (byteClasses.of[(unsigned char)data[end]] & Digit)) {
                value = value * 10 + (data[end] - '0');
                ++end;
            }
            // A tenth digit is a name character too: it goes to lexInteger.
            if (end >= size || !isNameChar(data[end])) {
                mTok.kind = Tok::Integer;
                mTok.integer = value;
                mTok.length = end - pos;
                consumePlain(mTok.length);
                return true;
            }
        }
        return lexInteger();
    }
    if (c == '-' || c == '+')
        return lexInteger();
    if (c == '"')
        return lexString();
    error(mLine, mColumn, QT_TRANSLATE_NOOP("Load TCF", "unexpected character %1"),
          shownByte(static_cast<unsigned char>(c)));
    return false;
}

bool ResourceParser::lexInteger() {
    qsizetype start = mPos;
    bool negative = false;
    if (peekByte() == '-' || peekByte() == '+') {
        negative = peekByte() == '-';
        consumeByte();
    }
    bool valid = false;
    bool tooLarge = false;
    int64_t value = 0;
    const int64_t cap = int64_t(1) << 40; // beyond any 32-bit value, far from overflow
    if (peekByte() == '0' && (peekByte(1) == 'x' || peekByte(1) == 'X') &&
        hexValue(peekByte(2)) >= 0) {
        consumeByte();
        consumeByte();
        while (!atEnd() && hexValue(peekByte()) >= 0) {
            value = value * 16 + hexValue(peekByte());
            if (value > cap) {
                value = cap;
                tooLarge = true;
            }
            consumeByte();
            valid = true;
        }
    } else {
        while (!atEnd() && isDigit(peekByte())) {
            value = value * 10 + (peekByte() - '0');
            if (value > cap) {
                value = cap;
                tooLarge = true;
            }
            consumeByte();
            valid = true;
        }
    }
    // A number runs into no letter or digit: "12ab" and "0x" are one bad token.
    while (!atEnd() && isNameChar(peekByte())) {
        consumeByte();
        valid = false;
    }
    mTok.length = mPos - start;
    if (!valid) {
        error(mTok.line, mTok.column, QT_TRANSLATE_NOOP("Load TCF", "malformed integer %1"),
              QLatin1Char('"') + shownText(start, mTok.length) + QLatin1Char('"'));
        return false;
    }
    if (negative)
        value = -value;
    if (tooLarge || value < INT32_MIN || value > INT32_MAX) {
        error(mTok.line, mTok.column,
              QT_TRANSLATE_NOOP("Load TCF", "integer %1 out of 32-bit range"),
              shownText(start, mTok.length));
        return false;
    }
    mTok.kind = Tok::Integer;
    mTok.integer = int32_t(value);
    return true;
}

bool ResourceParser::lexString() {
    consumeByte(); // opening quote
    mStringStart = mPos;
    mStringEscaped = false;
    for (;;) {
        if (atEnd() || peekByte() == '\n') {
            error(mLine, mColumn,
                  QT_TRANSLATE_NOOP("Load TCF", "string not closed before the end of its line"));
            return false;
        }
        char c = peekByte();
        if (c == '"') {
            consumeByte();
            break;
        }
        if (c == '\\') {
            int line = mLine, column = mColumn;
            char e = peekByte(1);
            if (mPos + 1 < mSize && e != '\n') {
                const char *from = "\"\\nt";
                const char *to = "\"\\\n\t";
                const char *k = std::strchr(from, e);
                if (e && k) {
                    if (!mStringEscaped) {
                        mString.assign(mData + mStringStart, size_t(mPos - mStringStart));
                        mStringEscaped = true;
                    }
                    consumeByte();
                    consumeByte();
                    mString.push_back(to[k - from]);
                    continue;
                }
                error(line, column,
                      QT_TRANSLATE_NOOP("Load TCF", "unknown escape \"\\%1\" in string"),
                      shownByte(static_cast<unsigned char>(e)));
                return false;
            }
            consumeByte(); // the backslash; the line end is reported next
            continue;
        }
        // Plain bytes up to the next quote, backslash or line end, at once;
        // a UTF-8 continuation byte adds no column.
        const qsizetype from = mPos;
        int characters = 0;
        do {
            characters += (static_cast<unsigned char>(mData[mPos]) & 0xC0) != 0x80;
            ++mPos;
        } while (mPos < mSize && mData[mPos] != '"' && mData[mPos] != '\\' && mData[mPos] != '\n');
        mColumn += characters;
        if (mStringEscaped)
            mString.append(mData + from, size_t(mPos - from));
    }
    mStringLength = mPos - 1 - mStringStart;
    mTok.kind = Tok::String;
    mTok.length = mPos - mTok.start;
    return true;
}

bool ResourceParser::parseEntries(ResourceNode **head, bool inGroup) {
    ResourceNode **tail = head;
    for (;;) {
        if (inGroup && isPunct('}')) {
            return advance();
        }
        if (!inGroup && mTok.kind == Tok::End)
            return true;
        if (mTok.kind != Tok::Word) {
            if (inGroup)
                error(mTok.line, mTok.column,
                      QT_TRANSLATE_NOOP("Load TCF", "expected a name or '}', found %1"), found());
            else
                error(mTok.line, mTok.column,
                      QT_TRANSLATE_NOOP("Load TCF", "expected a name, found %1"), found());
            return false;
        }
        const qsizetype nameStart = mTok.start, nameLength = mTok.length;
        int line = mTok.line, column = mTok.column;
        if (!advance())
            return false;
        ResourceNode *node = nullptr;
        if (isPunct('=')) {
            if (!advance())
                return false;
            node = parseValue(nameStart, nameLength, line, column);
        } else if (isPunct('{')) {
            node = parseGroup(nameStart, nameLength, line, column);
        } else {
            error(mTok.line, mTok.column,
                  QT_TRANSLATE_NOOP("Load TCF", "expected '=' or '{' after \"%1\", found %2"),
                  QString::fromLatin1(mData + nameStart, std::min<qsizetype>(nameLength, maxShown)),
                  found());
            return false;
        }
        if (!node)
            return false;
        *tail = node;
        tail = &node->mNext;
        if (isPunct(';') && !advance())
            return false;
    }
}

// A node that a failure leaves unlinked stays in the arena until the tree
// goes, as the first node does.
ResourceNode *ResourceParser::parseValue(qsizetype nameStart, qsizetype nameLength, int line,
                                         int column) {
    switch (mTok.kind) {
    case Tok::String: {
        const char *bytes =
            mStringEscaped ? mArena->copy(mString.data(), mString.size()) : mCopy + mStringStart;
        auto *node =
            make<ResourceString>(nameStart, nameLength, line, column, bytes,
                                 mStringEscaped ? qsizetype(mString.size()) : mStringLength);
        if (!advance())
            return nullptr;
        return node;
    }
    case Tok::Integer: {
        auto *node = make<ResourceInt>(nameStart, nameLength, line, column, mTok.integer);
        if (!advance())
            return nullptr;
        return node;
    }
    case Tok::Word: {
        const qsizetype wordStart = mTok.start, wordLength = mTok.length;
        const bool isTrue = isWord("true", 4), isFalse = isWord("false", 5);
        const bool isRgb = isWord("rgb", 3);
        if (!advance())
            return nullptr;
        if (isTrue || isFalse)
            return make<ResourceBoolean>(nameStart, nameLength, line, column, isTrue);
        if (isRgb && isPunct('('))
            return parseRGB(nameStart, nameLength, line, column);
        return make<ResourceIdentifier>(nameStart, nameLength, line, column,
                                        word(wordStart, wordLength));
    }
    case Tok::Punct:
        if (isPunct('('))
            return parseList(nameStart, nameLength, line, column);
        if (isPunct('{'))
            return parseGroup(nameStart, nameLength, line, column);
        break;
    case Tok::End:
        break;
    }
    error(mTok.line, mTok.column, QT_TRANSLATE_NOOP("Load TCF", "expected a value, found %1"),
          found());
    return nullptr;
}

ResourceNode *ResourceParser::parseGroup(qsizetype nameStart, qsizetype nameLength, int line,
                                         int column) {
    // mTok is the opening brace.
    if (++mDepth > maxNesting) {
        error(mTok.line, mTok.column,
              QT_TRANSLATE_NOOP("Load TCF", "groups and lists nested too deeply"));
        return nullptr;
    }
    auto *group = make<ResourceGroup>(nameStart, nameLength, line, column);
    bool ok = advance() && parseEntries(&group->mFirst, true);
    --mDepth;
    return ok ? group : nullptr;
}

ResourceNode *ResourceParser::parseList(qsizetype nameStart, qsizetype nameLength, int line,
                                        int column) {
    // mTok is the opening parenthesis.
    if (++mDepth > maxNesting) {
        error(mTok.line, mTok.column,
              QT_TRANSLATE_NOOP("Load TCF", "groups and lists nested too deeply"));
        return nullptr;
    }
    auto *list = make<ResourceList>(nameStart, nameLength, line, column);
    ResourceNode **tail = &list->mFirst;
    bool ok = advance();
    while (ok && !isPunct(')')) {
        ResourceNode *element = parseValue(0, 0, mTok.line, mTok.column);
        if (!element) {
            ok = false;
            break;
        }
        *tail = element;
        tail = &element->mNext;
        if (isPunct(',')) {
            ok = advance();
        } else if (!isPunct(')')) {
            error(mTok.line, mTok.column,
                  QT_TRANSLATE_NOOP("Load TCF", "expected ',' or ')' in list, found %1"), found());
            ok = false;
        }
    }
    ok = ok && advance(); // past ')'
    --mDepth;
    return ok ? list : nullptr;
}

ResourceNode *ResourceParser::parseRGB(qsizetype nameStart, qsizetype nameLength, int line,
                                       int column) {
    // mTok is the parenthesis after "rgb".
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        if (!advance())
            return nullptr;
        if (mTok.kind != Tok::Integer) {
            error(mTok.line, mTok.column,
                  QT_TRANSLATE_NOOP("Load TCF", "expected an integer in rgb value, found %1"),
                  found());
            return nullptr;
        }
        if (mTok.integer < 0 || mTok.integer > 255) {
            error(mTok.line, mTok.column,
                  QT_TRANSLATE_NOOP("Load TCF", "rgb component %1 out of range 0 to 255"),
                  QString::number(mTok.integer));
            return nullptr;
        }
        parts[i] = mTok.integer;
        if (!advance())
            return nullptr;
        if (i < 2 && !isPunct(',')) {
            error(mTok.line, mTok.column,
                  QT_TRANSLATE_NOOP("Load TCF", "expected ',' in rgb value, found %1"), found());
            return nullptr;
        }
        if (i == 2 && !isPunct(')')) {
            error(mTok.line, mTok.column,
                  QT_TRANSLATE_NOOP("Load TCF", "expected ')' after rgb value, found %1"), found());
            return nullptr;
        }
    }
    if (!advance())
        return nullptr;
    return make<ResourceRGB>(nameStart, nameLength, line, column,
                             RGBValue(parts[0], parts[1], parts[2]));
}

ResourceNode *ResourceParser::parse() {
    mArena = new ResourceArena(mFileName);
    // About what the copy and the nodes of a text take, a few times its
    // size: what the first chunk holds beyond them is never touched. Up to
    // 64 MB, so that a large file does not ask for all of it at once.
    mArena->expect(std::min(size_t(mSize) * 5, size_t(64) << 20));
    mCopy = static_cast<char *>(mArena->take(size_t(mSize) + 1));
    std::memcpy(mCopy, mData, size_t(mSize));
    mCopy[mSize] = 0;
    ResourceNode *head = nullptr;
    if (!advance() || !parseEntries(&head, false) || mFailed || !head) {
        if (!mFailed && !head)
            error(1, 1, QT_TRANSLATE_NOOP("Load TCF", "file holds no entry"));
        // The first node takes every other with it.
        if (mFirst)
            delete mFirst;
        else
            delete mArena;
        return nullptr;
    }
    return head;
}

ResourceNode *ResourceNode::readText(const QByteArray &text, const QString &fileName, bool quiet) {
    return ResourceParser(text, fileName, quiet).parse();
}

ResourceNode *ResourceNode::read(const QString &fileName, bool quiet,
                                 const QByteArray &nativeName) {
    const QByteArray path = nativeName.isEmpty() ? QFile::encodeName(fileName) : nativeName;
    FILE *f = std::fopen(path.constData(), "rb");
    if (!f)
        return nullptr;
    QByteArray text;
    // Room for the whole file at once, so that a file near the cap does not
    // grow the buffer by doubling it; what is never written costs no memory.
    struct stat info;
    const bool regular = fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode);
    text.reserve(regular ? qsizetype(std::min<off_t>(info.st_size, maxFileSize)) : maxFileSize);
    // The tree keeps the text: a large one on huge pages costs a few page
    // faults instead of one per 4 KB.
    tcfmemory::adviseHuge(text.data(), size_t(text.capacity()));
    char buffer[65536];
    size_t n;
    bool tooLarge = false;
    while (!tooLarge && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        tooLarge = n > size_t(maxFileSize - text.size());
        if (!tooLarge)
            text.append(buffer, qsizetype(n));
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (tooLarge && !quiet)
        reportError(fillArgs(translate("Load TCF",
                                       "file larger than %1 bytes, the most a TCF file may hold",
                                       "%1 is a number"),
                             maxFileSize),
                    fileName, 0, 0);
    if (failed || tooLarge)
        return nullptr;
    return readText(text, fileName, quiet);
}
