// Every message the program can print has a French translation.
//
// The messages are found in the sources: every call of translate() and of the
// helpers that hand a source text on to it (parseError, printUsageLine, ...)
// whose source text is a string literal. A message that reaches translate()
// through a variable must be covered by a rule below that names where its
// literals are assigned; a call whose source text cannot be traced fails the
// test, so that a new way of printing messages cannot slip past it. Each
// message is then looked up, with its context and comment, in the compiled
// French catalogues, exactly as the program looks it up at run time.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QTranslator>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The unit that scanFile works on. Character literals are filed under Number, so that only real
// string literals can count as message texts.
struct Token {
    enum Kind { Identifier, String, Punctuation, Number } kind;
    std::string text; // decoded bytes for a string
    // Line on which the token begins, counted from 1. For joined literals it is the line of the
    // first one.
    int line;
};

// Value of a hexadecimal digit, or -1 for any other character, which is what ends the reading of a
// \x escape in tokenize.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// C++ tokens, without comments and preprocessor lines; adjacent string
// literals are joined, escapes decoded, so that a string token holds the
// bytes the program passes on.
std::vector<Token> tokenize(const std::string &s) {
    std::vector<Token> tokens;
    size_t i = 0;
    int line = 1;
    // True until something other than blanks is met on the line. A '#' starts a preprocessor
    // directive only there.
    bool lineStart = true;
    const size_t n = s.size();
    auto isIdent = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    // Blanks, line ends and comments leave no token, so two literals with just these between them
    // meet here and become one, as the C++ compiler joins them: "joined " "text" gives the single
    // token "joined text".
    auto addString = [&](const std::string &bytes, int at) {
        if (!tokens.empty() && tokens.back().kind == Token::String)
            tokens.back().text += bytes;
        else
            tokens.push_back({Token::String, bytes, at});
    };
    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // Skips the directive with its continuation lines, so the name in an #include is not taken
        // for a string and macro bodies are not scanned. The final line feed is left to the main
        // loop, which counts it and sets lineStart again.
        if (c == '#' && lineStart) {
            while (i < n && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n')
                    ++line, ++i;
                ++i;
            }
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            // Steps over both opening characters first, so that the star of the opening cannot
            // also serve as the star of the closing.
            i += 2;
            while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n')
                    ++line;
                ++i;
            }
            i += 2;
            continue;
        }
        // The whole word is read before deciding what it is, because the prefix of a string
        // literal, such as u8 or R, looks like an identifier until the quote after it is seen.
        if (isIdent(c) && !(c >= '0' && c <= '9')) {
            size_t j = i;
            while (j < n && isIdent(s[j]))
                ++j;
            std::string word = s.substr(i, j - i);
            // Raw strings: R"delim(...)delim", with an optional encoding prefix.
            if (j < n && s[j] == '"' && !word.empty() && word.back() == 'R' &&
                (word == "R" || word == "u8R" || word == "LR" || word == "uR" || word == "UR")) {
                // The delimiter stands between the quote and the parenthesis. For R"code(...)code"
                // it is "code", so the body ends at the first )code" and quotes inside it do not
                // matter. The body is taken byte for byte, since raw strings have no escapes.
                const size_t open = s.find('(', j);
                const std::string delimiter = ")" + s.substr(j + 1, open - j - 1) + "\"";
                const size_t close = s.find(delimiter, open);
                const std::string body = s.substr(open + 1, close - open - 1);
                // Remembers the starting line before the line feeds of the body are added to the
                // count.
                const int at = line;
                for (char b : body)
                    line += b == '\n';
                addString(body, at);
                i = close + delimiter.size();
                continue;
            }
            if (j < n && s[j] == '"' &&
                (word == "u8" || word == "L" || word == "u" || word == "U")) {
                i = j; // encoding prefix of an ordinary literal
                continue;
            }
            tokens.push_back({Token::Identifier, word, line});
            i = j;
            continue;
        }
        if (c >= '0' && c <= '9') {
            size_t j = i;
            // Takes digit separators and signed exponents along, so 1'000 and 1.5e-3 are one token
            // each. If the apostrophe were left behind, it would open a character literal and
            // swallow the code after it.
            while (j < n &&
                   (isIdent(s[j]) || s[j] == '.' || s[j] == '\'' ||
                    ((s[j] == '+' || s[j] == '-') &&
                     (s[j - 1] == 'e' || s[j - 1] == 'E' || s[j - 1] == 'p' || s[j - 1] == 'P'))))
                ++j;
            tokens.push_back({Token::Number, s.substr(i, j - i), line});
            i = j;
            continue;
        }
        // String and character literals share the decoding; only the closing quote and the kind of
        // token at the end differ.
        if (c == '"' || c == '\'') {
            const char quote = c;
            const int at = line;
            std::string bytes;
            ++i;
            while (i < n && s[i] != quote) {
                char d = s[i++];
                if (d == '\\' && i < n) {
                    d = s[i++];
                    switch (d) {
                    case 'n':
                        bytes += '\n';
                        break;
                    case 't':
                        bytes += '\t';
                        break;
                    case 'r':
                        bytes += '\r';
                        break;
                    case 'a':
                        bytes += '\a';
                        break;
                    case 'b':
                        bytes += '\b';
                        break;
                    case 'f':
                        bytes += '\f';
                        break;
                    case 'v':
                        bytes += '\v';
                        break;
                    // A \x escape runs on for as long as hexadecimal digits follow: \x41 gives 4 *
                    // 16 + 1 = 65, the letter A.
                    case 'x': {
                        int value = 0;
                        while (i < n && hexValue(s[i]) >= 0)
                            value = value * 16 + hexValue(s[i++]);
                        bytes += (char)value;
                        break;
                    }
                    // A backslash before a line end continues the literal on the next line. It
                    // adds no byte, but the line still counts.
                    case '\n':
                        ++line;
                        break;
                    default:
                        // An octal escape has at most three digits, the first already in d: \101
                        // gives (1 * 8 + 0) * 8 + 1 = 65.
                        if (d >= '0' && d <= '7') {
                            int value = d - '0';
                            for (int k = 0; k < 2 && i < n && s[i] >= '0' && s[i] <= '7'; ++k)
                                value = value * 8 + (s[i++] - '0');
                            bytes += (char)value;
                        } else {
                            bytes += d; // \" \' \\ \?
                        }
                    }
                } else {
                    if (d == '\n')
                        ++line;
                    bytes += d;
                }
            }
            ++i;
            // A character literal keeps its apostrophes in the token text, so '(' or ',' is not
            // mistaken for a bracket or comma when scanFile matches parentheses and splits
            // arguments.
            if (quote == '"')
                addString(bytes, at);
            else
                tokens.push_back({Token::Number, "'" + bytes + "'", at});
            continue;
        }
        // Both pairs must stay whole for scanFile. It looks for "::" in front of a name, and it
        // takes a lone ">" there for the end of a type, so a split "->" would make
        // reader->parseError(...) look like a declaration and its message would be missed.
        if (i + 1 < n && ((c == ':' && s[i + 1] == ':') || (c == '-' && s[i + 1] == '>'))) {
            tokens.push_back({Token::Punctuation, s.substr(i, 2), line});
            i += 2;
            continue;
        }
        tokens.push_back({Token::Punctuation, std::string(1, c), line});
        ++i;
    }
    return tokens;
}

