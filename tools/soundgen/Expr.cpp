/*
 * Turns short arithmetic text into a double by recursive descent, and note names into frequencies.
 * evalExpr builds a Parser for one text and calls parse once; expr, term, power, unary and primary
 * then call down in order of tightening precedence, sharing the position pos_. The first failure
 * is stored in err_, after which the loops stop and the zeros returned on the way up mean nothing.
 * noteToHz stands alone and is also what the parser tries for a name that is neither n nor pi.
 */
#include "Expr.h"

#include <cctype>
#include <cmath>
#include <vector>

namespace soundgen {

// Goes through a MIDI number in which A4 is 69: "A4" gives (4 + 1) * 12 + 9 = 69 and so 440 Hz,
// "Bb3" gives 4 * 12 + 11 - 1 = 58. hz is left untouched on false.
bool noteToHz(const std::string& text, double& hz) {
    static const int kSemis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'G') return false;
    size_t i = 1;
    int semi = kSemis[text[0] - 'A'];
    if (text[i] == '#') {
        semi++;
        i++;
    } else if (text[i] == 'b') {
        semi--;
        i++;
    }
    if (i >= text.size()) return false;
    bool neg = false;
    if (text[i] == '-') {
        neg = true;
        i++;
    }
    if (i >= text.size()) return false;
    int octave = 0;
    for (; i < text.size(); i++) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        octave = octave * 10 + (text[i] - '0');
        // Checked after each digit, so a long run of digits is refused before octave can overflow.
        if (octave > 10) return false;
    }
    if (neg) octave = -octave;
    int midi = (octave + 1) * 12 + semi;
    hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    return true;
}

namespace {

class Parser {
public:
    Parser(const std::string& s, double n) : s_(s), n_(n) {}

    bool parse(double& v, std::string& err) {
        v = expr();
        skip();
        // There is no implied multiplication: "2n" reads 2, stops at n and fails here.
        if (err_.empty() && pos_ != s_.size()) fail("unexpected '" + s_.substr(pos_, 1) + "'");
        // Catches what the arithmetic lets through, such as 0^-1, which is infinite.
        if (err_.empty() && !std::isfinite(v)) fail("result is not a finite number");
        err = err_;
        return err_.empty();
    }

private:
    void fail(const std::string& what) {
        if (err_.empty()) err_ = what + " in \"" + s_ + "\"";
    }
    void skip() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) pos_++;
    }
    bool eat(char c) {
        skip();
        if (pos_ < s_.size() && s_[pos_] == c) {
            pos_++;
            return true;
        }
        return false;
    }
    double expr() {
        double v = term();
        while (err_.empty()) {
            if (eat('+')) v += term();
            else if (eat('-')) v -= term();
            else break;
        }
        return v;
    }
    double term() {
        double v = power();
        while (err_.empty()) {
            if (eat('*')) v *= power();
            else if (eat('/')) {
                double d = power();
                // After a failed power() d is 0 as well, but fail keeps the earlier message, so
                // "1/" still reports a missing value.
                if (d == 0) {
                    fail("division by zero");
                    return 0;
                }
                v /= d;
            } else break;
        }
        return v;
    }
    // The recursion makes it right-associative: 2^3^2 is 2^9 = 512. The base comes from unary, so
    // a leading minus belongs to it and -2^2 is 4.
    double power() {
        double b = unary();
        if (eat('^')) return std::pow(b, power());
        return b;
    }
    double unary() {
        if (eat('-')) return -unary();
        if (eat('+')) return unary();
        return primary();
    }
    // A level stays counted while its parenthesis or argument list is open, so the value inside 64
    // open parentheses is level 65 and fails.
    double primary() {
        if (++depth_ > 64) {
            fail("expression nested too deeply");
            return 0;
        }
        double v = primaryInner();
        depth_--;
        return v;
    }
    double primaryInner() {
        skip();
        if (pos_ >= s_.size()) {
            fail("missing value");
            return 0;
        }
        if (eat('(')) {
            double v = expr();
            if (!eat(')')) fail("missing ')'");
            return v;
        }
        char c = s_[pos_];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            size_t used = 0;
            double v = 0;
            try {
                // stod also takes forms such as 1e3. It throws on a lone "." or a number out of
                // range, which ends as used == 0.
                v = std::stod(s_.substr(pos_), &used);
            } catch (...) {
                used = 0;
            }
            if (used == 0) {
                fail("bad number");
                return 0;
            }
            pos_ += used;
            return v;
        }
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            fail("unexpected '" + std::string(1, c) + "'");
            return 0;
        }
        size_t start = pos_;
        // '#' counts as part of a name so that F#5 is read whole.
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '#' || s_[pos_] == '_'))
            pos_++;
        std::string name = s_.substr(start, pos_ - start);
        if (name == "n") return n_;
        if (name == "pi") return M_PI;
        double hz;
        if (noteToHz(name, hz)) return hz;
        if (!eat('(')) {
            fail("unknown name '" + name + "'");
            return 0;
        }
        std::vector<double> args;
        if (!eat(')')) {
            do {
                args.push_back(expr());
            } while (err_.empty() && eat(','));
            if (!eat(')')) {
                fail("missing ')' after the arguments of " + name);
                return 0;
            }
        }
        if (!err_.empty()) return 0;
        if (name == "st" && args.size() == 1) return std::pow(2.0, args[0] / 12.0);
        if (name == "min" && args.size() == 2) return std::min(args[0], args[1]);
        if (name == "max" && args.size() == 2) return std::max(args[0], args[1]);
        if (name == "sel" && args.size() >= 2) {
            // args[0] is the index itself, so the choices start at 1: sel(2, 5, 7) returns args[2]
            // = 7. A fraction is rounded down.
            double i = std::floor(args[0]);
            if (i < 1 || i > static_cast<double>(args.size() - 1)) {
                fail("sel index out of range");
                return 0;
            }
            return args[static_cast<size_t>(i)];
        }
        fail("unknown function '" + name + "' or wrong number of arguments");
        return 0;
    }

    const std::string& s_;
    double n_;
    size_t pos_ = 0;
    int depth_ = 0;
    std::string err_;
};

}  // namespace

bool evalExpr(const std::string& text, double n, double& value, std::string& error) {
    Parser p(text, n);
    return p.parse(value, error);
}

}  // namespace soundgen
