#pragma once
// A small XML plist reader for the content tests (dict, array, string, integer, real, true, false).
#include <map>
#include <memory>
#include <string>
#include <vector>

struct PNode {
    enum Kind { String, Integer, Real, Bool, Dict, Array } kind = String;
    std::string text;
    double number = 0;
    std::map<std::string, PNode> dict;
    std::vector<PNode> array;
    bool isNumber() const { return kind == Integer || kind == Real; }
};

// Parses the file's top-level object; false with a message naming the file on any fault.
bool loadPlist(const std::string& path, PNode& out, std::string& error);

// The printf conversions of a format text, in order ("%d", "%s", ...); "%%" is not one.
std::vector<std::string> printfConversions(const std::string& text);

std::string readText(const std::string& path);
