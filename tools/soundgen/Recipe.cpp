/*
 * Reads recipe text into Recipe objects with their lists of voices. loadRecipeDir feeds the .txt
 * files of a folder to parseRecipes, which strips comments, gathers lines into a block from
 * "sound" or "music" to "end", and hands it to expandSound or buildMusic. A sound block is built
 * once per value of its counter. A music block is walked once, with a Music object holding the
 * instruments and their beat cursors, and its notes become voices timed in seconds. Failures go to
 * a shared Context and travel up as false.
 */
#include "Recipe.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Expr.h"

namespace soundgen {

namespace {

// A source line that still has words once comments are removed, so words[0] can be read without a
// check. number counts from 1 and includes blank lines.
struct Line {
    int number;
    std::vector<std::string> words;
};

// Splits at whitespace, so a value can't contain spaces: "vol=n * 2" becomes three words. A
// trailing carriage return vanishes here too.
std::vector<std::string> splitWords(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

class Context {
public:
    Context(const std::string& file) : file_(file) {}
    // The result is always false so that callers can return it directly. Later calls don't replace
    // the message, so the detailed cause wins over a general one added further up.
    bool fail(int line, const std::string& what) {
        if (error_.empty()) error_ = file_ + ":" + std::to_string(line) + ": " + what;
        return false;
    }
    const std::string& error() const { return error_; }
    const std::string& file() const { return file_; }

private:
    std::string file_;
    std::string error_;
};

bool number(Context& cx, int line, const std::string& text, double n, double& v) {
    std::string err;
    if (!evalExpr(text, n, v, err)) return cx.fail(line, err);
    return true;
}

// Cuts at the first '=' and refuses an empty key or value. musicChords relies on the false result
// to find where its settings end.
bool splitKeyValue(const std::string& word, std::string& key, std::string& value) {
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == word.size()) return false;
    key = word.substr(0, eq);
    value = word.substr(eq + 1);
    return true;
}

// Applies key=value words (from index first on) to a layer.
bool applyLayerWords(Context& cx, const Line& ln, size_t first, double n, Layer& l) {
    static const std::set<std::string> kWaves = {"sine", "triangle", "square", "saw", "noise", "pluck", "fm"};
    for (size_t i = first; i < ln.words.size(); i++) {
        std::string key, value;
        if (!splitKeyValue(ln.words[i], key, value))
            return cx.fail(ln.number, "expected key=value, found \"" + ln.words[i] + "\"");
        if (key == "wave") {
            if (!kWaves.count(value)) return cx.fail(ln.number, "unknown wave \"" + value + "\"");
            l.wave = value;
            continue;
        }
        if (key == "filter") {
            if (value != "lp" && value != "hp" && value != "bp")
                return cx.fail(ln.number, "filter must be lp, hp or bp, not \"" + value + "\"");
            l.filter = value;
            continue;
        }
        // Ties a setting name to the Layer member it fills and the allowed range, both ends
        // included. A new numeric setting needs a row here; freq and dur also raise flags below,
        // which addNote reads for drum hits.
        struct Field {
            const char* name;
            double Layer::*member;
            double lo, hi;
        };
        static const Field kFields[] = {
            {"at", &Layer::at, 0, 600},
            {"dur", &Layer::dur, 0, 600},
            {"freq", &Layer::freq, 1, 20000},
            {"to", &Layer::to, 1, 20000},
            {"bend", &Layer::bend, -96, 96},
            {"glide", &Layer::glide, 0, 600},
            {"mul", &Layer::mul, 0.01, 64},
            {"detune", &Layer::detune, -1200, 1200},
            {"attack", &Layer::attack, 0, 60},
            {"decay", &Layer::decay, 0, 60},
            {"release", &Layer::release, 0, 60},
            {"vol", &Layer::vol, 0, 4},
            {"vib", &Layer::vib, 0, 100},
            {"vibdepth", &Layer::vibdepth, 0, 24},
            {"vibdelay", &Layer::vibdelay, 0, 60},
            {"trem", &Layer::trem, 0, 100},
            {"tremdepth", &Layer::tremdepth, 0, 1},
            {"cutoff", &Layer::cutoff, 10, 20000},
            {"cutoffto", &Layer::cutoffto, 10, 20000},
            {"q", &Layer::q, 0.1, 30},
            {"ratio", &Layer::ratio, 0.01, 32},
            {"index", &Layer::index, 0, 50},
            {"indexdecay", &Layer::indexdecay, 0, 60},
            {"duty", &Layer::duty, 0.05, 0.95},
            {"damp", &Layer::damp, 0, 1},
            {"bright", &Layer::bright, 0, 1},
            {"gate", &Layer::gate, 0.01, 1},
            {"echo", &Layer::echo, 0, 1},
        };
        const Field* f = nullptr;
        for (const Field& c : kFields)
            if (key == c.name) f = &c;
        if (!f) return cx.fail(ln.number, "unknown setting \"" + key + "\"");
        double v;
        if (!number(cx, ln.number, value, n, v)) return false;
        if (v < f->lo || v > f->hi)
            return cx.fail(ln.number, key + " = " + std::to_string(v) + " is outside " + std::to_string(f->lo) + ".." +
                                          std::to_string(f->hi));
        l.*(f->member) = v;
        if (key == "freq") l.hasFreq = true;
        if (key == "dur") l.hasDur = true;
    }
    // Runs after the loop so that filter= and cutoff= may come in either order. The cutoff row
    // starts at 10, so a value at or below 0 means that none was given.
    if (l.filter.empty() == false && l.cutoff <= 0) return cx.fail(ln.number, "a filter needs a cutoff");
    return true;
}

bool parseHeaderValue(Context& cx, const Line& ln, double n, double lo, double hi, double& v) {
    if (ln.words.size() != 2) return cx.fail(ln.number, ln.words[0] + " takes one value");
    if (!number(cx, ln.number, ln.words[1], n, v)) return false;
    if (v < lo || v > hi) return cx.fail(ln.number, ln.words[0] + " is out of range");
    return true;
}

// Time is counted in units of beatSeconds: a music block at tempo 120 turns time=0.5 into 0.5 *
// 0.5 = 0.25 seconds, while a sound block passes 1.0 and so reads plain seconds.
bool parseEcho(Context& cx, const Line& ln, double n, double beatSeconds, Recipe& r) {
    for (size_t i = 1; i < ln.words.size(); i++) {
        std::string key, value;
        double v;
        if (!splitKeyValue(ln.words[i], key, value)) return cx.fail(ln.number, "expected key=value");
        if (!number(cx, ln.number, value, n, v)) return false;
        // A value out of range fails its own test and falls through to the last else, so it shares
        // a message with an unknown key.
        if (key == "time" && v > 0 && v <= 8) r.echoTime = v * beatSeconds;
        else if (key == "feedback" && v >= 0 && v < 0.95) r.echoFeedback = v;
        else if (key == "mix" && v >= 0 && v <= 2) r.echoMix = v;
        else return cx.fail(ln.number, "bad echo setting \"" + ln.words[i] + "\"");
    }
    if (r.echoTime <= 0) return cx.fail(ln.number, "echo needs time=");
    return true;
}

bool checkFileName(Context& cx, int line, const std::string& name) {
    // The limit of 11 is "sounds/" (7) plus ".wav" (4), so at least one character must stand
    // between them. Subfolders pass.
    bool ok = name.rfind("sounds/", 0) == 0 && name.size() > 11 && name.compare(name.size() - 4, 4, ".wav") == 0 &&
              name.find("..") == std::string::npos && name.find('\\') == std::string::npos;
    if (!ok) return cx.fail(line, "output \"" + name + "\" must be sounds/<name>.wav");
    return true;
}

// ---- sound blocks ----

bool buildSound(Context& cx, const std::vector<Line>& lines, const std::string& name, double n, Recipe& r) {
    r.file = name;
    r.origin = cx.file() + ":" + std::to_string(lines.front().number);
    double v;
    // The head line comes first and "end" last, so both are skipped. The block is read afresh for
    // each n, since its expressions may use the counter.
    for (size_t i = 1; i + 1 < lines.size(); i++) {
        const Line& ln = lines[i];
        const std::string& w = ln.words[0];
        if (w == "rate") {
            if (!parseHeaderValue(cx, ln, n, 8000, 96000, v)) return false;
            r.rate = static_cast<int>(v);
        } else if (w == "peak") {
            if (!parseHeaderValue(cx, ln, n, 0.01, 1, v)) return false;
            r.peak = v;
        } else if (w == "echo") {
            if (!parseEcho(cx, ln, n, 1.0, r)) return false;
        } else if (w == "voice") {
            Layer l;
            if (!applyLayerWords(cx, ln, 1, n, l)) return false;
            r.voices.push_back(l);
        } else {
            return cx.fail(ln.number, "unknown word \"" + w + "\" in a sound block");
        }
    }
    if (r.voices.empty()) return cx.fail(lines.front().number, "sound " + name + " has no voice");
    return checkFileName(cx, lines.front().number, name);
}

bool expandSound(Context& cx, const std::vector<Line>& lines, std::vector<Recipe>& out) {
    const Line& head = lines.front();
    if (head.words.size() < 2 || head.words.size() > 3) return cx.fail(head.number, "usage: sound <file> [n=<from>..<to>]");
    std::string pattern = head.words[1];
    int from = 0, to = 0;
    bool ranged = head.words.size() == 3;
    if (ranged) {
        const std::string& rg = head.words[2];
        size_t dots = rg.find("..");
        if (rg.rfind("n=", 0) != 0 || dots == std::string::npos) return cx.fail(head.number, "range must read n=<from>..<to>");
        try {
            // For "n=1..12" dots is 3, so the first number is substr(2, 1) and the second starts
            // at 5. stoi throws on an empty or non-numeric part.
            from = std::stoi(rg.substr(2, dots - 2));
            to = std::stoi(rg.substr(dots + 2));
        } catch (...) {
            return cx.fail(head.number, "range must read n=<from>..<to>");
        }
        if (from > to || to - from > 999) return cx.fail(head.number, "bad range");
        if (pattern.find("%d") == std::string::npos && pattern.find("%02d") == std::string::npos)
            return cx.fail(head.number, "a ranged sound needs %d or %02d in its name");
    }
    for (int n = from; n <= to; n++) {
        std::string name = pattern;
        if (ranged) {
            char num[16];
            // Only the first placeholder is replaced, with %02d preferred to %d. The name isn't
            // used as a format string, so other percent signs in it stay as they are.
            size_t at = name.find("%02d");
            if (at != std::string::npos) {
                std::snprintf(num, sizeof num, "%02d", n);
                name.replace(at, 4, num);
            } else {
                at = name.find("%d");
                std::snprintf(num, sizeof num, "%d", n);
                name.replace(at, 2, num);
            }
        }
        Recipe r;
        if (!buildSound(cx, lines, name, n, r)) return false;
        out.push_back(std::move(r));
    }
    return true;
}

// ---- music blocks ----

int noteToMidi(const std::string& s, bool& ok) {
    double hz;
    ok = noteToHz(s, hz);
    if (!ok) return 0;
    // Inverts the formula of noteToHz. Rounding removes the floating-point error, so "C4" at about
    // 261.63 Hz gives 60.
    return static_cast<int>(std::lround(69 + 12 * std::log2(hz / 440.0)));
}

double midiToHz(int m) { return 440.0 * std::pow(2.0, (m - 69) / 12.0); }

// Chord symbol -> root pitch class and intervals.
bool parseChord(const std::string& sym, int& root, std::vector<int>& intervals) {
    static const int kSemis[7] = {9, 11, 0, 2, 4, 5, 7};
    if (sym.empty() || sym[0] < 'A' || sym[0] > 'G') return false;
    root = kSemis[sym[0] - 'A'];
    size_t i = 1;
    if (i < sym.size() && sym[i] == '#') {
        root++;
        i++;
    } else if (i < sym.size() && sym[i] == 'b') {
        root--;
        i++;
    }
    // Brings Cb (0 - 1 = -1) to 11 and B# (12) to 0; adding 12 first keeps the remainder from
    // being negative.
    root = (root + 12) % 12;
    // The rest of the symbol must match a table key exactly: "Bbm7" has root 10 and leaves "m7".
    std::string q = sym.substr(i);
    static const std::map<std::string, std::vector<int>> kQualities = {
        {"", {0, 4, 7}},         {"m", {0, 3, 7}},        {"7", {0, 4, 7, 10}}, {"m7", {0, 3, 7, 10}},
        {"maj7", {0, 4, 7, 11}}, {"sus2", {0, 2, 7}},     {"sus4", {0, 5, 7}},  {"6", {0, 4, 7, 9}},
        {"m6", {0, 3, 7, 9}},    {"add9", {0, 4, 7, 14}}, {"dim", {0, 3, 6}},   {"aug", {0, 4, 8}},
    };
    auto it = kQualities.find(q);
    if (it == kQualities.end()) return false;
    intervals = it->second;
    return true;
}

// State of one music block while it is read. With the defaults a beat is 60 / 100 = 0.6 seconds
// and the loop lasts 8 * 4 * 0.6 = 19.2 seconds. addNote stores seconds, so changing the timing
// after a note would leave that note in the wrong place.
struct Music {
    double tempo = 100, beats = 4, bars = 8;
    double beatSeconds() const { return 60.0 / tempo; }
    double length() const { return bars * beats * beatSeconds(); }
    // Layers under one name sound together: each inst line with that name adds one, and a note
    // copies them all.
    std::map<std::string, std::vector<Layer>> insts;
    // Kept across lines, so a second play or chords line for the same instrument goes on where the
    // first stopped.
    std::map<std::string, double> cursor;  // in beats, per instrument line
};

// Adds one voice per layer of the instrument. A positive hz is a pitched note; hz = 0, passed by
// musicDrums, is a drum hit that keeps the layer's own frequency and, if given, its own dur.
bool addNote(Context& cx, int line, Music& m, Recipe& r, const std::string& inst, double startBeat, double beats, double hz,
             double vel) {
    auto it = m.insts.find(inst);
    if (it == m.insts.end()) return cx.fail(line, "unknown instrument \"" + inst + "\"");
    // The small margin also refuses a start that falls short of the loop's end only by rounding
    // error.
    if (startBeat + 1e-9 >= m.bars * m.beats) return cx.fail(line, "note starts after the end of the loop");
    for (const Layer& base : it->second) {
        Layer v = base;
        v.at = startBeat * m.beatSeconds();
        if (hz > 0) {
            v.freq = hz * base.mul;
            // With gate=0.5 a one-beat note at tempo 120 lasts 0.5 * 0.5 = 0.25 seconds, while the
            // caller's cursor still moves by the whole beat.
            v.dur = beats * m.beatSeconds() * base.gate;
            v.to = 0;
        } else {
            if (!base.hasFreq && base.wave != "noise") return cx.fail(line, "instrument " + inst + " has no freq for a drum hit");
            if (!base.hasDur) v.dur = beats * m.beatSeconds() * base.gate;
        }
        v.vol = base.vol * vel;
        r.voices.push_back(v);
    }
    return true;
}

// "C5/1", "-/0.5", "[C4,E4,G4]/2", with an optional ":<velocity>".
bool parsePlayToken(Context& cx, int line, const std::string& tok, std::vector<int>& midis, double& beats, double& vel) {
    // The first slash ends the pitch, so the length may itself be a division: "C5/1/3" lasts a
    // third of a beat. A velocity after the colon is taken off before the length is evaluated.
    size_t slash = tok.find('/');
    if (slash == std::string::npos || slash == 0) return cx.fail(line, "note \"" + tok + "\" needs /<beats>");
    std::string pitch = tok.substr(0, slash), rest = tok.substr(slash + 1);
    vel = 1;
    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        if (!number(cx, line, rest.substr(colon + 1), 0, vel)) return false;
        if (vel < 0 || vel > 2) return cx.fail(line, "velocity out of range in \"" + tok + "\"");
        rest = rest.substr(0, colon);
    }
    if (!number(cx, line, rest, 0, beats)) return false;
    if (beats <= 0 || beats > 64) return cx.fail(line, "length out of range in \"" + tok + "\"");
    midis.clear();
    // A rest succeeds with no pitches; the caller places nothing but still moves its cursor.
    if (pitch == "-") return true;
    std::vector<std::string> names;
    if (pitch.front() == '[' && pitch.back() == ']') {
        std::string inner = pitch.substr(1, pitch.size() - 2);
        std::stringstream ss(inner);
        std::string item;
        while (std::getline(ss, item, ',')) names.push_back(item);
    } else {
        names.push_back(pitch);
    }
    for (const std::string& nm : names) {
        bool ok;
        int m = noteToMidi(nm, ok);
        if (!ok) return cx.fail(line, "\"" + nm + "\" is not a note");
        midis.push_back(m);
    }
    return true;
}

bool musicPlay(Context& cx, const Line& ln, Music& m, Recipe& r) {
    if (ln.words.size() < 3) return cx.fail(ln.number, "usage: play <instrument> <notes...>");
    const std::string& inst = ln.words[1];
    // A new name starts at beat 0. The reference stays valid while notes are added, as std::map
    // doesn't move its entries.
    double& cur = m.cursor[inst];
    for (size_t i = 2; i < ln.words.size(); i++) {
        const std::string& tok = ln.words[i];
        if (tok == "|") {
            // Sums of fractions such as 1/3 can land just below or just above a boundary, so both
            // sides get a margin. With 4 beats, a cursor at 6 leaves 2 and fails.
            double inBar = std::fmod(cur, m.beats);
            if (inBar > 1e-6 && m.beats - inBar > 1e-6)
                return cx.fail(ln.number, "bar line at beat " + std::to_string(cur) + " is not on a bar boundary");
            continue;
        }
        std::vector<int> midis;
        double beats, vel;
        if (!parsePlayToken(cx, ln.number, tok, midis, beats, vel)) return false;
        for (int md : midis)
            if (!addNote(cx, ln.number, m, r, inst, cur, beats, midiToHz(md), vel)) return false;
        cur += beats;
        // Tests where the note ends, while addNote tests where it starts.
        if (cur > m.bars * m.beats + 1e-6) return cx.fail(ln.number, inst + " runs past the end of the loop");
    }
    return true;
}

bool musicChords(Context& cx, const Line& ln, Music& m, Recipe& r) {
    if (ln.words.size() < 3) return cx.fail(ln.number, "usage: chords <instrument> [style=..] [oct=..] <chords...>");
    const std::string& inst = ln.words[1];
    std::string style = "block";
    double oct = 4;
    size_t i = 2;
    // The first word that isn't key=value ends the settings, and i stays there for the chord loop.
    for (; i < ln.words.size(); i++) {
        std::string key, value;
        if (!splitKeyValue(ln.words[i], key, value)) break;
        if (key == "style") style = value;
        else if (key == "oct") {
            // When number fails its message is already stored, so "bad oct" shows only for a value
            // out of range.
            if (!number(cx, ln.number, value, 0, oct) || oct < 0 || oct > 8) return cx.fail(ln.number, "bad oct");
        } else return cx.fail(ln.number, "unknown chords setting \"" + key + "\"");
    }
    static const std::set<std::string> kStyles = {"block", "arp", "bass", "pulse", "offbeat", "strum"};
    if (!kStyles.count(style)) return cx.fail(ln.number, "unknown chord style \"" + style + "\"");
    double& cur = m.cursor[inst];
    const int center = (static_cast<int>(oct) + 1) * 12 + 5;  // chord tones gather around F of that octave
    for (; i < ln.words.size(); i++) {
        const std::string& tok = ln.words[i];
        // Bar lines are skipped here without the boundary check that musicPlay makes.
        if (tok == "|") continue;
        size_t slash = tok.find('/');
        if (slash == std::string::npos) return cx.fail(ln.number, "chord \"" + tok + "\" needs /<beats>");
        double beats;
        if (!number(cx, ln.number, tok.substr(slash + 1), 0, beats) || beats <= 0) return cx.fail(ln.number, "bad chord length");
        std::string sym = tok.substr(0, slash);
        if (sym == "-") {
            cur += beats;
            continue;
        }
        int root;
        std::vector<int> iv;
        if (!parseChord(sym, root, iv)) return cx.fail(ln.number, "\"" + sym + "\" is not a chord");
        // Closest voicing to the centre keeps the chords moving smoothly.
        std::vector<int> tones;
        for (int x : iv) {
            int pc = (root + x) % 12;
            // Finds the one pitch of class pc from center - 6 to center + 5. At oct=4 that window
            // is 59 to 70, so the classes 7, 11, 2, 5 of G7 become 67, 59, 62, 65. The inner
            // remainder can be negative, hence the added 12.
            int best = center - 6 + ((pc - (center - 6)) % 12 + 12) % 12;
            // An interval of 12 or more is lifted out of the window so that it stays on top: in
            // Cadd9 the D goes from 62 to 74.
            tones.push_back(best + (x >= 12 ? 12 : 0));
        }
        std::sort(tones.begin(), tones.end());
        // This root isn't pulled toward the centre: A at oct=2 gives 3 * 12 + 9 = 45.
        int bassRoot = (static_cast<int>(oct) + 1) * 12 + root;
        auto note = [&](double b, double len, int midi, double vel) {
            return addNote(cx, ln.number, m, r, inst, cur + b, len, midiToHz(midi), vel);
        };
        if (style == "block") {
            for (int t : tones)
                if (!note(0, beats, t, 1)) return false;
        } else if (style == "strum") {
            // Each tone enters 0.04 beat after the one below and is shortened by as much, so that
            // all end together before gate is applied.
            for (size_t k = 0; k < tones.size(); k++)
                if (!note(0.04 * k, beats - 0.04 * k, tones[k], 1)) return false;
        } else if (style == "arp") {
            // Goes up to the octave and back, leaving out the lowest tone on the way down so that
            // it isn't doubled when the cycle restarts: C gives 60, 64, 67, 72, 67, 64. The steps
            // are half a beat, so 4 beats take 8 of them.
            std::vector<int> seq = tones;
            seq.push_back(tones.front() + 12);
            for (size_t k = tones.size() - 1; k >= 1; k--) seq.push_back(tones[k]);
            int steps = static_cast<int>(std::lround(beats * 2));
            for (int k = 0; k < steps; k++)
                if (!note(0.5 * k, 0.5, seq[k % seq.size()], k % 2 ? 0.8 : 1)) return false;
        } else if (style == "bass") {
            const int walk[4] = {0, 7, 12, 7};
            int steps = static_cast<int>(std::lround(beats));
            for (int k = 0; k < steps; k++)
                if (!note(k, 1, bassRoot + walk[k % 4], k % 2 ? 0.8 : 1)) return false;
        } else if (style == "pulse") {
            int steps = static_cast<int>(std::lround(beats * 2));
            // The fifth falls on the last of each four half-beat steps, so 2 beats of C at oct=2
            // give 36, 36, 36, 43.
            for (int k = 0; k < steps; k++)
                if (!note(0.5 * k, 0.5, bassRoot + (k % 4 == 3 ? 7 : 0), k % 2 ? 0.7 : 1)) return false;
        } else if (style == "offbeat") {
            int steps = static_cast<int>(std::lround(beats));
            // Strikes the whole chord halfway through each beat; the length of 0.4 leaves a gap
            // before the next beat.
            for (int k = 0; k < steps; k++)
                for (int t : tones)
                    if (!note(k + 0.5, 0.4, t, 1)) return false;
        }
        cur += beats;
        if (cur > m.bars * m.beats + 1e-6) return cx.fail(ln.number, inst + " runs past the end of the loop");
    }
    return true;
}

// Fills the whole loop from one word and leaves the cursor alone, so several drums lines lie over
// one another instead of following on.
bool musicDrums(Context& cx, const Line& ln, Music& m, Recipe& r) {
    if (ln.words.size() != 3) return cx.fail(ln.number, "usage: drums <instrument> <pattern>, bars split by |");
    std::vector<std::string> bars;
    std::stringstream ss(ln.words[2]);
    std::string b;
    while (std::getline(ss, b, '|')) {
        if (b.empty()) return cx.fail(ln.number, "empty bar in drum pattern");
        bars.push_back(b);
    }
    int total = static_cast<int>(std::lround(m.bars));
    for (int bar = 0; bar < total; bar++) {
        // A pattern shorter than the loop repeats. The list has at least one entry, as the word
        // isn't empty and an empty bar has already failed.
        const std::string& p = bars[bar % bars.size()];
        // Each bar is split evenly by its own length: "x...o..." with 4 beats has steps of 0.5
        // beat, so the o lands 2 beats into the bar.
        double step = m.beats / p.size();
        for (size_t k = 0; k < p.size(); k++) {
            char c = p[k];
            if (c == '.') continue;
            // -1 marks a character that isn't a step; the real velocities are all positive.
            double vel = c == 'x' ? 1 : c == 'o' ? 0.55 : c == 'X' ? 1.3 : -1;
            if (vel < 0) return cx.fail(ln.number, std::string("drum step '") + c + "' must be x, X, o or .");
            if (!addNote(cx, ln.number, m, r, ln.words[1], bar * m.beats + k * step, step, 0, vel)) return false;
        }
    }
    return true;
}

// The order of lines matters: inst must stand before the notes that use it, as addNote looks the
// name up at once and copies its layers.
bool buildMusic(Context& cx, const std::vector<Line>& lines, std::vector<Recipe>& out) {
    const Line& head = lines.front();
    if (head.words.size() != 2) return cx.fail(head.number, "usage: music <file>");
    Recipe r;
    r.music = true;
    r.rate = 22050;
    r.file = head.words[1];
    r.origin = cx.file() + ":" + std::to_string(head.number);
    if (!checkFileName(cx, head.number, r.file)) return false;
    Music m;
    bool started = false;  // timing is fixed once the first note is placed
    double v;
    for (size_t i = 1; i + 1 < lines.size(); i++) {
        const Line& ln = lines[i];
        const std::string& w = ln.words[0];
        bool timing = w == "tempo" || w == "bars" || w == "beats";
        if (timing && started) return cx.fail(ln.number, w + " must come before the first note");
        if (w == "rate") {
            if (!parseHeaderValue(cx, ln, 0, 8000, 96000, v)) return false;
            r.rate = static_cast<int>(v);
        } else if (w == "peak") {
            if (!parseHeaderValue(cx, ln, 0, 0.01, 1, v)) return false;
            r.peak = v;
        } else if (w == "loop") {
            if (ln.words.size() != 2 || (ln.words[1] != "on" && ln.words[1] != "off"))
                return cx.fail(ln.number, "loop takes on or off");
            r.loop = ln.words[1] == "on";
        } else if (w == "tempo") {
            if (!parseHeaderValue(cx, ln, 0, 30, 300, m.tempo)) return false;
        } else if (w == "bars") {
            if (!parseHeaderValue(cx, ln, 0, 1, 512, m.bars)) return false;
            // Whole bars only, since musicDrums counts bars as an int and must agree with the
            // loop's length.
            m.bars = std::floor(m.bars);
        } else if (w == "beats") {
            if (!parseHeaderValue(cx, ln, 0, 1, 16, m.beats)) return false;
        } else if (w == "echo") {
            // Uses the tempo read so far, so tempo has to come before echo for the time to follow
            // it.
            if (!parseEcho(cx, ln, 0, m.beatSeconds(), r)) return false;
        } else if (w == "inst") {
            if (ln.words.size() < 2) return cx.fail(ln.number, "usage: inst <name> key=value...");
            Layer l;
            if (!applyLayerWords(cx, ln, 2, 0, l)) return false;
            m.insts[ln.words[1]].push_back(l);
        } else if (w == "play" || w == "chords" || w == "drums") {
            started = true;
            bool ok = w == "play"     ? musicPlay(cx, ln, m, r)
                      : w == "chords" ? musicChords(cx, ln, m, r)
                                      : musicDrums(cx, ln, m, r);
            if (!ok) return false;
        } else {
            return cx.fail(ln.number, "unknown word \"" + w + "\" in a music block");
        }
    }
    // Rests and dots add no voice, so a block made only of these ends here.
    if (r.voices.empty()) return cx.fail(head.number, "music " + r.file + " has no notes");
    r.length = m.length();
    out.push_back(std::move(r));
    return true;
}

}  // namespace

