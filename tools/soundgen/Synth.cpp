/*
 * Each recipe becomes one buffer of samples: renderRecipe runs every voice through renderVoice,
 * whose callback adds the voice to a dry mix and an echo send. A voice passes through oscillator
 * or string, filter, envelope and tremolo in that order, sample by sample, so phase, filter and
 * delay line carry over from one sample to the next. Looping music writes on a ring of fixed
 * length, while effects and jingles get a buffer long enough for their releases and echoes. Echo
 * is mixed in after all voices are summed, and scaling to the peak comes last.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>

namespace soundgen {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinAttack = 0.0015;  // shorter ramps click
constexpr double kMinRelease = 0.004;

// Xorshift generator. A state of zero would stay zero for good, so a zero seed is swapped for a
// fixed one.
struct Noise {
    uint32_t s;
    explicit Noise(uint32_t seed) : s(seed ? seed : 0x1234567u) {}
    double next() {  // -1..1
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return (s / 4294967295.0) * 2 - 1;
    }
};

// Zero-delay-feedback state-variable filter; cheap enough to retune every sample.
struct Svf {
    // ic1 and ic2 are the filter's memory and must persist between samples. The coefficients are
    // reworked only when the cutoff changes, so q and rate have to stay the same for the life of
    // one filter.
    double ic1 = 0, ic2 = 0;
    double lastCutoff = -1, k = 1, a1 = 0, a2 = 0, a3 = 0;
    double run(double x, double cutoff, double q, int rate, char mode) {
        if (cutoff != lastCutoff) {
            lastCutoff = cutoff;
            // The tangent shoots up towards half the sample rate, so the cutoff stops at 0.45 of
            // the rate, which is 19845 Hz at 44100.
            double fc = std::min(cutoff, rate * 0.45);
            double g = std::tan(M_PI * fc / rate);
            k = 1 / q;
            a1 = 1 / (1 + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
        }
        double v3 = x - ic2, v1 = a1 * ic1 + a2 * v3, v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        if (mode == 'l') return v2;
        if (mode == 'b') return v1;
        return x - k * v1 - v2;
    }
};

// Band-limiting correction around a wave's jump (phase t in 0..1, step dt per sample).
double polyBlep(double t, double dt) {
    // Only the samples within one step of the jump are changed. At t = 0 the result is -1, so a
    // saw there gives -1 - (-1) = 0, halfway up its jump.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

// Gain at t seconds into the voice: a raised-cosine attack, then an exponential decay towards
// zero, or a steady level if decay is 0. The release starts from whatever level the body has at
// the end of the held time, so a note cut off during its attack or decay does not jump.
double envelope(const Layer& v, double t, double attack, double release) {
    if (t < 0) return 0;
    double held = std::max(v.dur, 0.0);
    auto body = [&](double tt) {
        double a = tt < attack ? 0.5 - 0.5 * std::cos(M_PI * tt / attack) : 1;
        double d = v.decay > 0 && tt > attack ? std::exp(-(tt - attack) / v.decay) : 1;
        return a * d;
    };
    if (t < held) return body(t);
    double r = t - held;
    if (r >= release) return 0;
    return body(held) * (0.5 + 0.5 * std::cos(M_PI * r / release));
}

// Renders one voice; write(i, sample) adds at absolute sample index i.
template <typename Write>
void renderVoice(const Layer& v, int rate, uint32_t seed, Write write) {
    // The attack is cut to the held length so that it can finish before the release, but the 1.5
    // ms minimum wins for shorter voices.
    const double attack = std::max(kMinAttack, std::min(v.attack, std::max(v.dur, kMinAttack)));
    const double release = std::max(kMinRelease, v.release);
    const double total = std::max(v.dur, 0.0) + release;
    const long start = std::lround(v.at * rate);
    const long count = static_cast<long>(std::ceil(total * rate));
    const double f0 = v.freq * std::pow(2.0, v.detune / 1200);
    // An end pitch in Hz takes priority over a bend and gets the same detune as the start. A bend
    // of 12 takes 440 Hz to 880, and a bend of 0 leaves f1 equal to f0, which turns the sweep off.
    const double f1 = v.to > 0 ? v.to * std::pow(2.0, v.detune / 1200) : f0 * std::pow(2.0, v.bend / 12);
    const double glide = v.glide > 0 ? v.glide : std::max(v.dur, 1e-3);
    const char mode = v.filter.empty() ? 0 : v.filter[0];
    Noise noise(seed);
    Svf svf;
    double phase = 0, modPhase = 0;

    // Plucked string: a burst of noise circulating in a delay line that loses its highs. The
    // delay is fractional (read between two samples) so high notes stay in tune.
    std::vector<double> hist, burst;
    size_t histLen = 0, w = 0;
    double delay = 0, loss = 0;
    if (v.wave == "pluck") {
        // Averaging two neighbouring taps adds half a sample of delay, so it is taken off here.
        // For 440 Hz at 44100 the period is 100.23 samples and the delay 99.73. The 20 Hz floor
        // limits the size of the buffers.
        delay = std::max(2.0, rate / std::max(f0, 20.0) - 0.5);
        histLen = static_cast<size_t>(delay) + 4;
        hist.assign(histLen, 0.0);
        burst.resize(static_cast<size_t>(std::lround(delay)) + 1);
        double lp = 0;
        for (double& x : burst) {
            lp += (noise.next() - lp) * (0.15 + 0.85 * v.bright);
            x = lp;
        }
        double mean = 0;
        for (double x : burst) mean += x;
        mean /= burst.size();
        for (double& x : burst) x -= mean;  // no DC thump at the start
        // damp 0 rings for about 3 s, damp 1 for 0.2 s (time to fall by 60 dB).
        const double ringTime = 0.2 + (1 - v.damp) * 2.8;
        // The 0.5 averages the two taps, and the rest is the loss per period. With damp 0.5 the
        // string rings 1.6 s, which at 440 Hz is 704 periods, so each pass keeps about 0.990 of
        // the level.
        loss = 0.5 * std::pow(0.001, 1.0 / (ringTime * std::max(f0, 20.0)));
    }
    auto past = [&](double d) {  // output d samples ago, d >= 1
        // Adding histLen keeps the position positive before the modulo. w is the slot about to be
        // written, so this must be called before the new sample is stored.
        double pos = static_cast<double>(w) + histLen - d;
        size_t i0 = static_cast<size_t>(pos);
        double frac = pos - i0;
        return hist[i0 % histLen] * (1 - frac) + hist[(i0 + 1) % histLen] * frac;
    };
    const bool sweeping = f1 != f0;
    const bool cutoffSweep = v.cutoffto > 0 && v.cutoffto != v.cutoff;

    for (long i = 0; i < count; i++) {
        double t = static_cast<double>(i) / rate;
        double sweep = std::min(t / glide, 1.0);
        // The sweep moves by equal ratios, so it sounds even: halfway from 440 to 880 Hz is about
        // 622, not 660. Noise and pluck do not use f, so sweeps and vibrato leave them unchanged.
        double f = sweeping ? f0 * std::pow(f1 / f0, sweep) : f0;
        if (v.vib > 0 && v.vibdepth > 0) {
            double ramp = v.vibdelay > 0 ? std::min(std::max(t - v.vibdelay, 0.0) / 0.15, 1.0) : 1;
            f *= std::pow(2.0, v.vibdepth * ramp * std::sin(kTwoPi * v.vib * t) / 12);
        }
        double dt = f / rate;
        double s = 0;
        if (v.wave == "sine") {
            s = std::sin(kTwoPi * phase);
        } else if (v.wave == "triangle") {
            s = 4 * std::fabs(phase - 0.5) - 1;
        } else if (v.wave == "saw") {
            s = 2 * phase - 1 - polyBlep(phase, dt);
        } else if (v.wave == "square") {
            // p2 is the phase counted from the falling edge at duty. The wave jumps twice per
            // cycle in opposite directions, so the two corrections have opposite signs.
            double p2 = std::fmod(phase + 1 - v.duty, 1.0);
            s = (phase < v.duty ? 1 : -1) + polyBlep(phase, dt) - polyBlep(p2, dt);
        } else if (v.wave == "noise") {
            s = noise.next();
        } else if (v.wave == "fm") {
            double idx = v.indexdecay > 0 ? v.index * std::exp(-t / v.indexdecay) : v.index;
            s = std::sin(kTwoPi * phase + idx * std::sin(kTwoPi * modPhase));
            // The modulator steps from the current dt, so it keeps its ratio to the carrier
            // through sweeps and vibrato.
            modPhase += dt * v.ratio;
            modPhase -= std::floor(modPhase);
        } else if (v.wave == "pluck") {
            s = static_cast<size_t>(i) < burst.size() ? burst[static_cast<size_t>(i)] : loss * (past(delay) + past(delay + 1));
            hist[w] = s;
            w = (w + 1) % histLen;
        }
        phase += dt;
        // Wrapping keeps phase in 0..1, as the waves and polyBlep expect. Adding up steps instead
        // of computing phase from t keeps the wave continuous while the pitch moves.
        phase -= std::floor(phase);
        if (mode) {
            double c = cutoffSweep ? v.cutoff * std::pow(v.cutoffto / v.cutoff, sweep) : v.cutoff;
            s = svf.run(s, c, v.q, rate, mode);
        }
        // The envelope comes after the filter, so any ringing of the filter fades out with the
        // release too.
        double a = envelope(v, t, attack, release) * v.vol;
        // Tremolo only lowers the level: a depth of 0.4 swings the gain between 1 and 0.6,
        // starting at 1.
        if (v.trem > 0 && v.tremdepth > 0) a *= 1 - v.tremdepth * (0.5 - 0.5 * std::cos(kTwoPi * v.trem * t));
        write(start + i, s * a);
    }
}

// Quiet buffers are raised as well as loud ones lowered. A silent one is left alone, since there
// is no peak to divide by.
void scaleToPeak(std::vector<float>& buf, double peak) {
    double hi = 0;
    for (float x : buf) hi = std::max(hi, static_cast<double>(std::fabs(x)));
    if (hi <= 0) return;
    double k = peak / hi;
    for (float& x : buf) x = static_cast<float>(x * k);
}

}  // namespace

// The noise depends on the file name and the voice's position, so renaming a sound or reordering
// its voices changes how its noise comes out.
uint32_t seedFor(const std::string& file, size_t voiceIndex) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (char c : file) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    h = (h ^ static_cast<uint32_t>(voiceIndex)) * 16777619u;
    return h ? h : 1;
}

std::vector<float> renderRecipe(const Recipe& r, bool normalise) {
    const int rate = r.rate;
    if (r.music && r.loop) {
        // Positions below are taken modulo len, so the recipe must give a length of at least one
        // sample.
        const size_t len = static_cast<size_t>(std::lround(r.length * rate));
        std::vector<double> dry(len, 0.0), send(len, 0.0);
        for (size_t vi = 0; vi < r.voices.size(); vi++) {
            const Layer& v = r.voices[vi];
            renderVoice(v, rate, seedFor(r.file, vi), [&](long i, double s) {
                // With len 1000, sample 1010 lands on 10 and sample -5 on 995, so a voice may
                // cross either end of the loop.
                size_t k = static_cast<size_t>(((i % static_cast<long>(len)) + len) % len);
                dry[k] += s;
                send[k] += s * v.echo;
            });
        }
        if (r.echoTime > 0) {
            // Echo on the ring: a few passes let the wrapped repeats settle.
            size_t d = std::max<size_t>(1, static_cast<size_t>(std::lround(r.echoTime * rate))) % len;
            std::vector<double> wet(len, 0.0);
            for (int pass = 0; pass < 6; pass++)
                for (size_t k = 0; k < len; k++) {
                    // Samples before d read what the previous pass left at the end of the ring,
                    // while later ones read values written in this pass.
                    size_t from = (k + len - d) % len;
                    wet[k] = send[from] + r.echoFeedback * wet[from];
                }
            for (size_t k = 0; k < len; k++) dry[k] += r.echoMix * wet[k];
        }
        std::vector<float> out(dry.begin(), dry.end());
        if (normalise) scaleToPeak(out, r.peak);
        return out;
    }

    double end = 0;
    // This has to match the length renderVoice works out, including the minimum release, or the
    // last voice would be cut short.
    for (const Layer& v : r.voices) end = std::max(end, v.at + std::max(v.dur, 0.0) + std::max(v.release, kMinRelease));
    double tail = 0;
    if (r.echoTime > 0) {
        int repeats = 1;
        // Counts repeats until they drop to 2 percent, with a limit of 12 for strong feedback.
        // Feedback 0.5 gives 6 repeats, so an echo time of 0.25 s adds a 1.5 s tail.
        for (double g = r.echoFeedback; g > 0.02 && repeats < 12; g *= r.echoFeedback) repeats++;
        tail = r.echoTime * repeats;
    }
    const size_t len = static_cast<size_t>(std::ceil((end + tail + 0.01) * rate));
    std::vector<double> dry(len, 0.0), send(len, 0.0);
    for (size_t vi = 0; vi < r.voices.size(); vi++) {
        // In an effect the echo takes every voice; in a jingle only what each instrument sends.
        const double amount = r.music ? r.voices[vi].echo : 1.0;
        renderVoice(r.voices[vi], rate, seedFor(r.file, vi), [&](long i, double s) {
            if (i >= 0 && static_cast<size_t>(i) < len) {
                dry[static_cast<size_t>(i)] += s;
                send[static_cast<size_t>(i)] += s * amount;
            }
        });
    }
    if (r.echoTime > 0) {
        size_t d = std::max<size_t>(1, static_cast<size_t>(std::lround(r.echoTime * rate)));
        std::vector<double> wet(len, 0.0);
        // Going upwards means wet[k - d] is already final, so one pass is enough here. That needs
        // d to be at least 1.
        for (size_t k = d; k < len; k++) wet[k] = send[k - d] + r.echoFeedback * wet[k - d];
        // Fade the echo out over its last repeat so the file still ends in silence.
        for (size_t k = 0; k < len; k++) {
            double left = static_cast<double>(len - k) / rate;
            double fade = left < r.echoTime ? left / r.echoTime : 1;
            dry[k] += r.echoMix * wet[k] * fade;
        }
    }
    std::vector<float> out(dry.begin(), dry.end());
    if (normalise) scaleToPeak(out, r.peak);
    return out;
}

}  // namespace soundgen
