#ifndef KELSPLIT_FUZZ_LINE_ORACLE_H
#define KELSPLIT_FUZZ_LINE_ORACLE_H

// What TDFLineSource must hand out, judged by the readers it stands in for:
// the lines, pieces, NUL flags, end and read error of TDFLineReader, and for
// every token what TDFReader's token readers give at that place (strings in
// their written form: UTF-8, a backslash before every quote and backslash).
// Shared by the unit tests and the fuzz target `lines`.

#include "split/tdflines.h"
#include "tdf/tdfreader.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct OracleLine {
    std::string bytes;
    bool holdsNul;
};

struct OracleReading {
    std::vector<OracleLine> lines;
    bool failed = false;
    bool opened = false;
};

// The lines of `name` as TDFLineReader gives them.
inline OracleReading readWithLineReader(const QString &name) {
    TDFLineReader reader;
    OracleReading r;
    r.opened = reader.open(name);
    qsizetype length;
    while (const char *line = r.opened ? reader.next(length) : nullptr)
        r.lines.push_back({std::string(line, (size_t)length), reader.lineHoldsNul()});
    r.failed = reader.failed();
    return r;
}

namespace lineOracle {

inline std::string at(size_t line, size_t token) {
    return "line " + std::to_string(line) + " token " + std::to_string(token);
}

// Strings in the written form of what readString gave, next to the source's
// texts between the same quotes: the two must be equal.
class Strings {
public:
    void add(const QString &text, const char *bytes, size_t length, std::string where) {
        written += '"';
        for (char c : text.toUtf8()) {
            if (c == '"' || c == '\\')
                written += '\\';
            written += c;
        }
        written += '"';
        mine += '"';
        mine.append(bytes, length);
        mine += '"';
        ends.push_back(mine.size());
        places.push_back(std::move(where));
    }
    std::string check() const {
        if (written == mine)
            return std::string();
        size_t k = 0;
        while (k < written.size() && k < mine.size() && written[k] == mine[k])
            ++k;
        size_t s = 0;
        while (s + 1 < ends.size() && ends[s] <= k)
            ++s;
        return "the text of a string is not its written form, first at " +
               (places.empty() ? std::string("?") : places[s]);
    }

private:
    std::string written;
    std::string mine;
    std::vector<std::string> places;
    std::vector<size_t> ends;
};

// The tokens of `l` against the token readers of `reader`: each must start
// where the blanks before it end and give what the reader gives there, and
// they must stop only at the line's end, at the limit, or where the plain
// reading cannot go on. "" when they do.
inline std::string checkTokens(const TDFLine &l, size_t index, TDFReader &reader,
                               Strings &strings) {
    const char *text = l.text;
    if (text[0] == 0 || text[1] == 0)
        return l.tokenCount == 0 ? std::string()
                                 : "tokens on a line too short, line " + std::to_string(index);
    const char *cursor = text + 2;
    for (size_t k = 0; k < l.tokenCount; ++k) {
        const TDFLineToken &t = l.tokens[k];
        TDFReader::skipSpaces(cursor);
        if (t.start != cursor - text)
            return "a token that does not start after the blanks, " + at(index, k);
        const char *c = cursor;
        switch (t.kind) {
        case TDFLineToken::Number: {
            quint32 value = 0;
            if (!reader.readNumber(c, value) || value != t.value)
                return "a number that readNumber does not give, " + at(index, k);
            const char *d = cursor;
            quint32 ignored;
            if (((t.flags & TDFLineToken::decimal) != 0) != TDFReader::readDecimal(d, ignored))
                return "a wrong decimal flag, " + at(index, k);
            break;
        }
        case TDFLineToken::String: {
            QString value;
            if (!reader.readString(c, value, false))
                return "a string that readString does not give, " + at(index, k);
            strings.add(value, l.string(t), t.string.length, at(index, k));
            const bool ascii = std::all_of(value.begin(), value.end(),
                                           [](QChar ch) { return ch.unicode() < 0x80; });
            if (((t.flags & TDFLineToken::ascii) != 0) != ascii)
                return "a wrong ASCII flag, " + at(index, k);
            if ((t.flags & TDFLineToken::verbatim) != 0 && t.string.text != t.start + 1u)
                return "a verbatim string outside its quotes, " + at(index, k);
            break;
        }
        case TDFLineToken::End: {
            quint32 value = 1;
            if (*cursor != '\0' || k + 1 != l.tokenCount || reader.readNumber(c, value))
                return "an End token not at the line's end, " + at(index, k);
            break;
        }
        default:
            return "a token of no kind, " + at(index, k);
        }
        if (t.end != c - text)
            return "a token that ends elsewhere than the reader's cursor, " + at(index, k);
        cursor = c;
    }
    if ((l.tokenCount > 0 && l.tokens[l.tokenCount - 1].kind == TDFLineToken::End) ||
        l.tokenCount == (uint32_t)TDFLineSource::maxTokens)
        return std::string();
    // Stopped early: what stands there is for the full reading.
    TDFReader::skipSpaces(cursor);
    const char *c = cursor;
    quint32 value;
    QString string;
    if (*cursor == '\0')
        return "no End token, line " + std::to_string(index);
    if (TDFReader::readDecimal(c, value) || TDFReader::readHexadecimal(c, value))
        return "a plain number not taken, line " + std::to_string(index);
    if (*cursor == '"' && reader.readString(c, string, false))
        return "a closed string not taken, line " + std::to_string(index);
    return std::string();
}

} // namespace lineOracle

// Reads the open `source` to its end and compares it with `expected`. ""
// when all is the same, else the first difference.
inline std::string compareLineSource(TDFLineSource &source, const OracleReading &expected) {
    TDFReader reader(nullptr);
    lineOracle::Strings strings;
    size_t index = 0;
    const auto lineFault = [&index](const char *what) {
        return std::string(what) + ", line " + std::to_string(index);
    };
    while (const TDFLine *l = source.next()) {
        if (index >= expected.lines.size())
            return lineFault("more lines than the line reader gives");
        const OracleLine &e = expected.lines[index];
        if (std::string(l->text, l->length) != e.bytes)
            return lineFault("other bytes than the line reader's");
        if (l->text[l->length] != '\0')
            return lineFault("no NUL after the line");
        if (((l->flags & TDFLineSource::holdsNul) != 0) != e.holdsNul)
            return lineFault("a wrong NUL flag");
        quint64 time = 0;
        const bool plain = !e.holdsNul && TDFReader::plainTimeLine(l->text, time);
        if (((l->flags & TDFLineSource::plainTime) != 0) != plain || (plain && l->time != time))
            return lineFault("a wrong plain time");
        const std::string tokens = lineOracle::checkTokens(*l, index, reader, strings);
        if (!tokens.empty())
            return tokens;
        ++index;
    }
    if (index != expected.lines.size())
        return lineFault("fewer lines than the line reader gives");
    if (source.failed() != expected.failed)
        return expected.failed ? "no read error" : "a read error";
    if (source.next() != nullptr)
        return "a line after the end";
    if (reader.parseErrorCount != 0)
        return "a token read ahead that the reader reports";
    return strings.check();
}

#endif
