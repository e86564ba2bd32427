// Sounds: every name the game plays is made by a recipe (directly or through the lookup
// dictionary), the made files are sound WAVs, effects start and end in silence, music loops
// without a seam; and the recipe reader rejects bad recipes with a message naming the line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

#include "Expr.h"
#include "Recipe.h"
#include "Wav.h"
#include "plist_util.h"

namespace {

// Names as the game asks for them, before any lookup: 23 listed by hand, then 6 numbered "remove"
// sounds and 12 "pop" sounds, 41 in all. Some end in .mp3 and reach their made file only through
// Fixture::resolve.
std::vector<std::string> soundsTheGamePlays() {
    std::vector<std::string> names = {
        "sounds/bg1.mp3",         "sounds/bg2.mp3",         "sounds/nostep.mp3",      "sounds/button_click.wav",
        "sounds/swap_error.wav",  "sounds/teshu_candy.wav", "sounds/tiao.wav",        "sounds/chicken.wav",
        "sounds/duck.wav",        "sounds/egg_break.wav",   "sounds/sheep.wav",       "sounds/flower.wav",
        "sounds/rabbit.wav",      "sounds/drop.wav",        "sounds/slot_finish.wav", "sounds/achieve.wav",
        "sounds/win.wav",         "sounds/fail.wav",        "sounds/star.wav",        "sounds/prop_shuffle.wav",
        "sounds/prop_shovel.wav", "sounds/prop_water.wav",  "sounds/wrong.wav",
    };
    char buf[64];
    for (int n = 1; n <= 6; n++) {
        // These numbers are padded to two digits (remove_01), while the pop names below are not
        // (pop1, pop12). A lookup by exact name depends on that difference.
        std::snprintf(buf, sizeof buf, "sounds/remove_%02d.wav", n);
        names.push_back(buf);
    }
    for (int n = 1; n <= 12; n++) names.push_back("sounds/pop" + std::to_string(n) + ".wav");
    return names;
}

// Kept as game names too; MadeFilesAreCleanWavs resolves them before comparing them with recipe
// outputs.
const std::vector<std::string> kMusic = {"sounds/bg1.mp3", "sounds/bg2.mp3"};

// Base names only: the lookup test adds ".ccbi" and requires an entry for each.
const std::vector<std::string> kLayouts = {
    "MainScene",     "LevelLayer",      "LevelDetailLayer", "GameWinLayer",  "GameFailLayer", "GameBack",
    "GameSetting",   "AddHeartLayer",   "GetCoinsLayout",   "NoCoinsLayout", "ShopLayer",     "CheckinLayer",
    "EditBoxDialog", "UpModeLockLayer", "GameScene",        "Vegetable",
};

// Loads the recipes and the lookup dictionary together. The constructor leaves early on the first
// failure, so ok becomes true only when both are complete, and error then explains why it did not.
// Tests assert ok before trusting the other fields.
struct Fixture {
    std::vector<soundgen::Recipe> recipes;
    std::set<std::string> made;
    std::map<std::string, std::string> lookup;
    std::string error;
    bool ok = false;
    Fixture() {
        if (!soundgen::loadRecipeDir(SPROUTLE_RECIPE_DIR, recipes, error)) return;
        for (const auto& r : recipes) made.insert(r.file);
        PNode p;
        if (!loadPlist(std::string(SPROUTLE_SOURCE_CONTENT) + "/fileLookup.plist", p, error)) return;
        if (p.kind != PNode::Dict || !p.dict.count("filenames") || p.dict["filenames"].kind != PNode::Dict) {
            error = "fileLookup.plist has no filenames dict";
            return;
        }
        // Only the text of a node is copied, so an entry that is not a string would map to an
        // empty name and then match no recipe.
        for (const auto& [k, v] : p.dict["filenames"].dict) lookup[k] = v.text;
        ok = true;
    }
    // Follows one lookup step and no more; a name without an entry stands for itself, so directly
    // made sounds need no dictionary line.
    std::string resolve(const std::string& name) const {
        auto it = lookup.find(name);
        return it == lookup.end() ? name : it->second;
    }
};

const Fixture& fx() {
    // Built on the first call and then shared by the tests in this process, so the recipes are
    // read once. It is handed out as const to keep one test from changing what another sees.
    static Fixture f;
    return f;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an
    // empty vector, which is left for decodeWav to judge.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Sounds, EverySoundTheGamePlaysIsMade) {
    const Fixture& f = fx();
    ASSERT_TRUE(f.ok) << f.error;
    for (const std::string& name : soundsTheGamePlays())
        EXPECT_TRUE(f.made.count(f.resolve(name))) << name << " -> " << f.resolve(name) << " is made by no recipe";
}

TEST(Sounds, LookupEntriesPointAtFilesTheBuildMakes) {
    const Fixture& f = fx();
    ASSERT_TRUE(f.ok) << f.error;
    for (const auto& [from, to] : f.lookup) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (to.rfind("sounds/", 0) == 0) {
            EXPECT_TRUE(f.made.count(to)) << from << " -> " << to;
        }
        // The length test runs first because size() - 5 is unsigned and would wrap for a shorter
        // name. "GameScene.ccbi" must map to "layouts/GameScene.xml".
        if (from.size() > 5 && from.compare(from.size() - 5, 5, ".ccbi") == 0) {
            EXPECT_EQ(to, "layouts/" + from.substr(0, from.size() - 5) + ".xml") << from;
        }
    }
    for (const std::string& l : kLayouts) EXPECT_TRUE(f.lookup.count(l + ".ccbi")) << l << ".ccbi is not mapped";
}

