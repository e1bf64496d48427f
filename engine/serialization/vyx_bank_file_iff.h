#pragma once

// The chunk kinds of an audio bank file, a FORM of type "VYXB":
//   "HEAD"  the bank file version (4 bytes),
//   "BIDX"  one per clip: offset, length, channels, sample rate and sample count of the
//           clip's audio bytes (20 bytes), then the clip's name without terminator,
//   "BBIN"  one per clip: the clip's Ogg Vorbis stream, byte for byte.
// All numbers are big-endian. These functions are exported by the engine library so
// that tools can inspect and build bank files; they have C linkage, so their symbols
// are their plain names whatever compiler built the caller. They stay C++ functions
// to a C++ caller (namespace, std::string argument).

#include <cstdint>
#include <cstdio>
#include <string>

#include "serialization/vyx_iff.h"

#define VYX_BANK_EXPORT __attribute__((visibility("default")))

namespace Vyx::Cre {

struct VyxBankFileIffHeader {
    IFF_Group* parent;
    IFF_Id chunkId;
    int32_t chunkSize;
    uint32_t m_version;
};

struct VyxBankFileIffIndex {
    IFF_Group* parent;
    IFF_Id chunkId;
    int32_t chunkSize;
    uint32_t m_binaryOffset;
    uint32_t m_binaryLength;
    uint32_t m_binaryChannels;
    uint32_t m_binarySampleRate;
    uint32_t m_binarySamplesCount;
    char* m_binaryName;  // chunkSize - 20 bytes, owned, not terminated
};

struct VyxBankFileIffBinary {
    IFF_Group* parent;
    IFF_Id chunkId;
    int32_t chunkSize;
    uint8_t* m_data;  // chunkSize bytes, owned
};

inline constexpr const char* kVyxBankFormType = "VYXB";
inline constexpr const char* kVyxBankHeaderId = "HEAD";
inline constexpr const char* kVyxBankIndexId = "BIDX";
inline constexpr const char* kVyxBankBinaryId = "BBIN";

extern "C" {

VYX_BANK_EXPORT bool VyxBankFileIffVersionSupported(uint32_t version);
VYX_BANK_EXPORT IFF_Form* VyxBankFileIffCreate();
VYX_BANK_EXPORT IFF_Chunk* VyxBankFileIffRead(FILE* file);
VYX_BANK_EXPORT bool VyxBankFileIffWrite(FILE* file, const IFF_Chunk* chunk);
VYX_BANK_EXPORT bool VyxBankFileIffCheck(const IFF_Chunk* chunk);
VYX_BANK_EXPORT void VyxBankFileIffFree(IFF_Chunk* chunk);
VYX_BANK_EXPORT void VyxBankFileIffPrint(const IFF_Chunk* chunk, unsigned int indentLevel);
VYX_BANK_EXPORT bool VyxBankFileIffCompare(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2);
// The caller frees the returned array (not the forms) with free().
VYX_BANK_EXPORT IFF_Form** VyxBankFileIffSearchForms(IFF_Chunk* chunk, unsigned int* formsLength);
VYX_BANK_EXPORT VyxBankFileIffHeader* VyxBankFileIffGetHeaderChunkFromForm(const IFF_Form* form);
// The caller frees the returned array (not the chunks) with free().
VYX_BANK_EXPORT VyxBankFileIffIndex** VyxBankFileIffGetIndexChunksFromForm(const IFF_Form* form,
                                                                           unsigned int* indexLength);

VYX_BANK_EXPORT VyxBankFileIffHeader* VyxBankFileIffHeaderCreate();
VYX_BANK_EXPORT IFF_Chunk* VyxBankFileIffHeaderRead(FILE* file, int32_t chunkSize);
VYX_BANK_EXPORT int VyxBankFileIffHeaderWrite(FILE* file, const IFF_Chunk* chunk);
VYX_BANK_EXPORT int VyxBankFileIffHeaderCheck(const IFF_Chunk* chunk);
VYX_BANK_EXPORT void VyxBankFileIffHeaderFree(IFF_Chunk* chunk);
VYX_BANK_EXPORT void VyxBankFileIffHeaderPrint(const IFF_Chunk* chunk, unsigned int indentLevel);
VYX_BANK_EXPORT int VyxBankFileIffHeaderCompare(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2);

VYX_BANK_EXPORT VyxBankFileIffIndex* VyxBankFileIffIndexCreate();
VYX_BANK_EXPORT IFF_Chunk* VyxBankFileIffIndexRead(FILE* file, int32_t chunkSize);
VYX_BANK_EXPORT int VyxBankFileIffIndexWrite(FILE* file, const IFF_Chunk* chunk);
VYX_BANK_EXPORT int VyxBankFileIffIndexCheck(const IFF_Chunk* chunk);
VYX_BANK_EXPORT void VyxBankFileIffIndexFree(IFF_Chunk* chunk);
VYX_BANK_EXPORT void VyxBankFileIffIndexPrint(const IFF_Chunk* chunk, unsigned int indentLevel);
VYX_BANK_EXPORT int VyxBankFileIffIndexCompare(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2);
VYX_BANK_EXPORT void VyxBankFileIffIndexSetBinaryName(VyxBankFileIffIndex* chunk, const std::string& name);
VYX_BANK_EXPORT int VyxBankFileIffIndexGetBinaryNameLength(const VyxBankFileIffIndex* chunk);

VYX_BANK_EXPORT VyxBankFileIffBinary* VyxBankFileIffBinaryCreate();
VYX_BANK_EXPORT IFF_Chunk* VyxBankFileIffBinaryRead(FILE* file, int32_t chunkSize);
VYX_BANK_EXPORT int VyxBankFileIffBinaryWrite(FILE* file, const IFF_Chunk* chunk);
VYX_BANK_EXPORT int VyxBankFileIffBinaryCheck(const IFF_Chunk* chunk);
VYX_BANK_EXPORT void VyxBankFileIffBinaryFree(IFF_Chunk* chunk);
VYX_BANK_EXPORT void VyxBankFileIffBinaryPrint(const IFF_Chunk* chunk, unsigned int indentLevel);
VYX_BANK_EXPORT int VyxBankFileIffBinaryCompare(const IFF_Chunk* chunk1, const IFF_Chunk* chunk2);
VYX_BANK_EXPORT void VyxBankFileIffBinarySetData(VyxBankFileIffBinary* chunk, const void* data, int length);

}  // extern "C"

}  // namespace Vyx::Cre
