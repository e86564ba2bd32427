/*
 * Finds string literals, classes and function bodies in C++ text without parsing the language.
 * scanSource first has mask blank whatever could hold misleading braces or words, then walks the
 * masked text once, deciding at each '{' from the text before it what kind of block opens. Masking
 * keeps the length and nearly everything else rests on that: an offset into masked is also an
 * offset into the source, so literals, bodies and line numbers can be compared directly. The
 * lookups on SourceFile work on these stored offsets.
 */
#include "SourceScan.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace lint {

namespace {

// The cast is needed because isalnum is undefined for negative values, which a plain char can hold
// for non-ASCII bytes.
bool isIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Blanks comments, preprocessor lines and the insides of literals, keeping every offset and
// newline; collects the string literals on the way.
void mask(const std::string& text, std::string& out, std::vector<Literal>& literals) {
    // Starting from a copy and overwriting single characters with spaces is what keeps the offsets
    // equal; nothing may be inserted or removed here.
    out = text;
    size_t n = text.size();
    // True while only blanks have been seen on the line, so an indented "#include" counts as a
    // directive while a '#' after code does not.
    bool lineStart = true;
    for (size_t i = 0; i < n;) {
        char c = text[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (lineStart && (c == ' ' || c == '\t')) {
            ++i;
            continue;
        }
        if (lineStart && c == '#') {
            // The directive runs to the end of the line, longer with a trailing backslash.
            while (i < n && text[i] != '\n') {
                // The backslash is blanked but the newline after it stays, and the scan goes on
                // into the next line as part of the same directive.
                if (text[i] == '\\' && i + 1 < n && text[i + 1] == '\n') {
                    out[i] = ' ';
                    i += 2;
                    continue;
                }
                out[i++] = ' ';
            }
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') out[i++] = ' ';
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            // A comment that is never closed runs to the end of the text.
            end = end == std::string::npos ? n : end + 2;
            for (; i < end; ++i)
                if (text[i] != '\n') out[i] = ' ';
            continue;
        }
        // The test of the character before keeps an identifier that ends in R from being taken for
        // the prefix of a raw string.
        if (c == 'R' && i + 1 < n && text[i + 1] == '"' && (i == 0 || !isIdent(text[i - 1]))) {
            size_t open = text.find('(', i + 2);
            if (open == std::string::npos) break;
            // The delimiter between quote and parenthesis is part of the closing mark: R"x(a)b)x"
            // ends at )x" and not at the first ')', so its value is "a)b". No escapes are decoded.
            std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            size_t end = text.find(close, open);
            end = end == std::string::npos ? n : end;
            literals.push_back({text.substr(open + 1, end - open - 1), i + 1});
            for (size_t k = open + 1; k < end; ++k)
                if (text[k] != '\n') out[k] = ' ';
            // Steps over the closing mark; the minimum keeps an unclosed raw string from moving
            // past the end.
            i = std::min(n, end + close.size());
            continue;
        }
        // Character literals are blanked as well, or a '{' in single quotes would upset the brace
        // count. Only double-quoted text is collected. The quotes themselves stay in the masked
        // text.
        if (c == '"' || c == '\'') {
            size_t start = i++;
            std::string value;
            while (i < n && text[i] != c && text[i] != '\n') {
                if (text[i] == '\\' && i + 1 < n) {
                    char e = text[i + 1];
                    // An escaped quote or backslash stands for itself, and being taken as a pair
                    // it cannot end the literal.
                    value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    out[i] = out[i + 1] = ' ';
                    i += 2;
                    continue;
                }
                value += text[i];
                out[i++] = ' ';
            }
            if (c == '"') literals.push_back({value, start});
            ++i;
            continue;
        }
        ++i;
    }
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// "public engine::LayerLoaderOf<T>" -> "LayerLoaderOf"
std::string baseName(std::string s) {
    s = trim(s);
    for (const char* word : {"public ", "protected ", "private ", "virtual "})
        while (s.rfind(word, 0) == 0) s = trim(s.substr(std::char_traits<char>::length(word)));
    // Template arguments go before the scope is cut: in "A<b::C>" the last "::" lies inside the
    // brackets and would otherwise give the wrong name.
    size_t lt = s.find('<');
    if (lt != std::string::npos) s = s.substr(0, lt);
    size_t colon = s.rfind("::");
    if (colon != std::string::npos) s = s.substr(colon + 2);
    return trim(s);
}

std::vector<std::string> splitTopLevel(const std::string& s, char sep) {
    std::vector<std::string> parts;
    // Separators inside brackets do not split: "A<int, float>, B" gives "A<int, float>" and " B".
    // Parts keep their blanks, and a blank last part is dropped.
    int depth = 0;
    std::string cur;
    for (char c : s) {
        if (c == '<' || c == '(') ++depth;
        if (c == '>' || c == ')') --depth;
        if (c == sep && depth == 0) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!trim(cur).empty()) parts.push_back(cur);
    return parts;
}

enum class BlockKind { Namespace, Class, Function, Other };
// An index rather than a pointer, because the vectors grow while blocks are open. For Namespace
// and Other it is unused and set to 0.
struct Block {
    BlockKind kind;
    size_t index;  // into functions or classes
};

}  // namespace

int SourceFile::lineAt(size_t pos) const {
    // Lines count from 1. With line starts 0, 10 and 25, offset 10 finds 25 as the first start
    // beyond it, at index 2, so the line is 2. The start at 0 is always present, which keeps the
    // result at 1 or more.
    auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), pos);
    return static_cast<int>(it - lineStarts.begin());
}