TEST(Sounds, MadeFilesAreCleanWavs) {
    const Fixture& f = fx();
    ASSERT_TRUE(f.ok) << f.error;
    std::set<std::string> loops;
    // Resolved to output names because the recipes know only those. The set is used both ways: a
    // looping music recipe must be in it, and each entry must have a recipe.
    for (const std::string& m : kMusic) loops.insert(f.resolve(m));
    for (const auto& r : f.recipes) {
        SCOPED_TRACE(r.file);
        soundgen::WavData w;
        std::string err;
        ASSERT_TRUE(soundgen::decodeWav(readBytes(std::string(SPROUTLE_BUILT_CONTENT) + "/" + r.file), w, err)) << err;
        EXPECT_EQ(w.channels, 1);
        EXPECT_TRUE(w.rate == 22050 || w.rate == 44100) << w.rate;
        // Also guards the arithmetic below: the mean step divides by size() - 1, which must not be
        // zero.
        ASSERT_GT(w.samples.size(), 100u);
        double sum = 0, steps = 0;
        int peak = 0;
        for (size_t i = 0; i < w.samples.size(); i++) {
            sum += double(w.samples[i]) * w.samples[i];
            peak = std::max(peak, std::abs(int(w.samples[i])));
            // The first sample has no predecessor, so n samples give n - 1 steps. Their mean is
            // the yardstick for the jump at the loop point.
            if (i) steps += std::abs(int(w.samples[i]) - w.samples[i - 1]);
        }
        double rms = std::sqrt(sum / w.samples.size()), meanStep = steps / (w.samples.size() - 1);
        EXPECT_GT(rms, 500) << "nearly silent";
        EXPECT_LT(peak, 32000) << "clipped";
        // Music that does not loop takes the other branch and obeys the rules for effects,
        // including the 8 second limit.
        if (r.music && r.loop) {
            EXPECT_TRUE(loops.count(r.file)) << "a loop the game does not loop";
            // The files are mono, so samples divided by rate is the length: at 22050 Hz, 30
            // seconds is 661500 samples.
            EXPECT_GE(w.samples.size(), size_t(30 * w.rate)) << "music shorter than 30 s";
            // Across the loop point the wave moves no more than it usually does.
            EXPECT_LE(std::abs(int(w.samples.front()) - w.samples.back()), 4 * meanStep + 64);
        } else {
            // Effects start and end in silence, so they never click.
            EXPECT_LE(std::abs(int(w.samples.front())), 64);
            EXPECT_LE(std::abs(int(w.samples.back())), 64);
            EXPECT_LT(w.samples.size(), size_t(8 * w.rate)) << "an effect this long";
        }
    }
    for (const std::string& m : loops) EXPECT_TRUE(f.made.count(m)) << m;
}

