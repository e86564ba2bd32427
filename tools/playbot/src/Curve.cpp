#include "Curve.h"

#include <fstream>
#include <sstream>

namespace playbot {

bool readCurve(const std::string& path, Curve& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    Curve c;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        auto fault = [&](const std::string& what) {
            error = path + ":" + std::to_string(number) + ": " + what;
            return false;
        };
        std::string rest;
        if (first == "tolerance") {
            if (!(words >> c.tolerance) || (words >> rest) || c.tolerance <= 0 || c.tolerance >= 1)
                return fault("tolerance takes one number between 0 and 1");
            continue;
        }
        int level = 0;
        double rate = 0;
        try {
            size_t used = 0;
            level = std::stoi(first, &used);
            if (used != first.size()) return fault("\"" + first + "\" is not a level number");
        } catch (...) {
            return fault("\"" + first + "\" is neither \"tolerance\" nor a level number");
        }
        if (level < 1 || level > 10000) return fault("level " + first + " is out of range");
        if (!(words >> rate) || (words >> rest) || rate < 0 || rate > 1) return fault("a level takes one win rate from 0 to 1");
        if (static_cast<int>(c.target.size()) <= level) c.target.resize(static_cast<size_t>(level) + 1, -1);
        if (c.target[static_cast<size_t>(level)] >= 0) return fault("level " + first + " is given twice");
        c.target[static_cast<size_t>(level)] = rate;
    }
    out = c;
    return true;
}

}  // namespace playbot
