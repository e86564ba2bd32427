#pragma once
// Sound recipes: the text files under content/recipes/sounds that say how every sound is made.
// A "sound" block lists voices (one tone or noise each) for a short effect; a "music" block
// is a looping track: tempo, instruments, melody lines, chord lines and drum patterns.
// content/recipes/sounds/README.md describes the format for designers.
#include <map>
#include <string>
#include <vector>

namespace soundgen {

// One generator: a wave with its pitch, envelope, modulation and filter. In a sound block it
// is a voice with its own time and pitch; in a music block it is one layer of an instrument,
// and each note gives it start, length and pitch.
struct Layer {
    std::string wave = "sine";  // sine triangle square saw noise pluck fm
    double at = 0, dur = 0.1;   // start and held length, seconds (release follows)
    double freq = 440;          // Hz
    double to = 0;              // end pitch in Hz (0: none) ...
    double bend = 0;            // ... or a bend in semitones
    double glide = 0;           // seconds the sweep takes (0: the whole held length)
    double mul = 1;             // pitch multiplier for instrument layers
    double detune = 0;          // cents
    double attack = 0.003, decay = 0, release = 0.03, vol = 1;
    double vib = 0, vibdepth = 0, vibdelay = 0;  // Hz, semitones, seconds
    double trem = 0, tremdepth = 0;              // Hz, 0..1
    std::string filter;                          // "", lp, hp, bp
    double cutoff = 0, cutoffto = 0, q = 0.707;
    double ratio = 1, index = 0, indexdecay = 0;  // fm
    double duty = 0.5;                            // square
    double damp = 0.5, bright = 0.6;              // pluck: 0 rings long .. 1 dies fast; noise brightness
    double gate = 1;                              // music: part of the note length that sounds
    double echo = 0;                              // music: send to the track's echo
    bool hasFreq = false, hasDur = false;
};

struct Recipe {
    std::string file;    // output, relative to the content root, e.g. "sounds/pop3.wav"
    std::string origin;  // "<recipe file>:<line>" for messages
    bool music = false;
    bool loop = true;  // music: a seamless loop (false: a jingle that plays once)
    int rate = 44100;
    double peak = 0.8;  // loudest sample after normalising
    double length = 0;  // music: loop length in seconds
    double echoTime = 0, echoFeedback = 0, echoMix = 0.5;
    std::vector<Layer> voices;  // every voice, with music notes already expanded
};

// Parses one recipe file's text. fileName is used in messages only.
bool parseRecipes(const std::string& text, const std::string& fileName, std::vector<Recipe>& out, std::string& error);

// Every *.txt file of dir, in name order; fails on the first bad file or on a name made twice.
bool loadRecipeDir(const std::string& dir, std::vector<Recipe>& out, std::string& error);

}  // namespace soundgen
