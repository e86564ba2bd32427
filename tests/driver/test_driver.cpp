// Scenario scripts: "> command" lines are sent to the driver; each following "< text" line must
// appear in that command's answer, and "<! text" must not. "# ..." lines are comments.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <jansson.h>

#include "Driver.h"
#include "io/Store.h"

namespace {

// Drives the game through text commands and checks the answers, mostly with a Driver inside the
// test process and in two tests through the built program. Scenario scripts become Steps, which
// run() plays in order on one Driver, so a step sees the state its predecessors left. The other
// tests cover repeatable answers, pictures, saved values, the data folder lock, damaged content,
// board geometry and snapshots. Where a test needs two Drivers, a scope destroys the first before
// the second is built.
struct Step {
    std::string command;
    std::vector<std::string> expect, reject;
    // Counted from 1, comments and blank lines included, so that a failure message points at the
    // command in the script.
    int line = 0;
};

// Expectations attach to the latest command; those before the first command are dropped, as are
// lines with no known prefix. A file that cannot be opened gives an empty list, which the scenario
// test treats as a failure.
std::vector<Step> readScript(const std::string& path) {
    std::ifstream in(path);
    std::vector<Step> steps;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // rfind with position 0 can only match at the start of the line, which makes it a prefix
        // test. The space belongs to the prefix, so ">launch" is not a command.
        if (line.rfind("> ", 0) == 0) steps.push_back({line.substr(2), {}, {}, n});
        else if (line.rfind("<! ", 0) == 0 && !steps.empty()) steps.back().reject.push_back(line.substr(3));
        else if (line.rfind("< ", 0) == 0 && !steps.empty()) steps.back().expect.push_back(line.substr(2));
    }
    return steps;
}

// Clock and seed are fixed so that a script gets the same answers on each run.
DriverOptions options(uint64_t seed = 1) {
    DriverOptions o;
    o.contentRoots = {SPROUTLE_CONTENT_DIR};
    o.clock = 1800000000;
    o.seed = seed;
    return o;
}

// Returns one answer per step, in order, so that two runs can be compared. Mismatches are recorded
// without stopping, which shows all the failed expectations of a script at once.
std::vector<std::string> run(const std::vector<Step>& steps, const DriverOptions& o, const std::string& name) {
    Driver d(o);
    // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_FALSE(d.startFailed()) << d.startError();
    std::vector<std::string> answers;
    for (const auto& s : steps) {
        std::string a = d.handle(s.command);
        for (const auto& e : s.expect)
            EXPECT_NE(a.find(e), std::string::npos)
                << name << ":" << s.line << " `" << s.command << "` lacks " << e << "\n  got: " << a.substr(0, 2000);
        for (const auto& r : s.reject)
            EXPECT_EQ(a.find(r), std::string::npos) << name << ":" << s.line << " `" << s.command << "` has " << r;
        answers.push_back(a);
    }
    return answers;
}

class Scenario : public ::testing::TestWithParam<std::string> {};

TEST_P(Scenario, AnswersAsScripted) {
    std::string path = std::string(SCENARIO_DIR) + "/" + GetParam();
    auto steps = readScript(path);
    // Without this a missing script, or one with no commands, would pass with nothing checked.
    ASSERT_FALSE(steps.empty()) << path;
    run(steps, options(), GetParam());
}

// Called while gtest sets up the suite, so a new .txt file in the folder becomes a test without a
// change here.
std::vector<std::string> scenarioFiles() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(SCENARIO_DIR))
        if (e.path().extension() == ".txt") out.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting keeps the order of the tests stable between
    // machines.
    std::sort(out.begin(), out.end());
    return out;
}