// A function that passes one or more of its arguments to translate() as
// source texts. `file` limits a generic name to the file that defines it.
struct MessageFunction {
    const char *name;
    const char *file;    // file name suffix, or null for any file
    int contextArgument; // index, or -1 for the fixed `context`
    const char *context;
    // Indexes count from 0. A call can carry several messages, and an index beyond the arguments
    // actually given is passed over, which allows for optional ones.
    std::vector<int> sourceArguments;
    int commentArgument; // index, or -1 for the fixed `comment`
    const char *comment;
};

// A message that reaches translate() through a variable: the literals
// assigned to `variable` in `file` are its possible source texts.
struct IndirectSource {
    // A rule applies when the path ends with `file`, the call stands in `function`, and the
    // argument is `variable` itself or an element of it.
    const char *file;
    const char *function; // the function holding the translate() call
    const char *variable;
    const char *context;
    const char *comment;
};

// The key of a catalogue lookup. All three parts count: the same source text under another context
// or comment is another message and needs its own translation. An absent comment is stored as an
// empty string.
struct Message {
    std::string context, source, comment;
    bool operator<(const Message &o) const {
        return std::tie(context, source, comment) < std::tie(o.context, o.source, o.comment);
    }
    bool operator==(const Message &o) const {
        return context == o.context && source == o.source && comment == o.comment;
    }
};