// Appends to out, where recipes finished before an error remain. error is overwritten either way
// and is empty on success.
bool parseRecipes(const std::string& text, const std::string& fileName, std::vector<Recipe>& out, std::string& error) {
    Context cx(fileName);
    std::vector<Line> block;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        number++;
        // In "play lead F#5/1 # tune" the first sign follows F and is passed over; the second
        // follows a space and cuts the line.
        size_t hash = raw.find('#');
        // '#' starts a comment unless it is a sharp inside a word (F#5).
        while (hash != std::string::npos && hash > 0 && !std::isspace(static_cast<unsigned char>(raw[hash - 1])))
            hash = raw.find('#', hash + 1);
        if (hash != std::string::npos) raw.erase(hash);
        Line ln{number, splitWords(raw)};
        if (ln.words.empty()) continue;
        const std::string& w = ln.words[0];
        if (block.empty()) {
            if (w != "sound" && w != "music") {
                cx.fail(number, "expected \"sound\" or \"music\", found \"" + w + "\"");
                break;
            }
            block.push_back(ln);
            continue;
        }
        if (w == "sound" || w == "music") {
            cx.fail(number, "block of line " + std::to_string(block.front().number) + " has no \"end\"");
            break;
        }
        block.push_back(ln);
        if (w == "end") {
            bool ok = block.front().words[0] == "sound" ? expandSound(cx, block, out) : buildMusic(cx, block, out);
            block.clear();
            if (!ok) break;
        }
    }
    if (cx.error().empty() && !block.empty()) cx.fail(block.front().number, "block has no \"end\"");
    error = cx.error();
    return error.empty();
}

// Appends the recipes of the folder to out. Names are compared only among those added in this
// call, so entries already in out aren't checked.
bool loadRecipeDir(const std::string& dir, std::vector<Recipe>& out, std::string& error) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With ec given, a folder that can't be opened yields an empty loop instead of an exception,
    // so ec is tested afterwards.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
    if (ec) {
        error = dir + ": " + ec.message();
        return false;
    }
    if (files.empty()) {
        error = dir + ": no recipe files (*.txt)";
        return false;
    }
    // Directory order is unspecified; sorting gives the same recipe order and the same first error
    // on each run.
    std::sort(files.begin(), files.end());
    std::set<std::string> made;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        // Tests the file stream and not ss: an empty file sets the fail bit on ss alone and counts
        // as having no recipes.
        if (!in.good() && !in.eof()) {
            error = f.string() + ": cannot read";
            return false;
        }
        size_t before = out.size();
        if (!parseRecipes(ss.str(), f.string(), out, error)) return false;
        for (size_t i = before; i < out.size(); i++) {
            if (!made.insert(out[i].file).second) {
                error = out[i].origin + ": " + out[i].file + " is made twice";
                return false;
            }
        }
    }
    return true;
}

}  // namespace soundgen
