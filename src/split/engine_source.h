/*
 * Reads a TDF file line by line and hands each line out as one record that is filled again at
 * every step. After open(), next() takes a line from the reader and sorts it: one that holds a NUL
 * carries neither time nor tokens, a plain time line carries its time, and any other line is
 * tokenised. The record and the token array belong to the source, so what next() returned holds
 * only until the next call.
 */
#ifndef KELSPLIT_SPLIT_ENGINE_SOURCE_H
#define KELSPLIT_SPLIT_ENGINE_SOURCE_H

// Stand-in for the line source of the engine: the lines of a TDFLineReader,
// tokenised on the caller's thread.

#include "tdf/tdfreader.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct TDFLineToken {
    enum Kind : uint8_t { Number, String, End };
    uint16_t start;
    uint16_t end;
    Kind kind;
    uint8_t flags;
    uint16_t reserved;
    union {
        uint32_t value;
        struct {
            uint32_t text;
            uint32_t length;
        } string;
    };
};

struct TDFLine {
    const char *text;
    uint32_t length;
    uint32_t flags;
    uint64_t time;
    const TDFLineToken *tokens;
    uint32_t tokenCount;
    // Only for String tokens: the union of any other kind does not hold an offset.
    const char *string(const TDFLineToken &t) const { return text + t.string.text; }
};

class TDFLineSource {
public:
    static constexpr uint32_t holdsNul = 1, plainTime = 2;
    explicit TDFLineSource(int) {}
    bool open(const QString &fileName, const QByteArray &nativeName = QByteArray()) {
        return reader.open(fileName, nativeName);
    }
    void close() { reader.close(); }
    const TDFLine *next() {
        qsizetype length = 0;
        const char *text = reader.next(length);
        if (text == nullptr)
            return nullptr;
        line.text = text;
        line.length = (uint32_t)length;
        line.flags = reader.lineHoldsNul() ? holdsNul : 0;
        line.time = 0;
        tokens.clear();
        quint64 time = 0;
        // With a NUL inside, the text would seem to end early to code that stops at 0, so such a
        // line is not parsed.
        if (line.flags == 0 && TDFReader::plainTimeLine(text, time)) {
            line.flags = plainTime;
            line.time = time;
        } else if (line.flags == 0) {
            tokenise(text);
        }
        line.tokens = tokens.data();
        line.tokenCount = (uint32_t)tokens.size();
        return &line;
    }
    bool failed() const { return reader.failed(); }

private:
    // Tokens begin at the third character. An End token comes last only if the whole line was
    // understood; anything else, or 64 tokens, just stops the list.
    void tokenise(const char *text) {
        if (text[0] == 0 || text[1] == 0)
            return;
        const char *p = text + 2;
        while (tokens.size() < 64) {
            TDFReader::skipSpaces(p);
            TDFLineToken t{};
            t.start = (uint16_t)(p - text);
            if (*p == 0) {
                t.kind = TDFLineToken::End;
                t.end = t.start;
                tokens.push_back(t);
                return;
            }
            if (*p == '"') {
                // ASCII without backslashes only.
                const char *q = p + 1;
                while (*q != 0 && *q != '"' && *q != '\\' && (unsigned char)*q < 0x80)
                    ++q;
                if (*q != '"')
                    return;
                t.kind = TDFLineToken::String;
                t.string.text = (uint32_t)(p + 1 - text);
                t.string.length = (uint32_t)(q - p - 1);
                // The end lies one past the character after the closing quote, if there is one: in
                // `m "ab" 7` the token has start 2, text 3, length 2 and end 7.
                ++q;
                if (*q != 0) {
                    if ((unsigned char)*q >= 0x80)
                        return;
                    ++q;
                }
                t.end = (uint16_t)(q - text);
                tokens.push_back(t);
                p = q;
                continue;
            }
            quint32 value = 0;
            if (!TDFReader::readDecimal(p, value) && !TDFReader::readHexadecimal(p, value))
                return;
            t.kind = TDFLineToken::Number;
            t.value = value;
            t.end = (uint16_t)(p - text);
            tokens.push_back(t);
        }
    }

    TDFLineReader reader;
    TDFLine line{};
    std::vector<TDFLineToken> tokens;
};

#endif
