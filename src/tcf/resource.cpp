#include "tcf/resource.h"

#include "base/console.h"
#include "base/error.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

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

ResourceGroup::~ResourceGroup() {
    delete mFirst;
}

ResourceList::~ResourceList() {
    delete mFirst;
}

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

// ---------------------------------------------------------------------------
// The parser. It stops at the first syntax error, reports it once (file,
// line and column of the offending character) and gives no tree.

namespace {
const int maxNesting = 200; // deeper groups or lists are refused, not recursed into
const int maxShown = 40;    // longest token text quoted in a message

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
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
    return QString::asprintf("\\x%02x", unsigned(c));
}

enum class Tok { End, Word, String, Integer, Punct };

struct Token {
    Tok kind = Tok::End;
    QByteArray text; // a word's text; other tokens are only their span
    QString string;  // value of a string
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
        : mText(text), mFileName(fileName), mQuiet(quiet) {}

    ResourceNode *parse();

private:
    const QByteArray &mText;
    QString mFileName;
    bool mQuiet;
    qsizetype mPos = 0;
    int mLine = 1;
    int mColumn = 1;
    bool mFailed = false;
    int mDepth = 0;
    Token mTok;

    char peekByte(int ahead = 0) const {
        qsizetype i = mPos + ahead;
        return i < mText.size() ? mText.at(i) : '\0';
    }
    bool atEnd() const { return mPos >= mText.size(); }
    void consumeByte();

    void error(int line, int column, const char *source, const QString &a1 = QString(),
               const QString &a2 = QString());
    QString found() const;

    bool advance();
    bool lexString();
    bool lexInteger();

    bool parseEntries(ResourceNode **head, bool inGroup);
    ResourceNode *parseValue(const QByteArray &name, int line, int column);
    ResourceNode *parseList(const QByteArray &name, int line, int column);
    ResourceNode *parseGroup(const QByteArray &name, int line, int column);
    ResourceNode *parseRGB(const QByteArray &name, int line, int column);
    bool isPunct(char c) const { return mTok.kind == Tok::Punct && mTok.punct == c; }
    // The source text of a token, at most maxShown bytes of it, for a message.
    QString shownText(qsizetype start, qsizetype length) const {
        return QString::fromLatin1(mText.mid(start, std::min<qsizetype>(length, maxShown)));
    }
};

