// Plays through the game itself: a level the game refuses is a failed play that names the map
// and its fault, never a loss that would hold the level's win rate down unseen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Play.h"

namespace fs = std::filesystem;

TEST(Play, ARefusedLevelNamesItsMapAndFault) {
    const fs::path overlay = fs::temp_directory_path() / ("playbot_refused_" + std::to_string(::getpid()));
    fs::create_directories(overlay / "share/map");
    std::ifstream in(fs::path(SPROUTLE_CONTENT_DIR) / "share/map/m5.tmx");
    std::stringstream map;
    map << in.rdbuf();
    std::string text = map.str();
    // The first cell of the board's layer becomes a tile no tileset holds.
    const size_t data = text.find("<data encoding=\"csv\">");
    ASSERT_NE(data, std::string::npos);
    const size_t first = text.find_first_of("0123456789", data + 21);
    text.replace(first, text.find(',', first) - first, "999");
    std::ofstream(overlay / "share/map/m5.tmx") << text;

    DriverOptions o;
    o.contentRoots = {overlay.string(), SPROUTLE_CONTENT_DIR};
    o.clock = 1800000000;
    playbot::PlayResult broken = playbot::playOnce(o, 5, playbot::Skill::Casual, 0, 3, false);
    EXPECT_EQ(broken.outcome, playbot::Outcome::Error);
    EXPECT_NE(std::string(broken.detail).find("share/map/m5.tmx: layer 'title': cell (0, 0): gid 999 is in no tileset"),
              std::string::npos)
        << broken.detail;

    // The level next to it, from the same content, plays to an end.
    playbot::PlayResult next = playbot::playOnce(o, 4, playbot::Skill::Casual, 0, 3, false);
    EXPECT_NE(next.outcome, playbot::Outcome::Error) << next.detail;
    fs::remove_all(overlay);
}