TEST(Sounds, BadRecipesGetOneClearError) {
    struct Case {
        const char* text;
        const char* want;
    };
    // The texts carry their own line breaks, so the expected line can be counted by hand. An
    // unclosed block is reported at the line that opens it, not at the end of the text.
    const Case cases[] = {
        {"sound sounds/a.wav\n voice wave=sine loud=2\nend\n", "t.txt:2: unknown setting \"loud\""},
        {"sound sounds/a.wav\n voice wave=organ\nend\n", "t.txt:2: unknown wave"},
        {"sound sounds/a.wav\n voice freq=Q9\nend\n", "t.txt:2: unknown name 'Q9'"},
        {"sound sounds/a.wav\n voice vol=9\nend\n", "t.txt:2: vol"},
        {"sound sounds/a.wav\n voice dur=1/0\nend\n", "t.txt:2: division by zero"},
        {"sound sounds/a.wav\n voice\n", "t.txt:1: block has no \"end\""},
        {"sound sounds/a.wav\nend\n", "t.txt:1: sound sounds/a.wav has no voice"},
        {"sound ../a.wav\n voice\nend\n", "t.txt:1: output \"../a.wav\" must be sounds/<name>.wav"},
        {"sound sounds/p.wav n=1..3\n voice\nend\n", "t.txt:1: a ranged sound needs %d"},
        {"music sounds/m.wav\n bars 1\n inst a wave=sine\n play a C4/3 |\nend\n", "t.txt:4: bar line at beat"},
        {"music sounds/m.wav\n bars 1\n inst a wave=sine\n play a C4/5\nend\n", "t.txt:4: a runs past the end"},
        {"music sounds/m.wav\n inst a wave=sine\n play b C4/1\nend\n", "t.txt:3: unknown instrument \"b\""},
        {"music sounds/m.wav\n inst a wave=sine\n chords a Hm/4\nend\n", "t.txt:3: \"Hm\" is not a chord"},
        {"music sounds/m.wav\n inst a wave=sine freq=100\n drums a x.z.\nend\n", "t.txt:3: drum step 'z'"},
        {"music sounds/m.wav\n inst a wave=sine\n play a C4/1\n tempo 90\nend\n", "t.txt:4: tempo must come before"},
        {"voice wave=sine\n", "t.txt:1: expected \"sound\" or \"music\""},
    };
    for (const Case& c : cases) {
        std::vector<soundgen::Recipe> out;
        std::string err;
        EXPECT_FALSE(soundgen::parseRecipes(c.text, "t.txt", out, err)) << c.text;
        // A substring match: the wanted text fixes the file, the line and the start of the
        // message, and leaves the rest of the wording free.
        EXPECT_NE(err.find(c.want), std::string::npos) << "got: " << err << "\nwanted: " << c.want;
    }
}

TEST(Sounds, RecipeNumbers) {
    struct Case {
        const char* text;
        double n, want;
    };
    // Several rows pin a rule by a value the other reading would miss. "2^3^2" is 2^9 = 512, so
    // powers group from the right (from the left it would be 64). "sel(n,0,2,4)" with n = 3 gives
    // 4, so choices count from 1. "G4*st(12)" doubles G4, so st works in semitones.
    const Case cases[] = {
        {"A4", 0, 440},       {"A5/2", 0, 440},           {"C4", 0, 261.6256},    {"F#4", 0, 369.9944},
        {"Bb3", 0, 233.0819}, {"G4*st(12)", 0, 783.9909}, {"sel(n,0,2,4)", 3, 4}, {"-1+2*3", 0, 5},
        {"2^3^2", 0, 512},    {"(1+2)*n", 4, 12},         {"max(1,n)", 0, 1},
    };
    for (const Case& c : cases) {
        double v = 0;
        std::string err;
        ASSERT_TRUE(soundgen::evalExpr(c.text, c.n, v, err)) << c.text << ": " << err;
        // The expected pitches are rounded to four decimals, so an exact comparison would fail.
        EXPECT_NEAR(v, c.want, 1e-3) << c.text;
    }
    // Covers empty text, an unfinished sum or bracket, a choice beyond the list, an unknown name,
    // an extra argument and leftover text after a complete number.
    for (const char* bad : {"", "1+", "sel(4,1,2)", "foo", "st(1,2)", "(1", "2 3"}) {
        double v;
        std::string err;
        EXPECT_FALSE(soundgen::evalExpr(bad, 0, v, err)) << bad;
        EXPECT_FALSE(err.empty()) << bad;
    }
}

TEST(Sounds, RangedRecipeFillsTheNumberAndPitchRises) {
    std::vector<soundgen::Recipe> out;
    std::string err;
    ASSERT_TRUE(soundgen::parseRecipes("sound sounds/x_%02d.wav n=1..3\n voice freq=A4*n\nend\n", "t.txt", out, err)) << err;
    // Must stop the test on a wrong count, since the lines below index up to out[2].
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].file, "sounds/x_01.wav");
    EXPECT_EQ(out[2].file, "sounds/x_03.wav");
    // n is 3 in the third recipe, so 440 * 3 = 1320: the range number reaches the expressions as
    // well as the file name.
    EXPECT_DOUBLE_EQ(out[2].voices[0].freq, 1320);
}