void ResourceParser::consumeByte() {
    char c = mText.at(mPos++);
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
bool ResourceParser::advance() {
    for (;;) {
        while (!atEnd()) {
            char c = peekByte();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                consumeByte();
            else
                break;
        }
        if (peekByte() == '#' && !atEnd()) {
            while (!atEnd() && peekByte() != '\n')
                consumeByte();
            continue;
        }
        break;
    }
    mTok = Token();
    mTok.line = mLine;
    mTok.column = mColumn;
    mTok.start = mPos;
    if (atEnd()) {
        mTok.kind = Tok::End;
        return true;
    }
    char c = peekByte();
    if (isNameStart(c)) {
        qsizetype start = mPos;
        while (!atEnd() && isNameChar(peekByte()))
            consumeByte();
        mTok.kind = Tok::Word;
        mTok.length = mPos - start;
        mTok.text = mText.mid(start, mTok.length);
        return true;
    }
    if (isDigit(c) || c == '-' || c == '+')
        return lexInteger();
    if (c == '"')
        return lexString();
    if (c != 0 && std::strchr("={}(),;", c)) { // strchr also finds the terminator
        consumeByte();
        mTok.kind = Tok::Punct;
        mTok.punct = c;
        mTok.length = 1;
        return true;
    }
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
    QByteArray bytes;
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
            if (mPos + 1 < mText.size() && e != '\n') {
                const char *from = "\"\\nt";
                const char *to = "\"\\\n\t";
                const char *k = std::strchr(from, e);
                if (e && k) {
                    consumeByte();
                    consumeByte();
                    bytes.append(to[k - from]);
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
        // Plain bytes up to the next quote, backslash or line end, at once.
        const qsizetype from = mPos;
        do
            consumeByte();
        while (!atEnd() && peekByte() != '"' && peekByte() != '\\' && peekByte() != '\n');
        bytes.append(mText.constData() + from, mPos - from);
    }
    mTok.kind = Tok::String;
    mTok.string = QString::fromUtf8(bytes); // never null, even when empty
    if (mTok.string.isNull())
        mTok.string = QLatin1String("");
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
        QByteArray name = mTok.text;
        int line = mTok.line, column = mTok.column;
        if (!advance())
            return false;
        ResourceNode *node = nullptr;
        if (isPunct('=')) {
            if (!advance())
                return false;
            node = parseValue(name, line, column);
        } else if (isPunct('{')) {
            node = parseGroup(name, line, column);
        } else {
            error(mTok.line, mTok.column,
                  QT_TRANSLATE_NOOP("Load TCF", "expected '=' or '{' after \"%1\", found %2"),
                  QString::fromLatin1(name.left(maxShown)), found());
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

ResourceNode *ResourceParser::parseValue(const QByteArray &name, int line, int column) {
    switch (mTok.kind) {
    case Tok::String: {
        auto *node = new ResourceString(name, mFileName, line, column, mTok.string);
        if (!advance()) {
            delete node;
            return nullptr;
        }
        return node;
    }
    case Tok::Integer: {
        auto *node = new ResourceInt(name, mFileName, line, column, mTok.integer);
        if (!advance()) {
            delete node;
            return nullptr;
        }
        return node;
    }
    case Tok::Word: {
        QByteArray word = mTok.text;
        if (!advance())
            return nullptr;
        if (word == "true" || word == "false")
            return new ResourceBoolean(name, mFileName, line, column, word == "true");
        if (word == "rgb" && isPunct('('))
            return parseRGB(name, line, column);
        return new ResourceIdentifier(name, mFileName, line, column, word);
    }
    case Tok::Punct:
        if (isPunct('('))
            return parseList(name, line, column);
        if (isPunct('{'))
            return parseGroup(name, line, column);
        break;
    case Tok::End:
        break;
    }
    error(mTok.line, mTok.column, QT_TRANSLATE_NOOP("Load TCF", "expected a value, found %1"),
          found());
    return nullptr;
}

ResourceNode *ResourceParser::parseGroup(const QByteArray &name, int line, int column) {
    // mTok is the opening brace.
    if (++mDepth > maxNesting) {
        error(mTok.line, mTok.column,
              QT_TRANSLATE_NOOP("Load TCF", "groups and lists nested too deeply"));
        return nullptr;
    }
    auto *group = new ResourceGroup(name, mFileName, line, column);
    bool ok = advance() && parseEntries(&group->mFirst, true);
    --mDepth;
    if (!ok) {
        delete group;
        return nullptr;
    }
    return group;
}

ResourceNode *ResourceParser::parseList(const QByteArray &name, int line, int column) {
    // mTok is the opening parenthesis.
    if (++mDepth > maxNesting) {
        error(mTok.line, mTok.column,
              QT_TRANSLATE_NOOP("Load TCF", "groups and lists nested too deeply"));
        return nullptr;
    }
    auto *list = new ResourceList(name, mFileName, line, column);
    ResourceNode **tail = &list->mFirst;
    bool ok = advance();
    while (ok && !isPunct(')')) {
        ResourceNode *element = parseValue(QByteArray(), mTok.line, mTok.column);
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
    if (!ok) {
        delete list;
        return nullptr;
    }
    return list;
}

ResourceNode *ResourceParser::parseRGB(const QByteArray &name, int line, int column) {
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
    return new ResourceRGB(name, mFileName, line, column, RGBValue(parts[0], parts[1], parts[2]));
}

ResourceNode *ResourceParser::parse() {
    ResourceNode *head = nullptr;
    if (!advance() || !parseEntries(&head, false) || mFailed) {
        delete head;
        return nullptr;
    }
    if (!head)
        error(1, 1, QT_TRANSLATE_NOOP("Load TCF", "file holds no entry"));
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