// Where a message was met, for the failure report. It is not part of the key.
struct Site {
    std::string file;
    int line;
};

struct Scan {
    // Inserting a message that is already there changes nothing, so the site kept is the first one
    // scanned.
    std::map<Message, Site> messages;
    // Readable descriptions of the calls whose arguments could not be followed, each starting with
    // file and line.
    std::vector<std::string> untraced;
};

// The table that scanFile compares calls with. Where an index is -1 the fixed text beside it is
// used, and a null fixed text means an empty one. A new helper that forwards source texts needs a
// row here; otherwise literals given to it are not collected, and the variable in its own
// translate() call is reported as untraced.
const std::vector<MessageFunction> &messageFunctions() {
    static const std::vector<MessageFunction> functions = {
        {"translate", nullptr, 0, nullptr, {1}, 2, nullptr},
        {"QT_TRANSLATE_NOOP", nullptr, 0, nullptr, {1}, -1, nullptr},
        {"QT_TRANSLATE_NOOP3", nullptr, 0, nullptr, {1}, 2, nullptr},
        {"parseError", nullptr, -1, "Error", {0}, 1, nullptr},
        {"parseWarning", nullptr, -1, "Warning", {0}, 1, nullptr},
        {"parseErrorInContext", nullptr, 0, nullptr, {1}, -1, nullptr},
        {"invalidateBlock", nullptr, -1, "Error", {0}, -1, nullptr},
        {"readDefinition", "tdfreader_defs.cpp", -1, "Error", {1}, -1, nullptr},
        {"readTextOperand", "tdfreader_records_notes.cpp", -1, "Error", {3, 4}, -1, nullptr},
        {"printUsageLine", nullptr, -1, "Usage", {0}, -1, nullptr},
        {"error", "tcf/resource.cpp", -1, "Load TCF", {2}, -1, nullptr},
        {"numberedEntry", "tcf/tcfload.cpp", -1, "Load TCF", {4}, -1, nullptr},
        {"printError", "split/tdfsplit.cpp", 1, nullptr, {2}, 3, nullptr},
        {"writeSynchronisation", nullptr, -1, "Title", {0}, -1, "Title of Synchronisation"},
    };
    return functions;
}

// Rules for the variables that scanFile may trace. Each rule covers one variable in one function,
// so the same variable name elsewhere is still reported.
const std::vector<IndirectSource> &indirectSources() {
    static const std::vector<IndirectSource> sources = {
        {"run/kelsplit.cpp", "checkOptions", "failure", "Error", nullptr},
        {"tcf/tcfload.cpp", "typeError", "kindTexts", "Resource Type", nullptr},
    };
    return sources;
}

// Functions whose translate() calls only forward what their callers pass.
const std::set<std::string> &forwarders() {
    // Compares by name alone, without the file limit of the table. Inside a function of such a
    // name a variable argument is expected and not reported, while literals are still collected.
    static const std::set<std::string> names = [] {
        std::set<std::string> n;
        for (const MessageFunction &f : messageFunctions())
            n.insert(f.name);
        return n;
    }();
    return names;
}

