/*
 * Judges a recording against a text script and prints a verdict with the measured figures for each
 * check. runChecks cuts the script into lines of words and hands them to one Checker, which turns
 * the words into numbers with the help of the marks and named values, refuses windows that leave
 * the recording, and then compares tone powers or RMS levels with the bounds asked for. Bad words
 * and unknown kinds travel the same way as a failed measurement: a false verdict with the reason
 * in a string. The measuring functions work on seconds and share one conversion to frame indices.
 */
#include "wav_checks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>

namespace lw::wav {

namespace {

// Rounds down to a frame and clamps to the recording, so the result can serve as an exclusive end
// index. At a rate of 48000, 0.5 s gives frame 24000; a negative time gives 0, and a time past the
// end gives the number of samples.
std::size_t frameAt(const Recording& recording, double seconds) {
    const double frame = std::max(0.0, seconds) * recording.rate;
    return std::min(recording.mono.size(), static_cast<std::size_t>(frame));
}

// A number word: seconds or another plain number, or a value the caller named.
std::optional<double> numberOf(const std::string& word, const Values& values) {
    // Named values are looked up before the word is parsed, so a name that looks like a number
    // takes precedence over that number.
    if (const auto it = values.find(word); it != values.end()) return it->second;
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // The whole word must be consumed: "2s" stops at the "s" and is refused, and so is an empty
    // word, where strtod does not advance at all.
    if (end == nullptr || *end != '\0' || end == word.c_str()) return std::nullopt;
    return value;
}

// A time word: a mark, a named value or seconds, followed by any number of terms added or
// taken away, each a named value or seconds ("tap+decisive+0.5"). Mark names may hold "-",
// so the longest mark that the word starts with wins.
std::optional<double> timeOf(const std::string& word, const std::map<std::string, double>& marks,
                             const Values& values) {
    // Position in the word up to which it has been read. Zero after the loop over the marks means
    // that no mark matched.
    std::size_t at = 0;
    double time = 0;
    for (const auto& [name, seconds] : marks) {
        // Names no longer than the best match so far are passed over, which makes the longest one
        // win whatever the map's order.
        if (name.size() <= at || word.size() < name.size() || word.compare(0, name.size(), name) != 0) continue;
        // A mark counts only if the word ends there or a sign follows. With marks "tap" and
        // "tap-out", the word "tap-out+0.5" matches both and settles on "tap-out", while "tapped"
        // matches neither.
        if (word.size() == name.size() || word[name.size()] == '+' || word[name.size()] == '-') {
            at = name.size();
            time = seconds;
        }
    }
    // Splits at the signs after the first character, so a leading sign stays with its number.
    const auto nextSign = [&](std::size_t from) {
        for (std::size_t i = from; i < word.size(); ++i) {
            // The sign in "1e-3" belongs to the number, so a sign after an "e" is not a split when
            // a digit or a point comes before that "e". In "decisive+0.5" the "e" follows a "v",
            // so the sign does split.
            const bool exponent = i > 1 && (word[i - 1] == 'e' || word[i - 1] == 'E') &&
                                  (std::isdigit(static_cast<unsigned char>(word[i - 2])) || word[i - 2] == '.');
            if ((word[i] == '+' || word[i] == '-') && !exponent) return i;
        }
        return word.size();
    };
    // Without a mark the word must open with a named value or a number. Searching from index 1
    // keeps the sign of "-0.5+1" with its number: the first term is -0.5 and the rest starts at
    // the "+".
    if (at == 0) {
        const std::size_t end = nextSign(1);
        const std::optional<double> first = numberOf(word.substr(0, end), values);
        if (!first) return std::nullopt;
        time = *first;
        at = end;
    }
    // Here word[at] is the sign of the next term. With tap at 2 and decisive at 1.5,
    // "tap+decisive+0.5" goes from 2 to 3.5 to 4. A doubled or trailing sign leaves an empty term,
    // which numberOf refuses, so the whole word is unreadable.
    while (at < word.size()) {
        const std::size_t end = nextSign(at + 1);
        const std::optional<double> term = numberOf(word.substr(at + 1, end - at - 1), values);
        if (!term) return std::nullopt;
        time += word[at] == '+' ? *term : -*term;
        at = end;
    }
    return time;
}

// Takes a ratio of powers, hence the factor 10: a ratio of 100 gives 20 dB. Zero, negative and NaN
// ratios all print as -999, as the comparison is false for them.
double db(double ratio) { return ratio > 0 ? 10.0 * std::log10(ratio) : -999.0; }

// One script line split into words. The arguments stay text until Checker::run knows from the kind
// which of them are times and which are plain numbers.
struct Line {
    std::string kind;
    std::string name;
    std::vector<std::string> args;
};

// Each kind of check follows the same steps in run: read the words, test the windows, measure,
// write the figures into the message, compare. A new kind needs its own branch there, placed
// before the final "unknown check".
class Checker {
public:
    Checker(const Recording& recording, const std::map<std::string, double>& marks, const Values& values)
        : m_recording(recording), m_marks(marks), m_values(values) {}

