/*
 * Supplies encoded clips and their signal specs by name, and wraps streams and readers so that
 * tests can see how they are used. MemoryInputStream serves bytes from memory and counts seeks,
 * while RecordingReader logs the position of each read before handing it to the reader it owns.
 * Frames provides the channel pointer array that readSamples fills. The clip cache is shared by
 * the whole process; the other state belongs to single objects.
 */
#pragma once

// Helpers for the clip, Ogg reader and reader pool tests: encoded fixture audio made
// once per process, input streams over memory, and a reader that counts its reads.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/vyx_source_reader.h"
#include "fixtures/vyx_fixture_audio.h"
#include "foundation/vyx_input_stream.h"

namespace Vyx::Cre::testing {

// The Ogg bytes of one of the standard fixture clips, encoded on first use.
inline const std::vector<uint8_t>& fixtureOgg(const std::string& name) {
    // Map entries stay in place when others are added, so a reference returned earlier remains
    // valid.
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto found = cache.find(name);
    if (found == cache.end()) {
        for (const auto& clip : Fixtures::standardClips()) {
            if (clip.name == name) found = cache.emplace(name, Fixtures::makeClip(name, clip.spec).ogg).first;
        }
    }
    // Static because it is returned by reference; an unknown name yields these empty bytes and is
    // not cached.
    static const std::vector<uint8_t> none;
    return found == cache.end() ? none : found->second;
}

inline Fixtures::SignalSpec fixtureSpec(const std::string& name) {
    for (const auto& clip : Fixtures::standardClips())
        if (clip.name == name) return clip.spec;
    return {};
}

class MemoryInputStream : public VyxInputStream {
public:
    explicit MemoryInputStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    uint64_t getPosition() const override { return m_position; }
    uint64_t getTotalLength() const override { return m_bytes.size(); }
    // Positions past the end are accepted, and the next read then returns 0. Setting the current
    // position again still counts as a seek.
    void setPosition(uint64_t position) override {
        m_position = position;
        ++m_seeks;
    }
    uint64_t read(void* buffer, uint64_t length) override {
        if (m_position >= m_bytes.size()) return 0;
        // Cuts the read at the end: with 10 bytes, position 8 and length 4, 2 bytes are copied.
        const uint64_t count = std::min<uint64_t>(length, m_bytes.size() - m_position);
        std::memcpy(buffer, m_bytes.data() + m_position, count);
        m_position += count;
        return count;
    }

    int seeks() const { return m_seeks; }

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_position = 0;
    int m_seeks = 0;
};

// Passes reads through to another reader and records where they started.
class RecordingReader : public VyxSourceReader {
public:
    // The inner reader is owned, the log is not: it must outlive this object, and can still be
    // inspected after the reader is gone.
    explicit RecordingReader(std::unique_ptr<VyxSourceReader> inner, std::vector<uint64_t>* reads)
        : m_inner(std::move(inner)), m_reads(reads) {}

    double getSampleRate() const override { return m_inner->getSampleRate(); }
    int getChannels() const override { return m_inner->getChannels(); }
    uint64_t getSampleSize() const override { return m_inner->getSampleSize(); }
    int getBitRate() const override { return m_inner->getBitRate(); }
    bool getFloatingPoint() const override { return m_inner->getFloatingPoint(); }
    using VyxSourceReader::readSamples;
    bool readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames) override {
        // Logged before the call, so failed reads appear too.
        m_reads->push_back(position);
        return m_inner->readSamples(channels, channelCount, offset, position, frames);
    }

private:
    std::unique_ptr<VyxSourceReader> m_inner;
    std::vector<uint64_t>* m_reads;
};

// Non-interleaved float frames owned by a test.
struct Frames {
    // The default fill lies outside the usual -1 to 1 sample range, so frames a read left
    // untouched stand out.
    Frames(int channels, int frames, float fill = -7.0f)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), fill)) {
        // These point into the vectors in data; resizing one of those would leave get() handing
        // out a stale pointer.
        for (auto& channel : data) pointers.push_back(channel.data());
    }
    float** get() { return pointers.data(); }

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

}  // namespace Vyx::Cre::testing