bool endsWith(const std::string &s, const char *suffix) {
    const std::string t(suffix);
    // The length is compared first, because the subtraction would wrap around for a string shorter
    // than the suffix.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Source-like text of the tokens from `from` up to but not including `to`, with one blank between
// them: kindTexts[k] becomes "kindTexts [ k ]". The comparison with the rules in scanFile relies
// on that spacing.
std::string join(const std::vector<Token> &tokens, size_t from, size_t to) {
    std::string text;
    for (size_t k = from; k < to; ++k) {
        if (!text.empty())
            text += ' ';
        text += tokens[k].kind == Token::String ? "\"" + tokens[k].text + "\"" : tokens[k].text;
    }
    return text;
}

// String literals assigned to `variable`: `variable = ...;` or
// `variable[] = {...};`, all literals up to the end of the statement.
// Literals inside QT_TRANSLATE_NOOP markers are the markers' own messages:
// they are only counted in `markers`.
std::vector<std::string> assignedLiterals(const std::vector<Token> &t, const std::string &variable,
                                          int *markers) {
    // The search covers the whole file, not just the function that the rule names, because a table
    // such as kindTexts is defined outside it.
    std::vector<std::string> literals;
    *markers = 0;
    for (size_t k = 0; k + 1 < t.size(); ++k) {
        if (t[k].kind != Token::Identifier || t[k].text != variable)
            continue;
        size_t j = k + 1;
        if (t[j].text == "[") {
            while (j < t.size() && t[j].text != "]")
                ++j;
            if (j < t.size())
                ++j;
        }
        // The tokenizer yields "==" as two "=" tokens, so a second one means a comparison, whose
        // literal is not an assigned value.
        if (j >= t.size() || t[j].text != "=" || (j + 1 < t.size() && t[j + 1].text == "="))
            continue;
        // A semicolon ends the statement only outside brackets. Both branches of cond ? "a" : "b"
        // lie before it, so both literals are collected.
        int depth = 0;
        for (++j; j < t.size(); ++j) {
            const std::string &x = t[j].text;
            if (t[j].kind == Token::Punctuation) {
                if (x == "(" || x == "[" || x == "{")
                    ++depth;
                else if (x == ")" || x == "]" || x == "}")
                    --depth;
                else if (x == ";" && depth <= 0)
                    break;
            } else if (t[j].kind == Token::String) {
                literals.push_back(x);
            } else if (t[j].kind == Token::Identifier && x.rfind("QT_TRANSLATE_NOOP", 0) == 0 &&
                       j + 1 < t.size() && t[j + 1].text == "(") {
                // Skips to the parenthesis that closes the marker, so that its context and source
                // are not collected as plain literals. scanFile records them when it meets the
                // marker itself, because the markers have rows in messageFunctions().
                int inner = 0;
                for (++j; j < t.size(); ++j)
                    if (t[j].text == "(")
                        ++inner;
                    else if (t[j].text == ")" && --inner == 0)
                        break;
                ++*markers;
            }
        }
    }
    return literals;
}

// Walks the tokens of one file once, tracking which function each brace belongs to. Each call of a
// listed function is split into arguments, and its messages go into `scan`; what cannot be
// followed goes into scan.untraced. Results add up over several calls with the same `scan`.
void scanFile(const std::string &path, const std::string &text, Scan &scan) {
    const std::vector<Token> t = tokenize(text);
    // Words that stand before a parenthesis without naming a function. A block after if (...)
    // therefore keeps the name of the function around it.
    static const std::set<std::string> control = {"if",    "while",  "for",    "switch",
                                                  "catch", "return", "sizeof", "decltype"};
    // Keywords that may come directly before a call. Without this list, return translate(...)
    // would pass for a declaration with the return type "return".
    static const std::set<std::string> notTypes = {"return", "else", "case",   "throw",
                                                   "do",     "new",  "delete", "co_return"};
    // Enclosing function of every '{', inherited by blocks and lambdas.
    std::vector<std::string> scopes{""};
    auto isString = [&](size_t from, size_t to) {
        // One token is enough, because tokenize has already joined adjacent literals.
        return to == from + 1 && t[from].kind == Token::String;
    };
    auto isNull = [&](size_t from, size_t to) {
        return to == from + 1 &&
               (t[from].text == "nullptr" || t[from].text == "NULL" || t[from].text == "0");
    };
    auto where = [&](int line) { return path + ":" + std::to_string(line); };

    for (size_t k = 0; k < t.size(); ++k) {
        const Token &token = t[k];
        if (token.kind == Token::Punctuation && token.text == "{") {
            // Starts from the surrounding name, which stays in force for plain blocks, control
            // statements, initialiser lists and lambdas.
            std::string name = scopes.back();
            size_t j = k;
            // Steps back over trailing qualifiers, so that the parameter list is also found in f()
            // const {.
            while (j > 0 && (t[j - 1].text == "const" || t[j - 1].text == "override" ||
                             t[j - 1].text == "noexcept" || t[j - 1].text == "final"))
                --j;
            if (j > 0 && t[j - 1].text == ")") {
                int depth = 0;
                size_t o = j - 1;
                // Walks back from the closing parenthesis to its partner; the identifier before
                // that is the function name. For TDFReader::parseError(...) { it is parseError,
                // without the class, which is the form that forwarders() holds.
                for (;; --o) {
                    if (t[o].text == ")")
                        ++depth;
                    else if (t[o].text == "(" && --depth == 0)
                        break;
                    if (o == 0)
                        break;
                }
                if (o > 0 && t[o - 1].kind == Token::Identifier && !control.count(t[o - 1].text))
                    name = t[o - 1].text;
            }
            scopes.push_back(name);
            continue;
        }
        if (token.kind == Token::Punctuation && token.text == "}") {
            // The empty name at the bottom stays, so scopes.back() remains valid even after a
            // surplus closing brace.
            if (scopes.size() > 1)
                scopes.pop_back();
            continue;
        }
        if (token.kind != Token::Identifier || k + 1 >= t.size() || t[k + 1].text != "(")
            continue;

        const MessageFunction *function = nullptr;
        for (const MessageFunction &f : messageFunctions())
            if (token.text == f.name && (f.file == nullptr || endsWith(path, f.file)))
                function = &f;
        if (function == nullptr)
            continue;

        // A declaration or definition has a type (or Class::) in front of the name.
        size_t before = k;
        // Looks past the class name: in void TDFReader::parseError( the deciding token is void,
        // not the "::".
        if (before >= 2 && t[before - 1].text == "::")
            before -= 2;
        if (before > 0) {
            const Token &p = t[before - 1];
            if ((p.kind == Token::Identifier && !notTypes.count(p.text)) || p.text == "*" ||
                p.text == "&" || p.text == ">" || p.text == "~")
                continue;
        }

        // Arguments, split at the commas of the call's own level.
        std::vector<std::pair<size_t, size_t>> arguments;
        // The walk begins at the call's own parenthesis, so its arguments lie at depth 1 and
        // commas inside nested brackets are passed over. For translate("Usage", pick(a, b)) this
        // gives two arguments, not three.
        int depth = 0;
        size_t start = k + 2, j = k + 1;
        for (; j < t.size(); ++j) {
            const std::string &x = t[j].text;
            if (t[j].kind != Token::Punctuation)
                continue;
            if (x == "(" || x == "[" || x == "{") {
                ++depth;
            } else if (x == ")" || x == "]" || x == "}") {
                if (--depth == 0)
                    break;
            } else if (x == "," && depth == 1) {
                arguments.push_back({start, j});
                start = j + 1;
            }
        }
        // Adds the last argument, which no comma follows. For an empty pair of parentheses j
        // equals start and the list stays empty.
        if (j > start)
            arguments.push_back({start, j});

        const std::string enclosing = scopes.back();
        const bool forwarding = forwarders().count(enclosing) != 0;
        auto untraced = [&](const std::string &what, size_t from, size_t to) {
            scan.untraced.push_back(where(token.line) + ": " + token.text + "(): " + what + " '" +
                                    join(t, from, to) + "'");
        };

        // Text of a context or comment argument. A missing argument and a null one both give the
        // empty string, so the two ways of leaving out a comment lead to the same message.
        // Anything else that is not a literal clears `ok`, and is reported unless a forwarding
        // function merely passes it on.
        auto argumentText = [&](int index, const char *fixed, bool &ok,
                                const char *role) -> std::string {
            if (index < 0)
                return fixed ? fixed : "";
            if (index >= (int)arguments.size())
                return "";
            const auto [from, to] = arguments[index];
            if (isString(from, to))
                return t[from].text;
            if (isNull(from, to))
                return "";
            ok = false;
            if (!forwarding)
                untraced(std::string(role) + " is not a literal:", from, to);
            return "";
        };

        for (int sourceIndex : function->sourceArguments) {
            if (sourceIndex >= (int)arguments.size())
                continue;
            const auto [from, to] = arguments[sourceIndex];
            std::vector<std::string> sources;
            if (isString(from, to)) {
                sources.push_back(t[from].text);
            } else if (forwarding) {
                // The text comes from the callers of this function, and their own calls are
                // examined where they stand.
                continue;
            } else {
                // An already translated text handed on, e.g. parseError(translate(...)).
                bool translated = false;
                // The inner call needs no handling here: the main loop goes on token by token and
                // reaches it as a call of its own. In parseWarning(translate("Warning", "nested"))
                // the text is thus recorded once, by translate.
                for (size_t x = from; x + 1 < to; ++x)
                    if (t[x].kind == Token::Identifier && t[x + 1].text == "(" &&
                        (forwarders().count(t[x].text) || t[x].text == "fillArgs" ||
                         t[x].text == "fillArgList"))
                        translated = true;
                if (translated)
                    continue;
                const std::string expression = join(t, from, to);
                bool known = false;
                for (const IndirectSource &rule : indirectSources()) {
                    if (!endsWith(path, rule.file) || enclosing != rule.function)
                        continue;
                    // The rule's variable must be the whole argument or be indexed. "kindTexts [ k
                    // ]" fits the rule for kindTexts; a longer expression that merely contains the
                    // name does not.
                    if (expression != rule.variable &&
                        expression.rfind(std::string(rule.variable) + " [", 0) != 0)
                        continue;
                    int markers = 0;
                    const std::vector<std::string> literals =
                        assignedLiterals(t, rule.variable, &markers);
                    // Markers alone are enough: all texts of the variable may stand in
                    // QT_TRANSLATE_NOOP, whose messages are recorded separately. With neither
                    // literals nor markers the rule has found nothing, and the call is reported as
                    // untraced.
                    known = !literals.empty() || markers > 0;
                    for (const std::string &literal : literals)
                        scan.messages.insert(
                            {{rule.context, literal, rule.comment ? rule.comment : ""},
                             {path, token.line}});
                }
                if (!known)
                    untraced("source text is not a literal:", from, to);
                continue;
            }
            bool ok = true;
            const std::string context =
                argumentText(function->contextArgument, function->context, ok, "context");
            const std::string comment =
                argumentText(function->commentArgument, function->comment, ok, "comment");
            // Without a known context and comment there is no key to look up.
            if (!ok)
                continue;
            for (const std::string &source : sources)
                scan.messages.insert({{context, source, comment}, {path, token.line}});
        }
    }
}

QString sourceDir() {
    return QStringLiteral(KELSPLIT_SOURCE_DIR);
}

// Scans every .cpp and .h file below src and counts those it could open, so that the caller can
// tell a wrong directory from sources without findings. Paths are made relative to the source
// directory, which keeps the reports short; the rules match on the end of the path.
Scan scanSources(int *files) {
    Scan scan;
    *files = 0;
    QDirIterator it(sourceDir() + "/src", {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        scanFile(QDir(sourceDir()).relativeFilePath(path).toStdString(), bytes.toStdString(), scan);
        ++*files;
    }
    return scan;
}

// Keeps a message on one line of the failure report by writing its line feeds and quotes as
// escapes.
std::string printable(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

TEST(Catalogue, ScannerTracesLiteralsWrappersAndVariables) {
    // One snippet with each way a message reaches translate(), and the
    // pitfalls of reading C++: comments, escapes, joined literals, quotes in
    // character literals, declarations, forwarding bodies.
    const std::string code = R"code(
#include "not/a/message.h"
QString translate(const char *context, const char *sourceText, const char *comment);
void TDFReader::parseError(const char *source, const char *comment) {
    parseError(translate("Error", source, comment));   // forwarding body
}
void f() {
    // translate("Error", "commented out");
    char q = '"'; /* translate("Error", "in a block comment") */
    translate("Error", "can't open \"%1\"\n", "%1 is a file name");
    translate("Warning", "joined " "text");
    reader.parseError("bad number", nullptr, 5);
    parseWarning(translate("Warning", "nested"));
    printError(stderr, "Warning", "from printError", "%1 is a file name");
}
void checkOptions() {
    const char *failure = nullptr;
    if (x) failure = "Error: first\n";
    else failure = cond ? "Error: second\n" : "Error: third\n";
    translate("Error", failure);
}
void g(const char *text) { translate("Usage", text); }
)code";
    const std::string markers = R"code(
const char *const kindTexts[] = {QT_TRANSLATE_NOOP("Resource Type", "a list"), 0};
void typeError(int k) { translate("Resource Type", kindTexts[k]); }
)code";
    Scan scan;
    // The paths are chosen to fit indirectSources(): together with the function names in the
    // snippets they bring the rules for `failure` and `kindTexts` into play.
    scanFile("src/run/kelsplit.cpp", code, scan);
    scanFile("src/tcf/tcfload.cpp", markers, scan);
    std::set<Message> found;
    for (const auto &entry : scan.messages)
        found.insert(entry.first);
    const std::set<Message> expected = {
        {"Error", "can't open \"%1\"\n", "%1 is a file name"},
        {"Warning", "joined text", ""},
        {"Error", "bad number", ""},
        {"Warning", "nested", ""},
        {"Error", "Error: first\n", ""},
        {"Error", "Error: second\n", ""},
        {"Error", "Error: third\n", ""},
        {"Resource Type", "a list", ""},
    };
    // Comparing whole sets also catches texts that must not be found, such as those in comments or
    // the one given to printError.
    EXPECT_EQ(found, expected);
    // printError is a message function in the split engine only; g() passes
    // a variable that no rule traces.
    ASSERT_EQ(scan.untraced.size(), 1u);
    EXPECT_NE(scan.untraced[0].find("src/run/kelsplit.cpp:22: translate()"), std::string::npos)
        << scan.untraced[0];
}

TEST(Catalogue, EveryMessageOfTheProgramHasAFrenchTranslation) {
    int files = 0;
    const Scan scan = scanSources(&files);
    // A wrong source path would yield no messages, and the test would then pass without having
    // checked anything. The minimum number of messages further down guards against a scanner that
    // has stopped recognising calls.
    ASSERT_GT(files, 10) << "sources not found under " << KELSPLIT_SOURCE_DIR;

    std::string untraced;
    for (const std::string &site : scan.untraced)
        untraced += "  " + site + "\n";
    EXPECT_TRUE(scan.untraced.empty())
        << "messages whose source text this test cannot trace (pass a literal, or add a "
           "rule to tests/install/catalogue_test.cpp):\n"
        << untraced;
    ASSERT_GT(scan.messages.size(), 100u) << "the scan found too few messages";

    // The compiled catalogues, loaded the way the program loads them.
    const QString locale = QStringLiteral(KELSPLIT_TEST_VORNEXDIR) + "/lib/locale";
    // A message may be in either catalogue. The second is asked only when the first returns an
    // empty text, which is what QTranslator gives for a message it does not have.
    QTranslator messages, banner;
    ASSERT_TRUE(messages.load("kelsplit_fr", locale))
        << "no kelsplit_fr catalogue in " << locale.toStdString();
    ASSERT_TRUE(banner.load("plonident_fr", locale))
        << "no plonident_fr catalogue in " << locale.toStdString();
    std::string missing;
    int count = 0;
    for (const auto &[message, site] : scan.messages) {
        // Turns the empty string that stands for "no comment" back into null, which also leaves
        // the comment out of the report.
        const char *comment = message.comment.empty() ? nullptr : message.comment.c_str();
        QString text = messages.translate(message.context.c_str(), message.source.c_str(), comment);
        if (text.isEmpty())
            text = banner.translate(message.context.c_str(), message.source.c_str(), comment);
        if (text.isEmpty()) {
            // Missing messages are gathered rather than failing at the first, so one run lists all
            // of them with their sites.
            ++count;
            missing += "  " + site.file + ":" + std::to_string(site.line) + ": [" +
                       message.context + "] \"" + printable(message.source) + "\"" +
                       (comment ? std::string(" (comment \"") + comment + "\")" : "") + "\n";
        }
    }
    EXPECT_EQ(count, 0) << count << " of " << scan.messages.size()
                        << " messages have no French translation:\n"
                        << missing;
}

} // namespace
