/*
 * Opens a reader over a clip's compressed bytes, either a window of a bank file or a whole Ogg
 * file. The current platform supplies the input stream; without a platform or a stream the result
 * is null.
 */
#include "model/vyx_bank.h"

#include "audio/vyx_ogg_reader.h"
#include "foundation/vyx_input_stream.h"
#include "foundation/vyx_platform.h"

namespace Vyx::Cre {

VyxBankFile::VyxBankFile(const std::string& bankFilePath, const std::string& clipName, uint64_t length, uint64_t offset)
    : m_bankFilePath(bankFilePath), m_clipName(clipName), m_length(length), m_offset(offset) {}

VyxSourceReader* VyxBankFile::createReader() const {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return nullptr;
    std::unique_ptr<VyxInputStream> stream = platform->createInputStream(m_bankFilePath, m_offset, m_length);
    if (!stream) return nullptr;
    return new VyxOggReader(stream.release(), true);
}

VyxBankOggFile::VyxBankOggFile(const std::string& filePath) : m_filePath(filePath) {}

VyxSourceReader* VyxBankOggFile::createReader() const {
    // The size test comes first because size() - 3 would wrap for a shorter path. The comparison
    // is case-sensitive, so "a.OGG" gives null.
    if (m_filePath.size() < 3 || m_filePath.compare(m_filePath.size() - 3, 3, "ogg") != 0) return nullptr;
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return nullptr;
    std::unique_ptr<VyxInputStream> stream = platform->createInputStream(m_filePath);
    if (!stream) return nullptr;
    return new VyxOggReader(stream.release(), true);
}

}  // namespace Vyx::Cre
