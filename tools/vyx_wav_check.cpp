// Checks that a recorded WAV file holds sound and a given tone: its RMS must reach a
// floor, and the tone's frequency must stand out of the spectrum around it on the
// first channel. With --rise-at the tone must rise instead: its power over the second
// after that moment (from half a second on, past a change's fade) against the half second
// before it.
//
//   vyx_wav_check FILE --min-rms R --frequency HZ [--min-ratio N] [--rise-at SECONDS]
//
// Exit status 0 when both hold, 1 when not (with the measured values), 2 on bad use.
//
// Two more modes read the channels' mean:
//
//   vyx_wav_check FILE --checks SCRIPT [--marks FILE] [--set NAME=NUMBER ...]
//       runs the checks of SCRIPT (see wav_checks.h), with the marks the scripted host
//       printed and the values the checks name; exit status 0 when all pass
//   vyx_wav_check FILE --probe HZ[,HZ...] [--window SECONDS]
//       prints each tone's level in dB, window by window, to see what a recording holds

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wav_checks.h"

namespace {

// Power of one frequency over the samples (Goertzel), normalised by the length.
double powerAt(const std::vector<double>& samples, double frequency, double rate) {
    const double w = 2.0 * M_PI * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (double x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return power / (static_cast<double>(samples.size()) * static_cast<double>(samples.size()));
}

// The channels' mean, for the checks and the probe.
bool readRecording(const char* path, lw::wav::Recording& recording) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    std::vector<double> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t read = sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);
    if (read <= 0 || info.channels < 1) {
        std::fprintf(stderr, "%s holds no samples\n", path);
        return false;
    }
    recording.rate = info.samplerate;
    recording.mono.assign(static_cast<size_t>(read), 0.0);
    for (size_t frame = 0; frame < recording.mono.size(); ++frame) {
        double sum = 0.0;
        for (int c = 0; c < info.channels; ++c) sum += interleaved[frame * static_cast<size_t>(info.channels) + c];
        recording.mono[frame] = sum / info.channels;
    }
    return true;
}