    // The check's verdict and what it measured; an unreadable line fails with why.
    bool run(const Line& line, std::string& said) {
        std::vector<double> v;
        // Fills v in script order, so the indices used by each branch depend on the counts passed
        // here. A tone asks for (2, 1, 1, 1): v[0] is the frequency, v[1] and v[2] are times, and
        // v[3] exists only if a ratio was given. A wrong word count returns false with the message
        // still empty, which unreadable() relies on.
        const auto need = [&](std::size_t times, std::size_t numbers, std::size_t optional, std::size_t firstNumbers) {
            // Words in order: `firstNumbers` numbers, `times` times, then `numbers` numbers
            // of which the last `optional` may be missing.
            const std::size_t total = firstNumbers + times + numbers;
            if (line.args.size() + optional < total || line.args.size() > total) return false;
            for (std::size_t i = 0; i < line.args.size(); ++i) {
                const bool isTime = i >= firstNumbers && i < firstNumbers + times;
                const std::optional<double> value =
                    isTime ? timeOf(line.args[i], m_marks, m_values) : numberOf(line.args[i], m_values);
                if (!value) {
                    said = "cannot read \"" + line.args[i] + "\"";
                    return false;
                }
                v.push_back(*value);
            }
            return true;
        };
        char text[512];
        // The neighbours lie 5 and 8 percent to either side, and the strongest of them is the
        // yardstick. For 440 Hz they are 404.8, 418, 462 and 475.2 Hz, so another tone sounding
        // close to one of these lowers the measured ratio.
        if (line.kind == "tone") {
            if (!need(2, 1, 1, 1)) return unreadable(said);
            const double hz = v[0], from = v[1], to = v[2], ratio = v.size() > 3 ? v[3] : 10.0;
            if (!inside(from, to, said)) return false;
            const double tone = powerAt(m_recording, hz, from, to);
            double around = 0;
            for (const double factor : {0.92, 0.95, 1.05, 1.08}) {
                around = std::max(around, powerAt(m_recording, hz * factor, from, to));
            }
            const double measured = around > 0 ? tone / around : 1e9;
            std::snprintf(text, sizeof text, "%.1f Hz over %.2f-%.2f s: %.1f dB above its neighbours (at least %.1f)",
                          hz, from, to, db(measured), db(ratio));
            said = text;
            return measured >= ratio;
        }
        // The ratio also picks the direction of the test. A ratio of 4 asks for a rise of at least
        // 6 dB, while 0.01 asks that the power fell to a hundredth or less, that is by 20 dB or
        // more.
        if (line.kind == "compare") {
            if (!need(4, 1, 0, 1)) return unreadable(said);
            const double hz = v[0], ratio = v[5];
            if (!inside(v[1], v[2], said) || !inside(v[3], v[4], said)) return false;
            const double is = powerAt(m_recording, hz, v[1], v[2]);
            const double was = powerAt(m_recording, hz, v[3], v[4]);
            const double measured = was > 0 ? is / was : 1e9;
            std::snprintf(text, sizeof text, "%.1f Hz over %.2f-%.2f s against %.2f-%.2f s: %+.1f dB (%s %+.1f dB)", hz,
                          v[1], v[2], v[3], v[4], db(measured), ratio >= 1 ? "at least" : "at most", db(ratio));
            said = text;
            return ratio >= 1 ? measured >= ratio : measured <= ratio;
        }
        // Unlike in "compare", a ratio below 1 stays a lower bound here: 0.5 lets the first tone
        // be up to 3 dB weaker than the other.
        if (line.kind == "stronger") {
            if (!need(2, 1, 0, 2)) return unreadable(said);
            const double hz = v[0], other = v[1], from = v[2], to = v[3], ratio = v[4];
            if (!inside(from, to, said)) return false;
            const double is = powerAt(m_recording, hz, from, to);
            const double than = powerAt(m_recording, other, from, to);
            const double measured = than > 0 ? is / than : 1e9;
            std::snprintf(text, sizeof text, "%.1f Hz against %.1f Hz over %.2f-%.2f s: %+.1f dB (at least %+.1f dB)",
                          hz, other, from, to, db(measured), db(ratio));
            said = text;
            return measured >= ratio;
        }
        // Only the start is read as a time word. The length goes through numberOf, so it may be a
        // number or a named value but not a sum such as "a+0.5".
        if (line.kind == "crossfade") {
            if (!need(1, 1, 0, 2)) return unreadable(said);
            return crossfade(v[0], v[1], v[2], v[3], said);
        }
        // Both kinds measure the same RMS over the whole window, not a peak, and differ in the
        // direction of the comparison and the default bound. A value equal to the bound passes
        // either way.
        if (line.kind == "silence" || line.kind == "sound") {
            if (!need(2, 1, 1, 0)) return unreadable(said);
            const bool silence = line.kind == "silence";
            const double bound = v.size() > 2 ? v[2] : (silence ? 0.0002 : 0.001);
            if (!inside(v[0], v[1], said)) return false;
            const double rms = rmsOf(m_recording, v[0], v[1]);
            std::snprintf(text, sizeof text, "RMS over %.2f-%.2f s: %.5f (%s %.5f)", v[0], v[1], rms,
                          silence ? "at most" : "at least", bound);
            said = text;
            return silence ? rms <= bound : rms >= bound;
        }
        if (line.kind == "level") {
            if (!need(4, 2, 0, 0)) return unreadable(said);
            if (!inside(v[0], v[1], said) || !inside(v[2], v[3], said)) return false;
            const double is = rmsOf(m_recording, v[0], v[1]);
            const double was = rmsOf(m_recording, v[2], v[3]);
            // RMS is an amplitude, so the factor is 20 where powers take 10: half the level gives
            // -6.0 dB. A silent reference yields 999, which fails unless the upper bound reaches
            // that far.
            const double measured = was > 0 ? 20.0 * std::log10(is / was) : 999.0;
            std::snprintf(text, sizeof text, "RMS over %.2f-%.2f s against %.2f-%.2f s: %+.1f dB (from %+.1f to %+.1f)",
                          v[0], v[1], v[2], v[3], measured, v[4], v[5]);
            said = text;
            return measured >= v[4] && measured <= v[5];
        }
        // A misspelt kind counts as a failure instead of being skipped, so a check cannot drop out
        // of a script unnoticed.
        said = "unknown check \"" + line.kind + "\"";
        return false;
    }

private:
    // Keeps the message about a bad word if need() left one. This works because runChecks starts
    // each line with an empty message.
    static bool unreadable(std::string& said) {
        if (said.empty()) said = "wrong number of words";
        return false;
    }

