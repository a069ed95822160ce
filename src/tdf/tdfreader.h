#ifndef KELSPLIT_TDF_TDFREADER_H
#define KELSPLIT_TDF_TDFREADER_H

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <memory>

class QTextCodec;
class TCFConfig;

// Reads a TSF or TDF file line by line, as a text-mode stream does: a
// carriage return right before a line feed is not part of the line, and a
// line longer than 63999 characters (line feed included) comes in pieces of
// 63999 characters. Each line is NUL-terminated and keeps its line feed.
class TDFLineReader {
public:
    static constexpr qsizetype maxLine = 63999;

    TDFLineReader() = default;
    ~TDFLineReader() { close(); }
    TDFLineReader(const TDFLineReader &) = delete;
    TDFLineReader &operator=(const TDFLineReader &) = delete;

    // Opens the file (name as given, in the local 8-bit encoding).
    bool open(const QString &fileName);
    void close();
    bool isOpen() const { return file != nullptr; }

    // The next line, valid until the next call; null at the end of the file
    // (or after a read error, see failed). `length` is its size in bytes.
    const char *next(qsizetype &length);
    bool failed() const { return readError; }

private:
    bool refill();

    FILE *file = nullptr;
    std::unique_ptr<char[]> chunk;
    qsizetype capacity = 0;
    qsizetype pos = 0;
    qsizetype end = 0;
    qsizetype savedAt = -1; // where next() put its NUL, and the byte it hid
    char savedByte = 0;
    bool heldCarriageReturn = false; // a CR read last, its LF maybe still unread
    bool atEnd = false;
    bool readError = false;
};

// Reads the record lines of TSF and TDF files.
class TDFReader {
public:
    explicit TDFReader(TCFConfig *configuration) : configuration(configuration) {}

    // The only bytes that separate tokens anywhere in a record line.
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Token readers. None skips leading whitespace; each consumes at most one
    // separator after its token.
    void skipSpaces(const char *&cursor) const {
        while (isSpace(*cursor))
            ++cursor;
    }
    bool readNumber(const char *&cursor, quint32 &value);
    bool readString(const char *&cursor, QString &text, bool absentResult);

    // Reports a problem at the current line (context "Error" / "Warning").
    void parseError(const QString &message);
    void parseError(const char *source, const char *comment = nullptr);
    void parseWarning(const QString &message);

    TCFConfig *configuration;
    QString fileName;
    quint32 lineNumber = 0;
    quint32 parseErrorCount = 0;
    bool resyncPending = false;
    quint32 resyncLine = 0;
    QTextCodec *textCodec = nullptr;

private:
    bool readCodecString(const char *&cursor, QString &text);
};

#endif
