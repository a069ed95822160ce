// The three token readers that every record handler uses. Every line of a
// trace goes through them, so plain ASCII never touches a text codec and a
// string costs one allocation: the resulting QString itself.

#include "tdf/tdfreader.h"

#include <QTextCodec>

#include <memory>

namespace {

// Removes each backslash and keeps the character after it unexamined.
void unescapeInPlace(QString &s) {
    QChar *d = s.data();
    const qsizetype n = s.size();
    qsizetype w = 0;
    for (qsizetype r = 0; r < n; ++r) {
        if (d[r] == QLatin1Char('\\') && r + 1 < n)
            ++r;
        d[w++] = d[r];
    }
    s.truncate(w);
}

bool isUtf8Continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

int TDFReader::utf8CharacterLength(const unsigned char *s) {
    const unsigned char c = s[0];
    unsigned char low = 0x80, high = 0xBF;
    int length;
    if (c < 0xC2 || c > 0xF4)
        return 1;
    if (c < 0xE0) {
        length = 2;
    } else if (c < 0xF0) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // overlong
        else if (c == 0xED)
            high = 0x9F; // surrogates
    } else {
        length = 4;
        if (c == 0xF0)
            low = 0x90; // overlong
        else if (c == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    }
    if (s[1] < low || s[1] > high)
        return 1;
    for (int i = 2; i < length; ++i)
        if (!isUtf8Continuation(s[i]))
            return 1;
    return length;
}

QString TDFReader::decodeUtf8String(const char *start, qsizetype length, bool escapes) {
    // Decode first and unescape the characters, as a backslash before a
    // byte of an invalid sequence escapes the replacement character.
    QString text = QString::fromUtf8(start, length);
    if (escapes)
        unescapeInPlace(text);
    return text;
}

namespace {

// The full reading of a number token: decimal, or hexadecimal with an 'h'
// suffix, leading zeros not counted. Kept out of line so that the decimal
// fast path in readNumber saves no registers.
[[gnu::noinline]] bool readNumberToken(TDFReader &reader, const char *&cursor, quint32 &value) {
    const char *p = cursor;
    unsigned char digits[10];
    int significant = 0;
    int leadingZeros = 0;
    bool hexadecimal = false;
    bool letterPending = false;
    bool first = true;
    for (;; first = false) {
        const unsigned char c = (unsigned char)*p;
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;

        if (digit >= 0 && !hexadecimal) {
            if (digit == 0 && significant == 0) {
                ++leadingZeros;
            } else {
                if (significant == 10) {
                    reader.parseError("number overflow");
                    cursor = p;
                    return false;
                }
                digits[significant++] = (unsigned char)digit;
                if (digit > 9)
                    letterPending = true;
            }
            ++p;
        } else if ((c == 'h' || c == 'H') && !hexadecimal) {
            if (first) {
                // A token cannot start with the suffix.
                value = 0;
                return false;
            }
            hexadecimal = true;
            letterPending = false;
            ++p;
        } else if (TDFReader::isSpace((char)c)) {
            ++p;
            break;
        } else if (c == 0) {
            break;
        } else {
            if (first) {
                value = 0;
                return false;
            }
            // Also anything after the 'h' suffix.
            reader.parseError("bad number");
            cursor = p;
            return false;
        }
    }
    cursor = p;

    if (letterPending) {
        reader.parseError("hexadecimal number must be terminated by 'h'");
        return false;
    }
    quint32 v = 0;
    if (hexadecimal) {
        if (significant > 8) {
            reader.parseError("32 bits number overflow");
            return false;
        }
        for (int i = 0; i < significant; ++i)
            v = (v << 4) | digits[i];
    } else {
        // Ten decimal digits are accepted and wrap modulo 2^32.
        for (int i = 0; i < significant; ++i)
            v = v * 10u + digits[i];
    }
    value = v;
    return significant > 0 || leadingZeros > 0;
}

} // namespace

bool TDFReader::readNumberSlow(const char *&cursor, quint32 &value) {
    // Most tokens are plain decimal or hexadecimal numbers; anything else
    // takes the full reading from the start.
    return readDecimal(cursor, value) || readHexadecimal(cursor, value) ||
           readNumberToken(*this, cursor, value);
}

int TDFReader::readLineNumbers(const char *line, ReadNumber *numbers) {
    // Past the opcode, as parseLine takes it; a shorter line has no numbers.
    if (line[0] == 0 || line[1] == 0)
        return 0;
    const char *p = line + 2;
    // Lines come in pieces short enough for 16-bit offsets, a number's end
    // included.
    static_assert(TDFLineReader::maxLine + 16 <= 0xffff, "offsets fit 16 bits");
    int count = 0;
    while (count < readNumbersCapacity) {
        skipSpaces(p);
        const qsizetype start = p - line;
        // The full reading of a token that starts with a quote or is the
        // line's end: no number, nothing reported, the cursor where it was.
        // Tested first, since every line ends so and no number starts so.
        if (*p == '"' || *p == 0) {
            numbers[count++] = {(uint16_t)start, (uint16_t)start, 0};
            break;
        }
        quint32 value = 0;
        if (!readDecimal(p, value) && !readHexadecimal(p, value))
            break;
        numbers[count++] = {(uint16_t)start, (uint16_t)(p - line), value};
    }
    return count;
}

bool TDFReader::readString(const char *&cursor, QString &text, bool absentResult) {
    text = QString();
    if (*cursor != '"')
        return absentResult;
    if (textCodec != nullptr)
        return readCodecString(cursor, text);

    // Quote and backslash are ASCII and never part of a multi-byte UTF-8
    // sequence, so the closing quote can be found on the bytes.
    const char *start = cursor + 1;
    const char *p = start;
    bool ascii = true;
    bool escapes = false;
    for (;;) {
        const unsigned char c = (unsigned char)*p;
        if (c == 0)
            return false;
        if (c == '"')
            break;
        if (c == '\\') {
            if (p[1] == 0)
                return false;
            escapes = true;
            if ((unsigned char)p[1] >= 0x80)
                ascii = false;
            p += 2;
            continue;
        }
        if (c >= 0x80)
            ascii = false;
        ++p;
    }
    const qsizetype length = p - start;

    if (ascii && !escapes) {
        text = QString::fromLatin1(start, length);
    } else if (ascii) {
        QString s(length, Qt::Uninitialized);
        QChar *d = s.data();
        qsizetype w = 0;
        for (const char *r = start; r < p; ++r) {
            if (*r == '\\')
                ++r;
            d[w++] = QLatin1Char(*r);
        }
        s.truncate(w);
        text = std::move(s);
    } else {
        text = decodeUtf8String(start, length, escapes);
    }

    // Past the closing quote and one separator character.
    ++p;
    if (*p != 0)
        p += utf8CharacterLength((const unsigned char *)p);
    cursor = p;
    return true;
}

bool TDFReader::readPlainString(const char *&cursor, QLatin1StringView &text) const {
    if (*cursor != '"' || textCodec != nullptr)
        return false;
    const char *start = cursor + 1;
    const char *p = start;
    unsigned char c;
    // A quote ends the text; NUL, a backslash or a byte beyond ASCII leaves
    // the token to readString.
    while ((c = (unsigned char)*p) != '"') {
        if (c == 0 || c == '\\' || c >= 0x80)
            return false;
        ++p;
    }
    text = QLatin1StringView(start, p - start);
    // Past the closing quote and one separator character, as readString.
    c = (unsigned char)*++p;
    if (c != 0)
        p += c < 0x80 ? 1 : utf8CharacterLength((const unsigned char *)p);
    cursor = p;
    return true;
}

// A string in a legacy encoding: decoded byte by byte so that the cursor
// moves over exactly the bytes of the characters taken, whatever the codec.
bool TDFReader::readCodecString(const char *&cursor, QString &text) {
    std::unique_ptr<QTextDecoder> decoder(textCodec->makeDecoder());
    const char *p = cursor + 1;
    QString raw;
    qsizetype scanned = 0;
    qsizetype closing = -1;
    bool escaped = false;
    while (closing < 0) {
        if (*p == 0)
            return false;
        raw += decoder->toUnicode(p, 1);
        ++p;
        for (; scanned < raw.size(); ++scanned) {
            const QChar ch = raw.at(scanned);
            if (escaped) {
                escaped = false;
            } else if (ch == QLatin1Char('\\')) {
                escaped = true;
            } else if (ch == QLatin1Char('"')) {
                closing = scanned;
                break;
            }
        }
    }
    // The separator: one more character, unless the decoder already gave it.
    if (raw.size() <= closing + 1) {
        while (*p != 0) {
            const QString more = decoder->toUnicode(p, 1);
            ++p;
            if (!more.isEmpty())
                break;
        }
    }
    raw.truncate(closing);
    unescapeInPlace(raw);
    text = std::move(raw);
    if (text.isNull())
        text = QLatin1String("");
    cursor = p;
    return true;
}