    // frameAt clamps times silently, so without this test a window reaching past the end would be
    // measured over fewer samples than the script asked for. The small allowance at the end
    // absorbs rounding in times that were added up.
    bool inside(double from, double to, std::string& said) const {
        if (from < 0 || to <= from || to > m_recording.seconds() + 1e-6) {
            char text[160];
            std::snprintf(text, sizeof text, "the window %.2f-%.2f s lies outside the recording (%.2f s)", from, to,
                          m_recording.seconds());
            said = text;
            return false;
        }
        return true;
    }

    // Needs one second of recording before the fade and 1.5 seconds after it. With a start at 10 s
    // and a length of 4 s, it measures 9-10 s before, 10.75-11.25, 11.75-12.25 and 12.75-13.25 s
    // during, and 14.5-15.5 s after the fade.
    bool crossfade(double outHz, double inHz, double at, double seconds, std::string& said) {
        if (!inside(at - 1.0, at + seconds + 1.5, said)) return false;
        const auto out = [&](double from, double to) { return powerAt(m_recording, outHz, from, to); };
        const auto in = [&](double from, double to) { return powerAt(m_recording, inHz, from, to); };
        // Levels before the fade and after it, past a little hand-over latency.
        const double outBefore = out(at - 1.0, at);
        const double inBefore = in(at - 1.0, at);
        const double outAfter = out(at + seconds + 0.5, at + seconds + 1.5);
        const double inAfter = in(at + seconds + 0.5, at + seconds + 1.5);
        const double q = seconds / 4.0;
        // The windows inside the fade are centred a quarter of its length apart and are no wider
        // than that, so they do not overlap even in a short fade. At 0.4 s in all, each is 0.1 s
        // wide.
        const double half = std::min(0.5, q);
        const double outFirst = out(at + q - half / 2, at + q + half / 2);
        const double outLast = out(at + 3 * q - half / 2, at + 3 * q + half / 2);
        const double inFirst = in(at + q - half / 2, at + q + half / 2);
        const double inLast = in(at + 3 * q - half / 2, at + 3 * q + half / 2);
        const double outMiddle = out(at + 2 * q - half / 2, at + 2 * q + half / 2);
        const double inMiddle = in(at + 2 * q - half / 2, at + 2 * q + half / 2);
        // The tone going out must be gone after the fade: a fade longer than said still
        // leaves a few hundredths of it there.
        const bool ends = outBefore >= 100 * outAfter && inAfter >= 10 * inBefore;
        // Half-way both are heard, each between a fiftieth of its full level and its full level.
        const bool middle = outMiddle >= outBefore / 50 && outMiddle <= outBefore * 1.2 && inMiddle >= inAfter / 50 &&
                            inMiddle <= inAfter * 1.2;
        // Only the first and last quarters are compared, and strictly: a tone that holds the same
        // level in both fails.
        const bool moving = outFirst > outLast && inFirst < inLast;
        // A fade much shorter than said has ended before its last quarter: the tone going out
        // is gone there. A thousandth of its full level still counts as under way, whatever
        // the fade's curve, as long as it stands above what is left at its pitch after the
        // fade: the sound coming in may hold that much there of its own, and a fade that is
        // over leaves only that.
        const bool lasting = outLast >= outBefore / 1000 && outLast >= 4 * outAfter;
        char text[640];
        // The tone coming in may have no power at all before the fade, so its divisor is held at
        // 1e-30 or more to keep the printed figure finite.
        std::snprintf(text, sizeof text,
                      "%.1f Hz out, %.1f Hz in from %.2f s over %.1f s: out %+.1f dB after, in %+.1f dB after; "
                      "half-way out %+.1f dB, in %+.1f dB of full; quarters out %+.1f dB, in %+.1f dB; "
                      "last quarter out %+.1f dB of full",
                      outHz, inHz, at, seconds, db(outAfter / outBefore), db(inAfter / std::max(inBefore, 1e-30)),
                      db(outMiddle / outBefore), db(inMiddle / inAfter), db(outLast / outFirst), db(inLast / inFirst),
                      db(outLast / outBefore));
        said = text;
        // Each broken condition adds its own note, so one line can carry several reasons.
        if (!ends) said += " [the tones do not end where they should]";
        if (!middle) said += " [half-way the fade is not under way]";
        if (!moving) said += " [the fade does not move the right way]";
        if (!lasting) said += " [the fade is over before its last quarter]";
        return ends && middle && moving && lasting;
    }

