// What a scene of 30 playing voices costs with and without an effect on every voice:
// each voice decodes its own Ogg Vorbis stream block by block, as a playing clip does,
// and optionally runs one filter over the block. Compare the effect variants with
// DecodeOnly: the ratio of their CPU times is what the effect adds to a scene whose
// cost is otherwise the decoding. Parameters stay settled, as they do between
// a user's moves.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/vyx_ogg_reader.h"
#include "dsp/vyx_plugins_builder.h"
#include "dsp/vyx_render_parameter_group.h"
#include "fixtures/vyx_fixture_audio.h"
#include "foundation/vyx_input_stream.h"

using namespace Vyx::Cre;

namespace {

constexpr int kVoices = 30;
constexpr int32_t kVoiceSceneBlock = 1024;

class MemoryStream : public VyxInputStream {
public:
    explicit MemoryStream(const std::vector<uint8_t>* bytes) : m_bytes(bytes) {}
    uint64_t getPosition() const override { return m_position; }
    uint64_t getTotalLength() const override { return m_bytes->size(); }
    void setPosition(uint64_t position) override { m_position = position; }
    uint64_t read(void* buffer, uint64_t length) override {
        if (m_position >= m_bytes->size()) return 0;
        const uint64_t count = std::min<uint64_t>(length, m_bytes->size() - m_position);
        std::memcpy(buffer, m_bytes->data() + m_position, count);
        m_position += count;
        return count;
    }

private:
    const std::vector<uint8_t>* m_bytes;
    uint64_t m_position = 0;
};

// Ten seconds of stereo noise: the decoder's cost does not depend much on content, and
// noise keeps the filters away from denormal-free silence.
const std::vector<uint8_t>& clipBytes() {
    static const std::vector<uint8_t> bytes = [] {
        Vyx::Fixtures::SignalSpec spec;
        spec.waveform = Vyx::Fixtures::Waveform::Noise;
        spec.frames = 10 * 48000;
        spec.amplitude = 0.25f;
        return Vyx::Fixtures::makeClip("noise", spec).ogg;
    }();
    return bytes;
}

struct Voice {
    std::unique_ptr<VyxOggReader> reader;
    std::unique_ptr<VyxRenderI> effect;
    VyxAudioBuffer<float> buffer{2, kVoiceSceneBlock};
    uint64_t position = 0;
};

// pluginId 0: no effect.
void renderVoices(benchmark::State& state, int32_t pluginId) {
    std::vector<Voice> voices(kVoices);
    for (int v = 0; v < kVoices; ++v) {
        Voice& voice = voices[static_cast<size_t>(v)];
        voice.reader = std::make_unique<VyxOggReader>(new MemoryStream(&clipBytes()), true);
        // Voices start at different places, as they do in a scene.
        voice.position = static_cast<uint64_t>(v) * 7919;
        if (pluginId != 0) {
            voice.effect = VyxPluginsBuilder::createPlugin(pluginId);
            // A cutoff inside the band, so the filters do real work.
            if (pluginId == 62 || pluginId == 63)
                voice.effect->getParameterLayout()->findById(pluginId == 63 ? 1 : 0)->setValue(2000.0f);
            voice.effect->prepareToPlay(48000.0, kVoiceSceneBlock);
        }
    }
    const uint64_t frames = voices[0].reader->getSampleSize();
    if (frames < static_cast<uint64_t>(kVoiceSceneBlock)) {
        state.SkipWithError("clip did not decode");
        return;
    }
    uint64_t t = 0;
    for (auto _ : state) {
        for (Voice& voice : voices) {
            if (voice.position + kVoiceSceneBlock > frames) voice.position = 0;
            float* channels[2] = {voice.buffer.getWritePointer(0), voice.buffer.getWritePointer(1)};
            voice.reader->readSamples(channels, 2, 0, voice.position, kVoiceSceneBlock);
            voice.position += kVoiceSceneBlock;
            if (voice.effect) voice.effect->process(voice.buffer, t, kVoiceSceneBlock);
            benchmark::DoNotOptimize(voice.buffer.getWritePointer(0));
        }
        benchmark::ClobberMemory();
        t += kVoiceSceneBlock;
    }
    state.SetItemsProcessed(state.iterations() * kVoiceSceneBlock * kVoices);
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kVoiceSceneBlock / 48000.0, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(renderVoices, DecodeOnly, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(renderVoices, DecodeAndChebyshevFilter, 63)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(renderVoices, DecodeAndSimpleFilter, 62)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(renderVoices, DecodeAndDistortion, 61)->Unit(benchmark::kMicrosecond);
