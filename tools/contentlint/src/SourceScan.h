#pragma once
// A rough reader of the game's C++ sources: enough to find string literals, function bodies and
// class bodies without compiling anything. Comments and preprocessor lines are ignored.
#include <cstddef>
#include <string>
#include <vector>

namespace lint {

struct Literal {
    std::string value;  // escapes decoded
    size_t pos = 0;     // offset of the opening quote
};

struct FunctionDef {
    std::string cls;  // "" for a free function
    std::string name;
    std::string params;  // text between the parentheses
    size_t headerPos = 0;
    size_t bodyBegin = 0;  // just after '{'
    size_t bodyEnd = 0;    // at the matching '}'
};

struct ClassDef {
    std::string name;
    std::vector<std::string> bases;  // unqualified, template arguments dropped
    size_t bodyBegin = 0;
    size_t bodyEnd = 0;
};

struct SourceFile {
    std::string name;    // as reported, e.g. "Classes/Candy.cpp"
    std::string masked;  // the text with comments, preprocessor lines and literal contents blanked
    std::vector<Literal> literals;
    std::vector<FunctionDef> functions;
    std::vector<ClassDef> classes;
    std::vector<size_t> lineStarts;

    int lineAt(size_t pos) const;
    std::string maskedLine(size_t pos) const;
    std::vector<const Literal*> literalsIn(size_t begin, size_t end) const;
    const FunctionDef* functionAt(size_t pos) const;
    // Offset of the ')' that closes the '(' at `open`, or npos.
    size_t closingParen(size_t open) const;
};

SourceFile scanSource(const std::string& name, const std::string& text);

}  // namespace lint
