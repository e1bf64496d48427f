/*
 * Reads the index of a bank file into a map keyed by clip name, and writes a bank by building its
 * chunk tree in memory first. The base classes open and close the file, while the Iff classes do
 * the work on the format. For writing, addAudioContent() collects entries and write() lays them
 * out, with all index chunks ahead of the audio, so the offsets must be computed before any audio
 * chunk exists.
 */
#include "serialization/vyx_bank_file.h"

#include <cstdlib>
#include <limits>

#include "foundation/vyx_platform.h"
#include "serialization/vyx_bank_file_iff.h"

namespace Vyx::Cre {

namespace {

// Bytes of a chunk in its parent: header, body and the pad byte of an odd body.
uint64_t chunkExtent(uint64_t bodySize) { return 8 + bodySize + (bodySize % 2); }

constexpr uint64_t kFormHeadBytes = 12;     // "FORM", its size, "VYXB"
constexpr uint64_t kHeaderChunkBytes = 12;  // "HEAD", its size, the version
// Five 32-bit numbers precede the name in an index chunk.
constexpr uint64_t kIndexFieldsBytes = 20;

}  // namespace

bool VyxBankFileReader::read(const std::string& path) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return false;
    FILE* file = platform->openFile(path, "rb");
    if (file == nullptr) return false;

    // Cleared only once the file is open. Entries are added only on the path that succeeds, so a
    // file that cannot be parsed leaves an empty index.
    m_index.entries.clear();
    const bool result = readIndices(file, m_index);
    platform->closeFile(file);
    return result;
}

bool VyxBankFileReaderIff::readIndices(FILE* file, VyxBankFileIndex& index) const {
    IFF_Chunk* chunk = VyxBankFileIffRead(file);
    if (chunk == nullptr) return false;

    unsigned int formsLength = 0;
    IFF_Form** forms = VyxBankFileIffSearchForms(chunk, &formsLength);
    bool result = false;
    if (forms != nullptr && formsLength > 0) {
        // Only the first bank form counts; further ones in the same file are ignored.
        const IFF_Form* form = forms[0];
        const VyxBankFileIffHeader* header = VyxBankFileIffGetHeaderChunkFromForm(form);
        if (header != nullptr && VyxBankFileIffVersionSupported(header->m_version)) {
            unsigned int indexLength = 0;
            VyxBankFileIffIndex** indices = VyxBankFileIffGetIndexChunksFromForm(form, &indexLength);
            for (unsigned int i = 0; i < indexLength; ++i) {
                const VyxBankFileIffIndex* entryChunk = indices[i];
                const int length = VyxBankFileIffIndexGetBinaryNameLength(entryChunk);
                // The stored name has no terminating zero, so its length has to be passed along.
                std::string name(entryChunk->m_binaryName, static_cast<size_t>(length > 0 ? length : 0));
                VyxBankFileIndex::Entry entry;
                entry.offset = entryChunk->m_binaryOffset;
                entry.length = entryChunk->m_binaryLength;
                entry.channels = entryChunk->m_binaryChannels;
                entry.sampleRate = entryChunk->m_binarySampleRate;
                entry.samplesCount = entryChunk->m_binarySamplesCount;
                // The first chunk of a name wins.
                index.entries.emplace(std::move(name), entry);
            }
            // Only the array is freed here. The index chunks in it belong to the tree and go with
            // it below, which is why names and numbers were copied out.
            free(indices);
            // A supported header is enough for success: a bank without clips gives an empty index.
            result = true;
        }
    }
    free(forms);
    VyxBankFileIffFree(chunk);
    return result;
}

// Stores the data pointer without copying the bytes. Names are not checked for duplicates: both
// clips would be written, and a reader keeps the first.
void VyxBankFileWriter::addAudioContent(const std::string& name, const char* data, unsigned length, unsigned channels,
                                        unsigned sampleRate, unsigned samplesCount) {
    m_entries.push_back({name, data, length, channels, sampleRate, samplesCount});
}

bool VyxBankFileWriter::write(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // The result is held back so that the file is closed after a failed write too.
    const bool written = writeEntries(file, m_entries);
    // Buffered bytes reach the disk only on close; a failing close is a failed write.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool VyxBankFileWriterIff::writeEntries(FILE* file, const std::vector<BankFileEntry>& entries) const {
    // Offsets are 32-bit and the form's size a signed 32-bit number: a bank that does
    // not fit is refused rather than written with wrapped sizes.
    uint64_t indexBytes = 0;
    // Summed in 64 bits, so the totals can be compared with the limit before anything is narrowed.
    // A name of 5 characters takes 8 + 25 + 1 = 34 index bytes.
    uint64_t binaryBytes = 0;
    for (const BankFileEntry& entry : entries) {
        if (entry.length > 0 && entry.data == nullptr) return false;
        indexBytes += chunkExtent(kIndexFieldsBytes + entry.name.size());
        binaryBytes += chunkExtent(entry.length);
    }
    // The 4 is the form type, which counts towards the form's size; the "FORM" identifier and the
    // size field itself do not.
    if (4 + kHeaderChunkBytes + indexBytes + binaryBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return false;

    IFF_Form* form = VyxBankFileIffCreate();
    if (form == nullptr) return false;

    // Offsets count from the start of the file and point at audio bytes, hence the final 8 for the
    // first audio chunk's own header. With two names of 5 characters this is 12 + 12 + 68 + 8 =
    // 100.
    const uint64_t firstAudioByte = kFormHeadBytes + kHeaderChunkBytes + indexBytes + 8;

    bool built = true;
    VyxBankFileIffHeader* header = VyxBankFileIffHeaderCreate();
    if (header != nullptr)
        IFF_addToForm(form, reinterpret_cast<IFF_Chunk*>(header));
    else
        built = false;

    uint64_t audioBytesBefore = 0;
    for (const BankFileEntry& entry : entries) {
        if (!built) break;
        VyxBankFileIffIndex* index = VyxBankFileIffIndexCreate();
        if (index == nullptr) {
            built = false;
            break;
        }
        index->m_binaryOffset = static_cast<uint32_t>(firstAudioByte + audioBytesBefore);
        index->m_binaryLength = entry.length;
        index->m_binaryChannels = entry.channels;
        index->m_binarySampleRate = entry.sampleRate;
        index->m_binarySamplesCount = entry.samplesCount;
        VyxBankFileIffIndexSetBinaryName(index, entry.name);
        IFF_addToForm(form, reinterpret_cast<IFF_Chunk*>(index));
        // Header and pad byte are included, so after a clip of 3 bytes at offset 100 the next one
        // starts at 112.
        audioBytesBefore += chunkExtent(entry.length);
    }

    // Must visit the entries in the same order as the loop above, because the offsets already
    // stored depend on it.
    for (const BankFileEntry& entry : entries) {
        if (!built) break;
        VyxBankFileIffBinary* binary = VyxBankFileIffBinaryCreate();
        if (binary == nullptr) {
            built = false;
            break;
        }
        VyxBankFileIffBinarySetData(binary, entry.data, static_cast<int>(entry.length));
        IFF_addToForm(form, reinterpret_cast<IFF_Chunk*>(binary));
    }

    bool result = false;
    if (built) {
        const bool written = VyxBankFileIffWrite(file, reinterpret_cast<IFF_Chunk*>(form));
        const bool valid = VyxBankFileIffCheck(reinterpret_cast<IFF_Chunk*>(form));
        result = written && valid;
    }
    // Chunks added to the form are released with it, also when building stopped halfway.
    VyxBankFileIffFree(reinterpret_cast<IFF_Chunk*>(form));
    return result;
}

}  // namespace Vyx::Cre
