#pragma once
// JSON on jansson, to and from Value. Integers stay integers; non-ASCII text is kept as UTF-8.
#include <string>

#include "base/Value.h"

namespace engine {

std::string jsonEncode(const Value& v);                                    // compact, keys sorted
bool jsonDecode(const std::string& text, Value& out, std::string& error);  // error names line/column

}  // namespace engine
