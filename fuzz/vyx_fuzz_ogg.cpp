// An Ogg Vorbis clip as the engine plays it: a window of a bank file read through the
// engine's stream into its decoder, straight through, then again after seeks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/vyx_ogg_reader.h"
#include "foundation/vyx_input_stream.h"
#include "foundation/vyx_platform.h"
#include "fuzz_files.h"

using namespace Vyx::Cre;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VyxPlatform::startup(VyxPlatformConfig());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The clip sits behind a few bytes of another chunk, as it does in a bank.
    std::vector<uint8_t> file(8, 0x5a);
    file.insert(file.end(), data, data + size);
    const std::string path = lw_fuzz::scratch().write("clip.vyxb", file.data(), file.size()).string();
    VyxOggReader reader(new VyxInputBankStream(path, size, 8), true);
    const int channels = reader.getChannels();
    if (channels < 1 || channels > 8) return 0;
    constexpr int kFrames = 512;
    std::vector<std::vector<float>> buffers(static_cast<size_t>(channels), std::vector<float>(kFrames));
    std::vector<float*> pointers;
    for (auto& buffer : buffers) pointers.push_back(buffer.data());
    // Bounded: a stream may claim far more frames than its bytes hold.
    for (uint64_t position = 0; position < reader.getSampleSize() && position < 64 * kFrames; position += kFrames) {
        if (!reader.readSamples(pointers.data(), channels, 0, position, kFrames)) break;
    }
    const uint64_t frames = reader.getSampleSize();
    for (const uint64_t position : {frames / 2, frames > 0 ? frames - 1 : 0, uint64_t{0}}) {
        (void)reader.readSamplesInt(pointers.data(), channels, 0, position, kFrames);
    }
    return 0;
}