std::string SourceFile::maskedLine(size_t pos) const {
    int line = lineAt(pos);
    size_t b = lineStarts[line - 1];
    size_t e = masked.find('\n', b);
    return masked.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

std::vector<const Literal*> SourceFile::literalsIn(size_t begin, size_t end) const {
    std::vector<const Literal*> out;
    // The range includes begin and excludes end. The pointers lead into this object's list and
    // last only as long as it is unchanged.
    for (const auto& l : literals)
        if (l.pos >= begin && l.pos < end) out.push_back(&l);
    return out;
}

const FunctionDef* SourceFile::functionAt(size_t pos) const {
    // Recorded bodies do not overlap, since the scan records nothing inside a function, so the
    // first match is the only one.
    for (const auto& f : functions)
        if (pos >= f.bodyBegin && pos < f.bodyEnd) return &f;
    return nullptr;
}

size_t SourceFile::closingParen(size_t open) const {
    // The offset given must be that of a '('. Working on the masked text keeps parentheses in
    // ordinary strings and comments out of the count.
    int depth = 0;
    for (size_t i = open; i < masked.size(); ++i) {
        if (masked[i] == '(') ++depth;
        if (masked[i] == ')' && --depth == 0) return i;
    }
    return std::string::npos;
}

SourceFile scanSource(const std::string& name, const std::string& text) {
    SourceFile f;
    f.name = name;
    mask(text, f.masked, f.literals);
    f.lineStarts.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') f.lineStarts.push_back(i + 1);

    // An access label ends in ':' and not in ';', so it stays in front of the next header, as in
    // "public: void draw()", and has to be removed. The lookahead leaves "::" alone.
    static const std::regex accessLabel(R"(\b(public|private|protected)\s*:(?!:))");
    // Must match the whole header, so a function returning "struct A*" is not taken for a class,
    // nor is "enum class", which does not begin with the class word. The groups are the name and
    // the list of bases.
    static const std::regex classHead(
        R"(^(?:template\s*<[^{]*>\s*)?(?:class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)(?:\s+final)?\s*(?::([^{]*))?$)");
    // Anchored at the end, so it takes the name right before the parenthesis and leaves the return
    // type: "void engine::Node::draw" gives "engine::Node::draw".
    static const std::regex qualifiedName(R"(((?:\w+\s*::\s*)*~?\w+)\s*$)");

    const std::string& m = f.masked;
    std::vector<Block> stack;
    int functionDepth = 0;  // braces open inside the current function body
    size_t segStart = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        char c = m[i];
        // Inside a function only braces are counted, so lambdas, local classes and plain blocks
        // are not recorded and their text belongs to the enclosing body.
        if (functionDepth > 0) {
            if (c == '{') ++functionDepth;
            if (c == '}' && --functionDepth == 0) {
                f.functions[stack.back().index].bodyEnd = i;
                stack.pop_back();
                segStart = i + 1;
            }
            continue;
        }
        // segStart marks where the next header begins: after the last ';', '{' or '}' outside a
        // function body.
        if (c == ';') {
            segStart = i + 1;
        } else if (c == '}') {
            // A '}' with nothing open is ignored.
            if (!stack.empty()) {
                if (stack.back().kind == BlockKind::Class) f.classes[stack.back().index].bodyEnd = i;
                stack.pop_back();
            }
            segStart = i + 1;
        } else if (c == '{') {
            size_t headerStart = segStart;
            while (headerStart < i && std::isspace(static_cast<unsigned char>(m[headerStart]))) ++headerStart;
            std::string header = trim(std::regex_replace(m.substr(segStart, i - segStart), accessLabel, " "));
            segStart = i + 1;
            std::smatch sm;
            bool inClass = !stack.empty() && stack.back().kind == BlockKind::Class;
            // Namespaces and extern blocks are pushed only so that their '}' has something to pop;
            // what they hold is scanned as at the top level.
            if (std::regex_search(header, std::regex(R"(\bnamespace\b|^extern\b)"))) {
                stack.push_back({BlockKind::Namespace, 0});
            } else if (std::regex_match(header, sm, classHead)) {
                ClassDef cd;
                cd.name = sm[1];
                if (sm[2].matched)
                    for (const auto& b : splitTopLevel(sm[2], ',')) cd.bases.push_back(baseName(b));
                cd.bodyBegin = i + 1;
                f.classes.push_back(cd);
                stack.push_back({BlockKind::Class, f.classes.size() - 1});
            } else {
                size_t paren = header.find('(');
                size_t eq = header.find('=');
                // An '=' after the parenthesis is a default argument, as in "void f(int a = 1)".
                // One before it usually marks an initializer, as in "x = g(1)".
                bool isFunction = paren != std::string::npos &&
                                  (eq == std::string::npos || eq > paren || header.compare(eq - 1, 2, "==") == 0 ||
                                   header.find("operator") != std::string::npos);
                std::string before = paren == std::string::npos ? "" : header.substr(0, paren);
                if (isFunction && std::regex_search(before, sm, qualifiedName)) {
                    FunctionDef fd;
                    // Blanks around "::" are removed so the scope can be cut by plain search.
                    // "engine::Node::draw" then gives name "draw" and class "Node", the innermost
                    // scope. Without a scope, a function written inside a class body takes that
                    // class's name.
                    std::string q = std::regex_replace(sm[1].str(), std::regex(R"(\s+)"), "");
                    size_t colon = q.rfind("::");
                    if (colon == std::string::npos) {
                        fd.name = q;
                        if (inClass) fd.cls = f.classes[stack.back().index].name;
                    } else {
                        fd.name = q.substr(colon + 2);
                        std::string scope = q.substr(0, colon);
                        size_t c2 = scope.rfind("::");
                        fd.cls = c2 == std::string::npos ? scope : scope.substr(c2 + 2);
                    }
                    // Searched for in the masked text, because the header was trimmed and had
                    // labels replaced, so its offsets no longer fit.
                    size_t open = m.find('(', headerStart);
                    size_t close = open == std::string::npos ? std::string::npos : f.closingParen(open);
                    if (open != std::string::npos && close != std::string::npos && close < i)
                        fd.params = m.substr(open + 1, close - open - 1);
                    fd.headerPos = headerStart;
                    fd.bodyBegin = i + 1;
                    f.functions.push_back(fd);
                    stack.push_back({BlockKind::Function, f.functions.size() - 1});
                    functionDepth = 1;
                } else {
                    // Enums, initializers and the like; their contents are still scanned, and the
                    // entry keeps the closing braces paired.
                    stack.push_back({BlockKind::Other, 0});
                }
            }
        }
    }
    return f;
}

}  // namespace lint