// Builds the test name by cutting the four characters of ".txt" and turning what gtest does not
// allow in a name into underscores. Names must stay unique, so "a-b.txt" and "a_b.txt" could not
// both exist.
INSTANTIATE_TEST_SUITE_P(Driver, Scenario, ::testing::ValuesIn(scenarioFiles()), [](const auto& info) {
    std::string n = info.param.substr(0, info.param.size() - 4);
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST(Driver, SameSeedAndCommandsGiveTheSameAnswersByteForByte) {
    auto steps = readScript(std::string(SCENARIO_DIR) + "/play_level.txt");
    auto a = run(steps, options(1), "play_level.txt");
    auto b = run(steps, options(1), "play_level.txt");
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        // Finds the first differing byte; if one answer is the start of the other, that is the
        // shorter length.
        size_t at = 0;
        while (at < a[i].size() && at < b[i].size() && a[i][at] == b[i][at]) ++at;
        // Shows up to 80 bytes before the difference: at 100 the excerpt starts at 20, at 30 it
        // starts at 0. The test avoids wrapping the unsigned subtraction.
        size_t from = at > 80 ? at - 80 : 0;
        ADD_FAILURE() << "answer " << i << " differs at " << at << ":\n  " << a[i].substr(from, 200) << "\n  "
                      << b[i].substr(from, 200);
    }
}

// The program itself: reads stdin to its end, one JSON line per command, status 0.
TEST(Driver, ProgramAnswersEveryLineAndEndsCleanly) {
    // popen hands this to a shell, whose here-document becomes the program's input. The quotes
    // around EOF stop the shell from expanding the lines.
    std::string cmd = std::string(DRIVER_EXE) + " --content " + SPROUTLE_CONTENT_DIR +
                      " --clock 1800000000 <<'EOF'\nbogus\nlaunch\ndump\nEOF\n";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    // The refused "bogus" command must not change the exit status.
    EXPECT_EQ(status, 0);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Fatal, since the checks below index three lines.
    ASSERT_EQ(lines.size(), 3u) << out.substr(0, 500);
    EXPECT_EQ(lines[0].rfind("{\"ok\":false,\"error\":", 0), 0u);
    EXPECT_EQ(lines[1], "{\"ok\":true}");
    EXPECT_NE(lines[2].find("\"scene\":\"MainScene\""), std::string::npos);
}

TEST(Driver, ScreenshotWithGLWritesThePicture) {
    // Must be set before the Driver is built, as SDL reads it when its video part starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    DriverOptions o = options();
    o.gl = true;
    Driver d(o);
    if (d.startFailed()) GTEST_SKIP() << "no offscreen GL here: " << d.startError();
    std::string file = std::filesystem::temp_directory_path() / "sproutle-driver-shot.png";
    // A picture left by an earlier run would let the checks below pass without a new one being
    // written.
    std::filesystem::remove(file);
    EXPECT_EQ(d.handle("launch"), "{\"ok\":true}");
    EXPECT_EQ(d.handle("screenshot " + file), "{\"ok\":true}");
    std::ifstream in(file, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    // A PNG file starts with one non-ASCII byte followed by the letters PNG, hence the offset of
    // 1.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    EXPECT_GT(std::filesystem::file_size(file), 10000u) << "a real frame, not an empty picture";
    EXPECT_NE(d.handle("screenshot /nonexistent-dir/x.png").find("\"ok\":false"), std::string::npos);
    std::filesystem::remove(file);
}

// The two scopes are the two runs of the game: the first Driver is destroyed, and its hold on the
// folder with it, before the second opens the same folder.
TEST(Driver, PlayerValuesSurviveARestart) {
    std::string dir = std::filesystem::temp_directory_path() / "sproutle-driver-restart";
    std::filesystem::remove_all(dir);
    DriverOptions o = options();
    o.dataDir = dir;
    {
        Driver d(o);
        d.handle("launch");
        std::string fresh = d.handle("dump");
        EXPECT_EQ(fresh.find("\"coins\":"), std::string::npos) << "a fresh store holds no keys";
        d.handle("host addCoins 70");
        d.handle("set level int 12");
    }
    {
        Driver d(o);
        // 70 coins were added and 120 come back, so the addition started from 50 although the
        // fresh store held no coins key.
        EXPECT_EQ(d.handle("get coins int"), "{\"ok\":true,\"value\":120,\"present\":true}");
        EXPECT_EQ(d.handle("get level int"), "{\"ok\":true,\"value\":12,\"present\":true}");
        // A key that was not written reads as 0, and `present` tells that apart from a stored 0.
        EXPECT_EQ(d.handle("get life int"), "{\"ok\":true,\"value\":0,\"present\":false}");
    }
    std::filesystem::remove_all(dir);
}

TEST(Driver, ASecondGameOnTheDataFolderSaysSoAndDoesNotStart) {
    std::string dir = std::filesystem::temp_directory_path() / "sproutle-driver-locked";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    engine::FolderLock::Result held;
    std::string error;
    // The lock is held by the test itself, which stands in for the other game until other.reset().
    auto other = engine::FolderLock::acquire(dir, held, error);  // the game already running there
    ASSERT_TRUE(other) << error;
    DriverOptions o = options();
    o.dataDir = dir;
    {
        Driver d(o);
        EXPECT_TRUE(d.startFailed());
        EXPECT_EQ(d.startError(), "another Sproutle is already running with the data folder " + dir);
    }
    // With the lock released the same folder must work, which shows that the lock alone caused the
    // refusal.
    other.reset();
    {
        Driver d(o);
        EXPECT_FALSE(d.startFailed()) << d.startError();
    }
    std::filesystem::remove_all(dir);
}

// A level whose map is damaged leaves for the map as its play scene enters; `settle` after the
// Play tap waits for that second scene change rather than answering on the refused level.
TEST(Driver, SettleWaitsForTheSceneARefusedLevelLeavesFor) {
    std::string dir = std::filesystem::temp_directory_path() / "sproutle-driver-broken-map";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/share/map");
    // The file breaks off inside its opening tag, so it cannot be parsed as XML.
    std::ofstream(dir + "/share/map/m3.tmx") << "<?xml version=\"1.0\"?>\n<map version=\"1.0\" width=\"8\"";
    DriverOptions o = options();
    // Placed in front so that this m3.tmx is found before the real one, while the rest of the
    // content still comes from the usual root.
    o.contentRoots.insert(o.contentRoots.begin(), dir);
    {
        Driver d(o);
        d.handle("set ml int 5");
        d.handle("launch");
        d.handle("touch 160 210");  // Start
        d.handle("settle 3");
        d.handle("touch 290 316");  // the check-in's close button
        d.handle("settle 3");
        d.handle("touch 200 375");  // level 3
        d.handle("settle 3");
        // The taps use fixed screen positions, so this confirms that they led to the level dialog
        // before the Play position is tapped.
        ASSERT_NE(d.handle("dump").find("\"class\":\"LevelDetailLayer\""), std::string::npos);
        d.handle("touch 160 129");  // Play
        d.handle("settle 3");
        const std::string after = d.handle("dump");
        EXPECT_NE(after.find("\"scene\":\"LevelLayer\""), std::string::npos) << after.substr(0, 300);
        EXPECT_NE(after.find("Level 3 could not be opened"), std::string::npos) << after.substr(0, 300);
    }
    std::filesystem::remove_all(dir);
}

// A drag computed from the dump's board geometry must touch the same cells as `swap`. The
// engine is one per process, so the two drivers run one after the other.
TEST(Driver, BoardGeometryInTheDumpLocatesTheCells) {
    std::vector<std::pair<int, int>> cells;
    std::vector<std::string> bySwap;
    double ox = 0, oy = 0, size = 0;
    {
        Driver d(options());
        ASSERT_EQ(d.handle("launch"), "{\"ok\":true}");
        ASSERT_EQ(d.handle("play 1"), "{\"ok\":true}");
        d.handle("settle");
        const std::string first = d.handle("dump");
        size_t at = first.find("\"cellOrigin\":[");
        ASSERT_NE(at, std::string::npos) << first.substr(0, 400);
        // Reads on from the position found, so cellSize must directly follow cellOrigin in the
        // dump; 3 means that all three numbers were read.
        ASSERT_EQ(std::sscanf(first.c_str() + at, "\"cellOrigin\":[%lf,%lf],\"cellSize\":%lf", &ox, &oy, &size), 3);
        EXPECT_NEAR(size, 40, 8) << "a cell is about 40 points on a 320-point-wide screen";
        bool moved = false;
        // Tries swaps until one uses a move. x stops at 6 because the last column has no
        // right-hand neighbour. Refused swaps are recorded too, so the drags below must match
        // those as well.
        for (int x = 0; x < 7 && !moved; ++x) {
            for (int y = 0; y < 8 && !moved; ++y) {
                d.handle("swap " + std::to_string(x) + " " + std::to_string(y) + " right");
                d.handle("settle");
                bySwap.push_back(d.handle("dump"));
                cells.emplace_back(x, y);
                moved = bySwap.back().find("\"movesUsed\":1") != std::string::npos;
            }
        }
        ASSERT_TRUE(moved) << "no swap on level 1 was taken";
    }
    Driver d(options());
    d.handle("launch");
    d.handle("play 1");
    d.handle("settle");
    d.handle("dump");  // sounds and analytics are told once: start from the same point
    for (size_t i = 0; i < cells.size(); ++i) {
        char drag[128];
        // Adding 0.5 aims at the middle of the cell: with an origin of 0 and a size of 40, column
        // 2 gives 100. The drag then runs 45 points to the right, which ends in the next cell for
        // any size the check above allows (32 to 48).
        const double cx = ox + (cells[i].first + 0.5) * size, cy = oy + (cells[i].second + 0.5) * size;
        std::snprintf(drag, sizeof drag, "drag %.4f %.4f %.4f %.4f 8", cx, cy, cx + 45, cy);
        d.handle(drag);
        d.handle("settle");
        // Fatal, because later drags build on this state and would only repeat the difference.
        ASSERT_EQ(d.handle("dump"), bySwap[i]) << "cell " << cells[i].first << "," << cells[i].second;
    }
}

// A level kept at rest and started again plays the same commands into the same boards.
TEST(Driver, ARestoredLevelAnswersTheSameCommandsTheSame) {
    Driver d(options(4));
    d.handle("set gl int 1000");  // every tutorial seen
    d.handle("launch");
    d.handle("play 181");  // rabbits: they eat at random at the end of every turn
    EXPECT_NE(d.handle("snapshot").find("not at rest: the level's intro is still running"), std::string::npos);
    EXPECT_NE(d.handle("restore").find("no snapshot taken"), std::string::npos);
    d.handle("settle");
    ASSERT_EQ(d.handle("snapshot"), "{\"ok\":true}");
    // Writes the board as text with sorted keys, so equal boards give equal strings. The text from
    // json_dumps and the reference from d.board() are both released here; free and json_decref
    // accept null.
    auto board = [&] {
        json_t* b = d.board();
        char* text = b ? json_dumps(b, JSON_SORT_KEYS) : nullptr;
        std::string out = text ? text : "(no board)";
        free(text);
        json_decref(b);
        return out;
    };
    std::vector<std::string> commands, boards;
    // Plays upward swaps until four have been taken. y stops at 6, as the top row has nothing
    // above it, and refused swaps stay in the list to be replayed.
    for (int x = 0, taken = 0; x < 8 && taken < 4; ++x)
        for (int y = 0; y < 7 && taken < 4; ++y) {
            commands.push_back("swap " + std::to_string(x) + " " + std::to_string(y) + " up");
            d.handle(commands.back());
            d.handle("settle");
            boards.push_back(board());
            // Counts a swap only if the board shows one more move: with taken at 1 it looks for
            // "movesUsed": 2. The space after the colon is how json_dumps writes by default,
            // unlike the driver's own dump.
            taken = boards.back().find("\"movesUsed\": " + std::to_string(taken + 1)) != std::string::npos ? taken + 1 : taken;
        }
    ASSERT_NE(boards.back().find("\"movesUsed\": 4"), std::string::npos) << boards.back().substr(0, 300);
    ASSERT_EQ(d.handle("restore"), "{\"ok\":true}");
    EXPECT_NE(board().find("\"movesUsed\": 0"), std::string::npos);
    for (size_t i = 0; i < commands.size(); ++i) {
        d.handle(commands[i]);
        d.handle("settle");
        // Since the rabbits act at random, equal boards also require that restoring brings back
        // the random sequence, not just the pieces.
        ASSERT_EQ(board(), boards[i]) << "after " << commands[i];
    }
}

TEST(Driver, BadOptionsAreRefused) {
    for (const char* args : {"--seed", "--clock soon", "--lang fr", "--frobnicate"}) {
        // Input comes from /dev/null, so a program that accepted the options would meet the end of
        // its input and return 0 instead of waiting.
        std::string cmd = std::string(DRIVER_EXE) + " " + args + " </dev/null 2>/dev/null";
        int status = std::system(cmd.c_str());
        EXPECT_NE(status, 0) << args;
    }
}

}  // namespace
