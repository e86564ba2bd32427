#pragma once
// XML property lists: dict, array, string, integer, real, true, false (and data/date read as
// strings). Nesting is limited; numbers are range checked.
#include <string>

#include "base/Value.h"

namespace engine {

struct PlistResult {
    Value value;        // the top-level object
    std::string error;  // "" on success, else "<file>: <what is wrong>"
    bool ok() const { return error.empty(); }
};

PlistResult parsePlist(const std::string& text, const std::string& fileNameForErrors);
PlistResult readPlistFile(const std::string& contentName);  // through FileUtils
std::string writePlist(const Value& value);                 // for tools

}  // namespace engine
