/*
 * Reads XML property lists into PNode trees and picks printf conversions out of texts, so the
 * content tests can compare both with what the game expects. loadPlist reads the file through
 * readText, lets tinyxml2 parse it, then hands the first element inside <plist> to readNode, which
 * calls itself for arrays and dicts. Errors travel up as a false return plus a message, to which
 * loadPlist adds the path. After a failure the output node may be partly filled.
 */
#include "plist_util.h"

#include <tinyxml2.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool readNode(const tinyxml2::XMLElement* e, PNode& out, std::string& error, int depth) {
    // The top value is depth 0, so 17 levels are accepted and the next one is refused before
    // recursion can exhaust the stack.
    if (depth > 16) {
        error = "nested too deeply";
        return false;
    }
    std::string name = e->Name();
    const char* t = e->GetText();
    std::string text = t ? t : "";
    if (name == "string") {
        out.kind = PNode::String;
        out.text = text;
        return true;
    }
    if (name == "integer" || name == "real") {
        out.kind = name == "integer" ? PNode::Integer : PNode::Real;
        try {
            size_t used = 0;
            out.number = std::stod(text, &used);
            // std::stod stops at the first character it cannot use: "12x" gives 12 with used at 2
            // of 3. The throw sends that case to the same handler as stod's own exceptions.
            if (used != text.size()) throw 0;
        } catch (...) {
            error = "bad number \"" + text + "\" (line " + std::to_string(e->GetLineNum()) + ")";
            return false;
        }
        return true;
    }
    if (name == "true" || name == "false") {
        out.kind = PNode::Bool;
        out.number = name == "true";
        return true;
    }
    if (name == "array") {
        out.kind = PNode::Array;
        for (auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
            out.array.emplace_back();
            if (!readNode(c, out.array.back(), error, depth + 1)) return false;
        }
        return true;
    }
    if (name == "dict") {
        out.kind = PNode::Dict;
        for (auto* k = e->FirstChildElement(); k; k = k->NextSiblingElement()) {
            if (std::string(k->Name()) != "key" || !k->GetText()) {
                error = "expected <key> (line " + std::to_string(k->GetLineNum()) + ")";
                return false;
            }
            auto* v = k->NextSiblingElement();
            if (!v) {
                error = std::string("key ") + k->GetText() + " has no value";
                return false;
            }
            if (out.dict.count(k->GetText())) {
                error = std::string("key ") + k->GetText() + " appears twice";
                return false;
            }
            if (!readNode(v, out.dict[k->GetText()], error, depth + 1)) return false;
            // Keys and values are siblings, so moving k onto the value lets the loop's own step
            // land on the next key.
            k = v;
        }
        return true;
    }
    error = "unknown element <" + name + "> (line " + std::to_string(e->GetLineNum()) + ")";
    return false;
}

}  // namespace

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool loadPlist(const std::string& path, PNode& out, std::string& error) {
    tinyxml2::XMLDocument doc;
    std::string text = readText(path);
    // A file that cannot be opened also reads as an empty string, hence the shared message.
    if (text.empty()) {
        error = path + ": missing or empty";
        return false;
    }
    if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
        error = path + ": " + doc.ErrorStr();
        return false;
    }
    auto* root = doc.FirstChildElement("plist");
    if (!root || !root->FirstChildElement()) {
        error = path + ": no <plist> with a value";
        return false;
    }
    if (!readNode(root->FirstChildElement(), out, error, 0)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::vector<std::string> printfConversions(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '%') continue;
        size_t j = i + 1;
        if (j < s.size() && s[j] == '%') {
            // Moving onto the second percent sign makes the loop step past both, so "100%% done"
            // yields nothing.
            i = j;
            continue;
        }
        while (j < s.size() && std::strchr("-+ #0123456789.l", s[j])) j++;
        // In "%02d" j stops at the 'd', and the added 1 takes it in. When the text ends first
        // there is no letter to add, so a lone trailing "%" is still reported.
        out.push_back(s.substr(i, j - i + (j < s.size() ? 1 : 0)));
        i = j;
    }
    return out;
}
