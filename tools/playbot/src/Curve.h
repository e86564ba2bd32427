#pragma once
// The difficulty curve by design: the casual player's target win rate for every level, and the
// tolerance a measured level must keep. One file, read by the generator and the bot's report.
#include <string>
#include <vector>

namespace playbot {

struct Curve {
    double tolerance = 0.1;
    std::vector<double> target;  // [level], index 0 unused; < 0 where the file gives none
    double at(int level) const {
        return level > 0 && level < static_cast<int>(target.size()) ? target[static_cast<size_t>(level)] : -1;
    }
};

// "tolerance T" once, then "LEVEL RATE" lines (rates from 0 to 1); "#" starts a comment.
// False with "FILE:LINE: fault" on anything else.
bool readCurve(const std::string& path, Curve& out, std::string& error);

}  // namespace playbot
