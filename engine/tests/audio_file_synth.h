/*
 * Turns a sample function into an audio file on disk and measures signals held as interleaved
 * floats. The SynthesisedAudioFile constructor evaluates the function in an AudioFileSpec for
 * every frame and channel, writes the block through libsndfile and keeps the path and a success
 * flag. The file lasts as long as that object, so a test opens the path while the object is alive.
 * The measuring functions share no state with the writer.
 */
#pragma once

// Test audio written at test time with libsndfile's writer: tones and value ramps in
// the formats the preview player reads. Nothing binary is kept in the tree.

#include <sndfile.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace Vyx::Cre::testing {

struct AudioFileSpec {
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    int sampleRate = 48000;
    int channels = 2;
    int64_t frames = 1000;
    // Sample value for (frame, channel).
    std::function<float(int64_t, int)> sample = [](int64_t, int) { return 0.0f; };
};

// The rate must match the spec's sampleRate, or the pitch shifts: a 1000 Hz tone computed for
// 48000 but written at 24000 plays at 500 Hz. The channel is ignored, so all channels are
// identical.
inline std::function<float(int64_t, int)> toneSample(double frequency, float amplitude, int sampleRate) {
    return [=](int64_t frame, int) {
        return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * frame / sampleRate));
    };
}

// A file in the temporary directory, removed with the object.
class SynthesisedAudioFile {
public:
    SynthesisedAudioFile(const std::string& extension, const AudioFileSpec& spec) {
        static int counter = 0;
        // The process id keeps parallel test processes apart, the counter keeps objects within one
        // process apart.
        m_path = (std::filesystem::temp_directory_path() /
                  ("vyx_audio_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "." + extension))
                     .string();
        SF_INFO info{};
        info.samplerate = spec.sampleRate;
        info.channels = spec.channels;
        info.format = spec.format;
        SNDFILE* file = sf_open(m_path.c_str(), SFM_WRITE, &info);
        if (!file) return;
        std::vector<float> frame(static_cast<size_t>(spec.channels));
        std::vector<float> block;
        block.reserve(static_cast<size_t>(spec.frames * spec.channels));
        for (int64_t i = 0; i < spec.frames; ++i)
            for (int c = 0; c < spec.channels; ++c) block.push_back(spec.sample(i, c));
        m_written = sf_writef_float(file, block.data(), spec.frames) == spec.frames;
        // Closing comes first in the expression so that it also runs after a short write; the
        // other way round, && would skip it.
        m_written = sf_close(file) == 0 && m_written;
    }
    ~SynthesisedAudioFile() {
        std::error_code error;
        std::filesystem::remove(m_path, error);
    }
    SynthesisedAudioFile(const SynthesisedAudioFile&) = delete;
    SynthesisedAudioFile& operator=(const SynthesisedAudioFile&) = delete;

    const std::string& path() const { return m_path; }
    bool written() const { return m_written; }

private:
    std::string m_path;
    bool m_written = false;
};

// Rising zero crossings per second of one channel of interleaved frames.
inline double toneFrequency(const std::vector<float>& interleaved, int channels, int channel, int sampleRate) {
    const size_t frames = interleaved.size() / static_cast<size_t>(channels);
    int rising = 0;
    size_t first = 0, last = 0;
    for (size_t i = 1; i < frames; ++i) {
        if (interleaved[(i - 1) * channels + channel] < 0.0f && interleaved[i * channels + channel] >= 0.0f) {
            if (rising == 0) first = i;
            last = i;
            ++rising;
        }
    }
    if (rising < 2) return 0.0;
    // N crossings enclose N - 1 periods: crossings at frames 48, 96 and 144 at 48000 Hz give 2 /
    // (96 / 48000) = 1000 Hz.
    return (rising - 1) / (static_cast<double>(last - first) / sampleRate);
}

inline double rootMeanSquare(const std::vector<float>& interleaved, int channels, int channel) {
    const size_t frames = interleaved.size() / static_cast<size_t>(channels);
    if (frames == 0) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < frames; ++i)
        sum += static_cast<double>(interleaved[i * channels + channel]) * interleaved[i * channels + channel];
    return std::sqrt(sum / frames);
}

}  // namespace Vyx::Cre::testing
