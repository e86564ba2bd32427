#pragma once
// The content checks, as a list of passes over one content root. Each pass reads what it needs
// (the context keeps what several passes share) and adds its faults to the report.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Board.h"
#include "Catalogue.h"
#include "Report.h"

namespace lint {

class Context {
public:
    explicit Context(std::string root) : root_(std::move(root)) {}
    const std::string& root() const { return root_; }
    // The game's source tree (Classes/, engine/) for the passes that read the code; "" skips them.
    std::string sourceRoot;
    std::string path(const std::string& contentName) const { return root_ + "/" + contentName; }

    // The catalogue records, read once; empty when the file is missing or unreadable (reported once).
    const std::vector<StageRecord>& catalogue(Report& report);
    // The board of level n, read once; null when the map cannot be read as a board (reported once).
    const Board* board(int level, Report& report);

    static std::string mapName(int level) { return "share/map/m" + std::to_string(level) + ".tmx"; }
    static constexpr const char* kCatalogueName = "share/stage.xml";

private:
    std::string root_;
    std::optional<std::vector<StageRecord>> catalogue_;
    std::map<int, std::unique_ptr<Board>> boards_;
    std::map<int, bool> boardRead_;
};

struct Pass {
    std::string name;
    std::string about;
    std::function<void(Context&, Report&)> run;
};

// Every pass, in the order they run.
const std::vector<Pass>& allPasses();

// Checks one map file on its own (used by the maps pass and by the level generator); false when
// it cannot be read as a board at all.
bool checkMapFile(const std::string& path, const std::string& contentName, Report& report, Board* out = nullptr);
// Checks a level's record against its board: targets that can be reached, creatures that can act.
void checkLevel(int level, const StageRecord& record, const Board& board, const std::string& mapName, Report& report);

// The two languages' texts (the files' contents) against each other: each a dictionary the game
// reads, no key twice, every key in both, and the same printf conversions in the same order in
// both (the code hands the same arguments whichever language is shown).
void checkTexts(const std::string& enText, const std::string& zhText, Report& report);
constexpr const char* kTextsEn = "share/local/Localized_en";
constexpr const char* kTextsZh = "share/local/Localized_zh";

}  // namespace lint