int probe(const lw::wav::Recording& recording, const std::string& list, double window) {
    std::vector<double> tones;
    for (size_t at = 0; at < list.size();) {
        const size_t comma = list.find(',', at);
        tones.push_back(std::strtod(list.substr(at, comma - at).c_str(), nullptr));
        at = comma == std::string::npos ? list.size() : comma + 1;
    }
    std::printf("%8s %8s", "from s", "rms dB");
    for (double tone : tones) std::printf(" %9.1f", tone);
    std::printf("\n");
    for (double from = 0; from + window <= recording.seconds(); from += window) {
        const double rms = lw::wav::rmsOf(recording, from, from + window);
        std::printf("%8.2f %8.1f", from, rms > 0 ? 20 * std::log10(rms) : -999.0);
        for (double tone : tones) {
            const double power = lw::wav::powerAt(recording, tone, from, from + window);
            std::printf(" %9.1f", power > 0 ? 10 * std::log10(power) : -999.0);
        }
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && (std::string(argv[2]) == "--checks" || std::string(argv[2]) == "--probe")) {
        lw::wav::Recording recording;
        if (!readRecording(argv[1], recording)) return 1;
        std::string marks;
        lw::wav::Values values;
        double window = 0.5;
        for (int i = 4; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            if (option == "--marks") {
                marks = argv[i + 1];
            } else if (option == "--set") {
                const std::string assignment = argv[i + 1];
                const std::size_t equals = assignment.find('=');
                char* end = nullptr;
                const double value =
                    equals == std::string::npos ? 0.0 : std::strtod(assignment.c_str() + equals + 1, &end);
                if (equals == 0 || equals == std::string::npos || end == assignment.c_str() + equals + 1 ||
                    *end != '\0') {
                    std::fprintf(stderr, "--set wants NAME=NUMBER, not %s\n", assignment.c_str());
                    return 2;
                }
                values[assignment.substr(0, equals)] = value;
            } else if (option == "--window") {
                window = std::max(0.05, std::strtod(argv[i + 1], nullptr));
            } else {
                std::fprintf(stderr, "unknown option %s\n", option.c_str());
                return 2;
            }
        }
        if (std::string(argv[2]) == "--probe") return probe(recording, argv[3], window);
        const lw::wav::Summary summary = lw::wav::runChecks(
            recording, argv[3], marks.empty() ? std::map<std::string, double>{} : lw::wav::readMarks(marks), values);
        return summary.failed == 0 && summary.passed > 0 ? 0 : 1;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE --min-rms R --frequency HZ [--min-ratio N]\n", argv[0]);
        return 2;
    }
    double minRms = 0.01;
    double frequency = 0.0;
    double minRatio = 10.0;
    double riseAt = -1.0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const double value = std::strtod(argv[i + 1], nullptr);
        if (option == "--min-rms")
            minRms = value;
        else if (option == "--frequency")
            frequency = value;
        else if (option == "--min-ratio")
            minRatio = value;
        else if (option == "--rise-at")
            riseAt = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }

    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    std::vector<double> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t read = sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);
    if (read <= 0 || info.channels < 1) {
        std::fprintf(stderr, "%s holds no samples\n", argv[1]);
        return 1;
    }
    interleaved.resize(static_cast<size_t>(read) * static_cast<size_t>(info.channels));

    double sum = 0.0;
    for (double x : interleaved) sum += x * x;
    const double rms = std::sqrt(sum / static_cast<double>(interleaved.size()));

    std::vector<double> first;
    first.reserve(static_cast<size_t>(read));
    for (size_t i = 0; i < interleaved.size(); i += static_cast<size_t>(info.channels)) first.push_back(interleaved[i]);

    bool ok = rms >= minRms;
    std::printf("%s: %lld frames, %d channels, %d Hz, rms %.4f (floor %.4f)\n", argv[1], static_cast<long long>(read),
                info.channels, info.samplerate, rms, minRms);
    if (frequency > 0.0 && riseAt >= 0.0) {
        const auto at = static_cast<std::ptrdiff_t>(riseAt * info.samplerate);
        const auto half = static_cast<std::ptrdiff_t>(info.samplerate / 2);
        const auto size = static_cast<std::ptrdiff_t>(first.size());
        if (at - half < 0 || at + 3 * half > size) {
            std::printf("the recording ends too early around %.2f s\n", riseAt);
            return 1;
        }
        const std::vector<double> before(first.begin() + (at - half), first.begin() + at);
        const std::vector<double> after(first.begin() + (at + half), first.begin() + (at + 3 * half));
        const double was = powerAt(before, frequency, info.samplerate);
        const double is = powerAt(after, frequency, info.samplerate);
        const double ratio = was > 0.0 ? is / was : (is > 0.0 ? 1e9 : 0.0);
        std::printf("tone %.1f Hz around %.2f s: power before %.3g, after %.3g, ratio %.1f (floor %.1f)\n", frequency,
                    riseAt, was, is, ratio, minRatio);
        ok = ok && ratio >= minRatio;
    } else if (frequency > 0.0) {
        const double tone = powerAt(first, frequency, info.samplerate);
        // Neighbours off the tone and off its first harmonics.
        double around = 0.0;
        for (double factor : {0.6, 0.75, 0.85, 1.2, 1.35, 1.7})
            around = std::max(around, powerAt(first, frequency * factor, info.samplerate));
        const double ratio = around > 0.0 ? tone / around : (tone > 0.0 ? 1e9 : 0.0);
        std::printf("tone %.1f Hz: power %.3g, strongest neighbour %.3g, ratio %.1f (floor %.1f)\n", frequency, tone,
                    around, ratio, minRatio);
        ok = ok && ratio >= minRatio;
    }
    return ok ? 0 : 1;
}
