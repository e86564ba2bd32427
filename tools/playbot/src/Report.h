#pragma once
// The page people look at: the curve (target and measured, per skill), the moves left, the levels
// lost on dead boards and a table per level, as "index.html" with "curve.png" next to it.
#include <string>
#include <vector>

#include "Curve.h"
#include "Play.h"

namespace playbot {

// `curve` may be empty (no targets drawn). False with a message when DIR cannot be written.
bool writeReport(const std::string& dir, const std::vector<LevelStats>& stats, const Curve& curve, std::string& error);

}  // namespace playbot
