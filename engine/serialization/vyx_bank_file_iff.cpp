/*
 * Connects the general IFF layer to the bank format by describing its three chunk types in a table
 * of callbacks. The wrappers hand that table to the layer, which picks the functions for a chunk
 * by its identifier. A chunk's size counts its body without the pad byte, and for an index chunk
 * it is also the only record of the name's length, so name and size have to change together. Read
 * functions return a complete chunk, or release what they allocated and return null.
 */
#include "serialization/vyx_bank_file_iff.h"

#include <cstdlib>
#include <cstring>

namespace Vyx::Cre {

namespace {

// Size of the five 32-bit numbers ahead of the name. It has to match the fields read and written
// below, and the constant with which the bank writer computes its offsets.
constexpr int32_t kIndexFieldsSize = 20;
constexpr int32_t kHeaderBodySize = 4;
// Written into new headers and the only version accepted on reading, so changing it makes banks
// with the previous number unreadable.
constexpr uint32_t kSupportedVersion = 1;

// Sorted by identifier bytes: the layer finds entries by bisection.
const IFF_ChunkExtension kBankChunkExtensions[] = {
    {{'B', 'B', 'I', 'N'},
     VyxBankFileIffBinaryRead,
     VyxBankFileIffBinaryWrite,
     VyxBankFileIffBinaryCheck,
     VyxBankFileIffBinaryFree,
     VyxBankFileIffBinaryPrint,
     VyxBankFileIffBinaryCompare},
    {{'B', 'I', 'D', 'X'},
     VyxBankFileIffIndexRead,
     VyxBankFileIffIndexWrite,
     VyxBankFileIffIndexCheck,
     VyxBankFileIffIndexFree,
     VyxBankFileIffIndexPrint,
     VyxBankFileIffIndexCompare},
    {{'H', 'E', 'A', 'D'},
     VyxBankFileIffHeaderRead,
     VyxBankFileIffHeaderWrite,
     VyxBankFileIffHeaderCheck,
     VyxBankFileIffHeaderFree,
     VyxBankFileIffHeaderPrint,
     VyxBankFileIffHeaderCompare},
};

// The 3 is the number of entries in the chunk table and must grow with it, or the added types stay
// unknown to the layer.
const IFF_FormExtension kBankExtension[] = {
    {{'V', 'Y', 'X', 'B'}, 3, kBankChunkExtensions},
};
constexpr unsigned int kBankExtensionLength = 1;

// The name has no length field of its own: a body of 25 bytes holds a name of 5. The result is
// negative for a body below 20 bytes, so callers test it before use.
int32_t nameLength(const VyxBankFileIffIndex* index) { return index->chunkSize - kIndexFieldsSize; }

// The text passed in ends with an opening quote; the identifier and the closing quote are added
// here.
void reportChunkError(const char* text, const IFF_Id chunkId) {
    IFF_error("%s", text);
    IFF_errorId(chunkId);
    IFF_error("'\n");
}

}  // namespace

bool VyxBankFileIffVersionSupported(uint32_t version) { return version == kSupportedVersion; }

IFF_Form* VyxBankFileIffCreate() { return IFF_createForm(kVyxBankFormType); }

IFF_Chunk* VyxBankFileIffRead(FILE* file) { return IFF_readFd(file, kBankExtension, kBankExtensionLength); }

bool VyxBankFileIffWrite(FILE* file, const IFF_Chunk* chunk) {
    return IFF_writeFd(file, chunk, kBankExtension, kBankExtensionLength) != 0;
}

bool VyxBankFileIffCheck(const IFF_Chunk* chunk) { return IFF_check(chunk, kBankExtension, kBankExtensionLength) != 0; }

// Takes the same table as reading does, because the layer needs the callbacks to release the names
// and audio buffers that chunks own.
void VyxBankFileIffFree(IFF_Chunk* chunk) { IFF_free(chunk, kBankExtension, kBankExtensionLength); }

void VyxBankFileIffPrint(const IFF_Chunk* chunk, unsigned int indentLevel) {
    IFF_print(chunk, indentLevel, kBankExtension, kBankExtensionLength);
}

bool VyxBankFileIffCompare(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2) {
    return IFF_compare(chunk1, chunk2, kBankExtension, kBankExtensionLength) != 0;
}

// The caller frees the returned array but not the forms in it, which remain part of the tree.
IFF_Form** VyxBankFileIffSearchForms(IFF_Chunk* chunk, unsigned int* formsLength) {
    return IFF_searchForms(chunk, kVyxBankFormType, formsLength);
}

// The cast holds because chunks with this identifier are allocated as VyxBankFileIffHeader, both
// when read and when created.
VyxBankFileIffHeader* VyxBankFileIffGetHeaderChunkFromForm(const IFF_Form* form) {
    return reinterpret_cast<VyxBankFileIffHeader*>(IFF_getChunkFromForm(form, kVyxBankHeaderId));
}

// As with the form search, the array is the caller's to free while the chunks stay with the form.
VyxBankFileIffIndex** VyxBankFileIffGetIndexChunksFromForm(const IFF_Form* form, unsigned int* indexLength) {
    return reinterpret_cast<VyxBankFileIffIndex**>(IFF_getChunksFromForm(form, kVyxBankIndexId, indexLength));
}

// ---- header -------------------------------------------------------------------

VyxBankFileIffHeader* VyxBankFileIffHeaderCreate() {
    auto* header =
        reinterpret_cast<VyxBankFileIffHeader*>(IFF_allocateChunk(kVyxBankHeaderId, sizeof(VyxBankFileIffHeader)));
    if (header == nullptr) return nullptr;
    // The size is that of the body in the file, not of the struct, which also holds the chunk's
    // identifier and size.
    header->chunkSize = kHeaderBodySize;
    header->m_version = kSupportedVersion;
    return header;
}

IFF_Chunk* VyxBankFileIffHeaderRead(FILE* file, int32_t chunkSize) {
    // A body too small for the version would make the read run into the next chunk.
    if (chunkSize < kHeaderBodySize) return nullptr;
    auto* header =
        reinterpret_cast<VyxBankFileIffHeader*>(IFF_allocateChunk(kVyxBankHeaderId, sizeof(VyxBankFileIffHeader)));
    if (header == nullptr) return nullptr;
    header->chunkSize = chunkSize;
    // A later format may add fields behind the version: the chunk size says where the next
    // chunk starts.
    const int32_t rest = chunkSize - kHeaderBodySize;
    // The order matters: the remaining bytes are checked before the skip, since fseek() can move
    // past the end of a file without failing. With a chunk size of 7, four bytes are the version,
    // three are skipped and one pad byte follows.
    if (!IFF_readULong(file, &header->m_version, header->chunkId, "m_version") || !IFF_fileHasBytes(file, rest) ||
        (rest > 0 && fseek(file, rest, SEEK_CUR) != 0) || !IFF_readPaddingByte(file, chunkSize, header->chunkId)) {
        // A plain free is enough, as a header owns no further memory.
        free(header);
        return nullptr;
    }
    return reinterpret_cast<IFF_Chunk*>(header);
}

int VyxBankFileIffHeaderWrite(FILE* file, const IFF_Chunk* chunk) {
    const auto* header = reinterpret_cast<const VyxBankFileIffHeader*>(chunk);
    if (!IFF_writeULong(file, header->m_version, header->chunkId, "m_version")) return 0;
    return IFF_writePaddingByte(file, header->chunkSize, header->chunkId);
}

// Accepts any version; whether it can be used is decided by VyxBankFileIffVersionSupported(),
// which the bank reader calls.
int VyxBankFileIffHeaderCheck(const IFF_Chunk*) { return 1; }

// A header has no buffer of its own to release.
void VyxBankFileIffHeaderFree(IFF_Chunk*) {}

void VyxBankFileIffHeaderPrint(const IFF_Chunk* chunk, unsigned int indentLevel) {
    const auto* header = reinterpret_cast<const VyxBankFileIffHeader*>(chunk);
    IFF_printIndent(stdout, indentLevel, "m_version = %d;\n", static_cast<int>(header->m_version));
}

// Only the versions are compared, so headers that differ just in skipped extra fields count as
// equal.
int VyxBankFileIffHeaderCompare(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2) {
    return reinterpret_cast<const VyxBankFileIffHeader*>(chunk1)->m_version ==
           reinterpret_cast<const VyxBankFileIffHeader*>(chunk2)->m_version;
}

// ---- index --------------------------------------------------------------------

VyxBankFileIffIndex* VyxBankFileIffIndexCreate() {
    auto* index =
        reinterpret_cast<VyxBankFileIffIndex*>(IFF_allocateChunk(kVyxBankIndexId, sizeof(VyxBankFileIffIndex)));
    if (index == nullptr) return nullptr;
    index->chunkSize = kIndexFieldsSize;
    // Null from the start, so the chunk can be released before it has received a name.
    index->m_binaryName = nullptr;
    return index;
}

IFF_Chunk* VyxBankFileIffIndexRead(FILE* file, int32_t chunkSize) {
    VyxBankFileIffIndex* index = VyxBankFileIffIndexCreate();
    if (index == nullptr) return nullptr;
    // Set before the name is read, because nameLength() derives the length from it.
    index->chunkSize = chunkSize;
    // Shared exit for every failure below: the chunk is not in a tree yet, so both the name and
    // the struct are freed here. Freeing a null name does nothing.
    auto fail = [index]() -> IFF_Chunk* {
        free(index->m_binaryName);
        free(index);
        return nullptr;
    };

    // The fields follow each other without tags, so their order must be the same here and in
    // VyxBankFileIffIndexWrite(). The first failing read ends the chain.
    if (!IFF_readULong(file, &index->m_binaryOffset, index->chunkId, "m_binaryOffset") ||
        !IFF_readULong(file, &index->m_binaryLength, index->chunkId, "m_binaryLength") ||
        !IFF_readULong(file, &index->m_binaryChannels, index->chunkId, "m_binaryChannels") ||
        !IFF_readULong(file, &index->m_binarySampleRate, index->chunkId, "m_binarySampleRate") ||
        !IFF_readULong(file, &index->m_binarySamplesCount, index->chunkId, "m_binarySamplesCount"))
        return fail();

    const int32_t length = nameLength(index);
    // At least one name byte is required, so a body of 20 bytes is refused. Checking the length
    // against the file first avoids allocating for a size the file cannot deliver.
    if (length < 1 || !IFF_fileHasBytes(file, length)) return fail();
    index->m_binaryName = static_cast<char*>(malloc(static_cast<size_t>(length)));
    if (index->m_binaryName == nullptr) return fail();
    if (fread(index->m_binaryName, 1, static_cast<size_t>(length), file) < static_cast<size_t>(length)) return fail();
    // An odd body, such as 25 bytes, is followed by a pad byte that must be consumed for the next
    // chunk to be read from its start.
    if (!IFF_readPaddingByte(file, chunkSize, index->chunkId)) return fail();
    return reinterpret_cast<IFF_Chunk*>(index);
}

int VyxBankFileIffIndexWrite(FILE* file, const IFF_Chunk* chunk) {
    const auto* index = reinterpret_cast<const VyxBankFileIffIndex*>(chunk);
    if (!IFF_writeULong(file, index->m_binaryOffset, index->chunkId, "m_binaryOffset") ||
        !IFF_writeULong(file, index->m_binaryLength, index->chunkId, "m_binaryLength") ||
        !IFF_writeULong(file, index->m_binaryChannels, index->chunkId, "m_binaryChannels") ||
        !IFF_writeULong(file, index->m_binarySampleRate, index->chunkId, "m_binarySampleRate") ||
        !IFF_writeULong(file, index->m_binarySamplesCount, index->chunkId, "m_binarySamplesCount"))
        return 0;

    const int32_t length = nameLength(index);
    // A missing name is an error only if the chunk size promises one; with a length of zero no
    // name bytes are written.
    if (length > 0 && (index->m_binaryName == nullptr || fwrite(index->m_binaryName, 1, static_cast<size_t>(length),
                                                                file) < static_cast<size_t>(length))) {
        reportChunkError("Error writing 'm_binaryName' of chunk: '", index->chunkId);
        return 0;
    }
    return IFF_writePaddingByte(file, index->chunkSize, index->chunkId);
}

// Accepts every index chunk; its offset and length are not compared with the audio chunks.
int VyxBankFileIffIndexCheck(const IFF_Chunk*) { return 1; }

// Releases only the name and leaves the struct itself alone. The pointer is reset, so a second
// call would free null.
void VyxBankFileIffIndexFree(IFF_Chunk* chunk) {
    auto* index = reinterpret_cast<VyxBankFileIffIndex*>(chunk);
    free(index->m_binaryName);
    index->m_binaryName = nullptr;
}

void VyxBankFileIffIndexPrint(const IFF_Chunk* chunk, unsigned int indentLevel) {
    const auto* index = reinterpret_cast<const VyxBankFileIffIndex*>(chunk);
    // The casts match the %d format; a value above 2147483647 is printed as negative.
    IFF_printIndent(stdout, indentLevel, "m_binaryOffset = %d;\n", static_cast<int>(index->m_binaryOffset));
    IFF_printIndent(stdout, indentLevel, "m_binaryLength = %d;\n", static_cast<int>(index->m_binaryLength));
    IFF_printIndent(stdout, indentLevel, "m_binaryChannels = %d;\n", static_cast<int>(index->m_binaryChannels));
    IFF_printIndent(stdout, indentLevel, "m_binarySampleRate = %d;\n", static_cast<int>(index->m_binarySampleRate));
    IFF_printIndent(stdout, indentLevel, "m_binarySamplesCount = %d;\n", static_cast<int>(index->m_binarySamplesCount));
    IFF_printIndent(stdout, indentLevel, "m_binaryName length = %d;\n", static_cast<int>(nameLength(index)));
}

int VyxBankFileIffIndexCompare(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2) {
    const auto* a = reinterpret_cast<const VyxBankFileIffIndex*>(chunk1);
    const auto* b = reinterpret_cast<const VyxBankFileIffIndex*>(chunk2);
    // Equal chunk sizes also mean equal name lengths, so one length serves for both names further
    // down.
    if (a->chunkSize != b->chunkSize || a->m_binaryOffset != b->m_binaryOffset ||
        a->m_binaryLength != b->m_binaryLength || a->m_binaryChannels != b->m_binaryChannels ||
        a->m_binarySampleRate != b->m_binarySampleRate || a->m_binarySamplesCount != b->m_binarySamplesCount)
        return 0;
    const int32_t length = nameLength(a);
    if (length <= 0) return 1;
    // Two missing names are equal; one missing name differs from one that is present.
    if (a->m_binaryName == nullptr || b->m_binaryName == nullptr) return a->m_binaryName == b->m_binaryName;
    return memcmp(a->m_binaryName, b->m_binaryName, static_cast<size_t>(length)) == 0;
}

// Copies the name without a terminating zero and sets the chunk size to match: 5 characters give
// 25. The copy is made before the old name is freed, so when memory runs out the chunk keeps its
// old name and size.
void VyxBankFileIffIndexSetBinaryName(VyxBankFileIffIndex* chunk, const std::string& name) {
    char* copy = nullptr;
    if (!name.empty()) {
        copy = static_cast<char*>(malloc(name.size()));
        if (copy == nullptr) return;
        memcpy(copy, name.data(), name.size());
    }
    free(chunk->m_binaryName);
    chunk->m_binaryName = copy;
    chunk->chunkSize = kIndexFieldsSize + static_cast<int32_t>(name.size());
}

int VyxBankFileIffIndexGetBinaryNameLength(const VyxBankFileIffIndex* chunk) { return nameLength(chunk); }

// ---- binary -------------------------------------------------------------------

VyxBankFileIffBinary* VyxBankFileIffBinaryCreate() {
    auto* binary =
        reinterpret_cast<VyxBankFileIffBinary*>(IFF_allocateChunk(kVyxBankBinaryId, sizeof(VyxBankFileIffBinary)));
    if (binary == nullptr) return nullptr;
    // An empty chunk is already consistent: size zero and no buffer.
    binary->chunkSize = 0;
    binary->m_data = nullptr;
    return binary;
}

// Loads the whole body into a buffer that belongs to the chunk.
IFF_Chunk* VyxBankFileIffBinaryRead(FILE* file, int32_t chunkSize) {
    VyxBankFileIffBinary* binary = VyxBankFileIffBinaryCreate();
    if (binary == nullptr) return nullptr;
    binary->chunkSize = chunkSize;
    auto fail = [binary]() -> IFF_Chunk* {
        free(binary->m_data);
        free(binary);
        return nullptr;
    };

    // Tested before the allocation, so a negative size or one larger than the file can supply
    // costs no memory.
    if (chunkSize < 0 || !IFF_fileHasBytes(file, chunkSize)) {
        reportChunkError("Error reading chunk body of chunk: '", binary->chunkId);
        return fail();
    }
    // An empty body is valid and leaves the data pointer null.
    if (chunkSize > 0) {
        binary->m_data = static_cast<uint8_t*>(malloc(static_cast<size_t>(chunkSize)));
        if (binary->m_data == nullptr) return fail();
        if (fread(binary->m_data, 1, static_cast<size_t>(chunkSize), file) < static_cast<size_t>(chunkSize)) {
            reportChunkError("Error reading chunk body of chunk: '", binary->chunkId);
            return fail();
        }
    }
    if (!IFF_readPaddingByte(file, chunkSize, binary->chunkId)) return fail();
    return reinterpret_cast<IFF_Chunk*>(binary);
}

int VyxBankFileIffBinaryWrite(FILE* file, const IFF_Chunk* chunk) {
    const auto* binary = reinterpret_cast<const VyxBankFileIffBinary*>(chunk);
    // Covers a null buffer as well as a short write; a chunk of size zero has no body and passes.
    if (binary->chunkSize > 0 &&
        (binary->m_data == nullptr || fwrite(binary->m_data, 1, static_cast<size_t>(binary->chunkSize), file) <
                                          static_cast<size_t>(binary->chunkSize))) {
        reportChunkError("Error writing chunk body of chunk: '", binary->chunkId);
        return 0;
    }
    return IFF_writePaddingByte(file, binary->chunkSize, binary->chunkId);
}

// Accepts any audio bytes, since their meaning is described by the index chunk.
int VyxBankFileIffBinaryCheck(const IFF_Chunk*) { return 1; }

// Frees the audio buffer but not the struct, in the same way as the index chunk's function.
void VyxBankFileIffBinaryFree(IFF_Chunk* chunk) {
    auto* binary = reinterpret_cast<VyxBankFileIffBinary*>(chunk);
    free(binary->m_data);
    binary->m_data = nullptr;
}

void VyxBankFileIffBinaryPrint(const IFF_Chunk* chunk, unsigned int indentLevel) {
    IFF_printIndent(stdout, indentLevel, "Binary data size: %d bytes\n", static_cast<int>(chunk->chunkSize));
}

int VyxBankFileIffBinaryCompare(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2) {
    const auto* a = reinterpret_cast<const VyxBankFileIffBinary*>(chunk1);
    const auto* b = reinterpret_cast<const VyxBankFileIffBinary*>(chunk2);
    // Sizes come first, so the byte comparison below stays within both buffers.
    if (a->chunkSize != b->chunkSize) return 0;
    if (a->chunkSize <= 0) return 1;
    if (a->m_data == nullptr || b->m_data == nullptr) return a->m_data == b->m_data;
    return memcmp(a->m_data, b->m_data, static_cast<size_t>(a->chunkSize)) == 0;
}

// Takes its own copy, so the caller's buffer is not needed after the call. Null data with a
// positive length, or a failed allocation, leaves the chunk as it was.
void VyxBankFileIffBinarySetData(VyxBankFileIffBinary* chunk, const void* data, int length) {
    uint8_t* copy = nullptr;
    if (length > 0) {
        if (data == nullptr) return;
        copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(length)));
        if (copy == nullptr) return;
        memcpy(copy, data, static_cast<size_t>(length));
    }
    free(chunk->m_data);
    chunk->m_data = copy;
    // A length of zero or below empties the chunk, with the old buffer already freed and the
    // pointer null.
    chunk->chunkSize = length > 0 ? length : 0;
}

}  // namespace Vyx::Cre