    // References, not copies: the recording, marks and values must outlive the Checker.
    const Recording& m_recording;
    const std::map<std::string, double>& m_marks;
    const Values& m_values;
};

}  // namespace

// Goertzel's recurrence evaluates a single frequency without a full transform. For a steady sine
// of amplitude A, well away from 0 Hz and half the sample rate, the result is about A * A / 4, so
// an amplitude of 0.2 reads about 0.01.
double powerAt(const Recording& recording, double frequency, double from, double to) {
    const std::size_t begin = frameAt(recording, from);
    const std::size_t end = frameAt(recording, to);
    // A single frame would make the divisor n - 1 below zero out, so windows of fewer than two
    // frames report no power.
    if (end <= begin + 1) return 0;
    const double w = 2.0 * std::numbers::pi * frequency / recording.rate;
    const double coefficient = 2.0 * std::cos(w);
    const double n = static_cast<double>(end - begin);
    double s1 = 0, s2 = 0, weights = 0;
    // A Hann window keeps strong tones nearby from leaking into the one measured.
    for (std::size_t i = begin; i < end; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - begin) / (n - 1));
        const double s0 = hann * recording.mono[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        weights += hann;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Power grows with the square of the summed window weights. Dividing by that square lets
    // windows of different lengths be compared, as the crossfade check does.
    return power / (weights * weights);
}

// Unweighted, unlike powerAt, so every sample in the window counts alike: a sine of amplitude 1
// reads about 0.707. An empty window reads 0.
double rmsOf(const Recording& recording, double from, double to) {
    const std::size_t begin = frameAt(recording, from);
    const std::size_t end = frameAt(recording, to);
    if (end <= begin) return 0;
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += recording.mono[i] * recording.mono[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// A file that cannot be opened gives an empty map. Words that use a mark then fail as unreadable
// in timeOf.
std::map<std::string, double> readMarks(const std::string& file) {
    std::map<std::string, double> marks;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, label;
        double seconds = 0;
        // A label is a single word, anything after the seconds is ignored, and a label that
        // appears again replaces the earlier time.
        if (words >> tag >> label >> seconds && tag == "mark:") marks[label] = seconds;
    }
    return marks;
}

// An empty script ends with no passes and no failures, so a caller must look at both counts to
// tell it from success.
Summary runChecks(const Recording& recording, const std::string& script, const std::map<std::string, double>& marks,
                  const Values& values) {
    Summary summary;
    std::map<std::string, int> perKind;
    std::ifstream in(script);
    if (!in) {
        std::printf("FAIL cannot read the checks %s\n", script.c_str());
        // The function goes on from here: the read loop finds nothing, and the summary line is
        // still printed with this one failure.
        summary.failed = 1;
    }
    Checker checker(recording, marks, values);
    std::string text;
    while (std::getline(in, text)) {
        if (const auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream words(text);
        Line line;
        // Blank lines and lines holding only a comment are left out of both counts.
        if (!(words >> line.kind)) continue;
        // The name cannot be left out: the word after the kind is taken for it, which would shift
        // the arguments by one.
        words >> line.name;
        for (std::string word; words >> word;) line.args.push_back(word);
        std::string said;
        const bool passed = checker.run(line, said);
        std::printf("%s %s %s: %s\n", passed ? "PASS" : "FAIL", line.kind.c_str(), line.name.c_str(), said.c_str());
        ++(passed ? summary.passed : summary.failed);
        // Unknown kinds are counted too, so a misspelt one also shows up in the summary line.
        ++perKind[line.kind];
    }
    std::string kinds;
    for (const auto& [kind, count] : perKind) {
        kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    }
    std::printf("audio checks: %d passed, %d failed (%s) over %.1f s of capture\n", summary.passed, summary.failed,
                kinds.c_str(), recording.seconds());
    std::fflush(stdout);
    return summary;
}

}  // namespace lw::wav
